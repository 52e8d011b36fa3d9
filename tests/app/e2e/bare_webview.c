/* A bare WebKitGTK window loading one page: the baseline the client's start
   time and memory are compared with, set up as the client sets up its pages
   (no GPU compositing, as its "disable-gpu" switches ask). Usage:
   bare_webview URL [CERT.pem]. With CERT the page's host may present that
   certificate. Prints "LOADED" when the main frame has finished loading. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static GTlsCertificate* g_trusted = NULL;
static gboolean g_failed = FALSE;  /* the load that just ended failed */

static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_STARTED) g_failed = FALSE;
  if (event == WEBKIT_LOAD_FINISHED && !g_failed) {
    printf("LOADED\n");
    fflush(stdout);
  }
}

static gboolean OnTlsError(WebKitWebView* view, gchar* uri, GTlsCertificate* cert,
                           GTlsCertificateFlags errors, gpointer data) {
  (void)errors;
  (void)data;
  g_failed = TRUE;
  if (g_trusted == NULL || !g_tls_certificate_is_same(cert, g_trusted)) return FALSE;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, NULL);
  if (parsed == NULL) return FALSE;
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), cert,
                                                     g_uri_get_host(parsed));
  g_uri_unref(parsed);
  webkit_web_view_load_uri(view, uri);
  return TRUE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    fprintf(stderr, "usage: bare_webview URL [CERT.pem]\n");
    return 2;
  }
  if (argc > 2) {
    GError* error = NULL;
    g_trusted = g_tls_certificate_new_from_file(argv[2], &error);
    if (g_trusted == NULL) {
      fprintf(stderr, "bare_webview: %s\n", error->message);
      return 2;
    }
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare webview");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), NULL);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsError), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  return 0;
}
