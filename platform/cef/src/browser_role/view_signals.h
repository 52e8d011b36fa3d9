// The web view's signals that become the client's events, each handled in
// the file of its concern. All of them look their browser up with FromView
// and do nothing once it is closed.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace cef_internal {

// Load and process events (load_events.cpp).
void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer);
gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer);
gboolean OnLoadFailedTls(WebKitWebView* view, gchar* uri, GTlsCertificate*,
                         GTlsCertificateFlags errors, gpointer);
void OnLoadingChanged(WebKitWebView* view, GParamSpec*, gpointer);
void OnProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer);

// Address, title, full screen and script dialogs (display_events.cpp).
void OnUriChanged(WebKitWebView* view, GParamSpec*, gpointer);
void OnTitleChanged(WebKitWebView* view, GParamSpec*, gpointer);
// `data` is non-null for entering full screen.
gboolean OnFullscreen(WebKitWebView* view, gpointer data);
gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer);

// Navigation, resource loads and pop-ups (navigation.cpp, popups.cpp).
gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer);
void OnResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource,
                           WebKitURIRequest* request, gpointer);
GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer);

// File choosers and context menus (file_dialog.cpp, context_menu.cpp).
gboolean OnFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer);
gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                       WebKitHitTestResult* hit, gpointer);

// Downloads are the web context's (downloads.cpp).
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer);

}  // namespace cef_internal
