/* The yardstick of the bridge benchmark: a bare WebKitGTK web-process
 * extension that makes the same page -> native -> page trip with nothing of
 * the client in it. The page calls bareCall(name, text, callback); the call
 * goes to the UI process as a user message, whose answer (id, flag, text)
 * comes back as another message and reaches the callback with the text
 * parsed as JSON (the raw text when it is not JSON). */
#include <webkit2/webkit-web-extension.h>

static GHashTable *callbacks; /* id -> the page's callback (JSCValue) */
static gint next_id = 1;

/* Parses in script, so that a text that is not JSON costs no exception
 * crossing into C. */
static const char kParseOrText[] =
    "(function (t) { try { return JSON.parse(t); } catch (e) { return t; } })";

static void bare_call(GPtrArray *args, gpointer user_data) {
  WebKitWebPage *page = WEBKIT_WEB_PAGE(user_data);
  if (args->len < 3) return;
  JSCValue *name = g_ptr_array_index(args, 0);
  JSCValue *text = g_ptr_array_index(args, 1);
  JSCValue *callback = g_ptr_array_index(args, 2);
  gint id = next_id++;
  g_hash_table_insert(callbacks, GINT_TO_POINTER(id), g_object_ref(callback));
  gchar *n = jsc_value_to_string(name);
  gchar *t = jsc_value_to_string(text);
  WebKitUserMessage *message = webkit_user_message_new("call", g_variant_new("(ssi)", n, t, id));
  webkit_web_page_send_message_to_view(page, message, NULL, NULL, NULL);
  g_free(n);
  g_free(t);
}

static void on_window_object_cleared(WebKitScriptWorld *world, WebKitWebPage *page,
                                     WebKitFrame *frame, gpointer user_data) {
  (void)user_data;
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext *context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue *fn = jsc_value_new_function_variadic(context, "bareCall", G_CALLBACK(bare_call), page,
                                                 NULL, G_TYPE_NONE);
  jsc_context_set_value(context, "bareCall", fn);
  g_object_unref(fn);
  JSCValue *parse = jsc_context_evaluate(context, kParseOrText, -1);
  jsc_context_set_value(context, "__bareParse", parse);
  g_object_unref(parse);
  g_object_unref(context);
}

static gboolean on_page_message(WebKitWebPage *page, WebKitUserMessage *message,
                                gpointer user_data) {
  (void)page, (void)user_data;
  if (g_strcmp0(webkit_user_message_get_name(message), "reply") != 0) return FALSE;
  gint id = 0;
  gboolean flag = FALSE;
  const gchar *text = NULL;
  g_variant_get(webkit_user_message_get_parameters(message), "(ib&s)", &id, &flag, &text);
  JSCValue *callback = g_hash_table_lookup(callbacks, GINT_TO_POINTER(id));
  if (!callback) return TRUE;
  JSCContext *context = jsc_value_get_context(callback);
  JSCValue *parse = jsc_context_get_value(context, "__bareParse");
  JSCValue *raw = jsc_value_new_string(context, text);
  JSCValue *parsed = jsc_value_function_call(parse, JSC_TYPE_VALUE, raw, G_TYPE_NONE);
  JSCValue *flag_value = jsc_value_new_boolean(context, flag);
  JSCValue *result =
      jsc_value_function_call(callback, JSC_TYPE_VALUE, flag_value, JSC_TYPE_VALUE, parsed, G_TYPE_NONE);
  if (result) g_object_unref(result);
  g_object_unref(flag_value);
  g_object_unref(parsed);
  g_object_unref(raw);
  g_object_unref(parse);
  g_hash_table_remove(callbacks, GINT_TO_POINTER(id));
  return TRUE;
}

static void on_page_created(WebKitWebExtension *extension, WebKitWebPage *page, gpointer user_data) {
  (void)extension, (void)user_data;
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), NULL);
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension *extension) {
  callbacks = g_hash_table_new_full(g_direct_hash, g_direct_equal, NULL, g_object_unref);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), NULL);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), NULL);
}
