/*
 * Builds every web view with the same locked-down settings: the given content manager, storage
 * that is ephemeral on request, no hardware acceleration, no developer extras, no context menu,
 * and downloads cancelled in the view's web context.
 */
#include "frontend/WebView.h"

namespace frontend {
namespace {

gboolean NoContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                       gpointer) {
    // Returning TRUE marks the menu as handled, so none is shown.
    return TRUE;
}

// Nothing a page offers is ever saved: a response that cannot be shown is dropped before a
// file is chosen for it.
void RefuseDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
}

void RefuseDownloadsOf(WebKitWebContext* context) {
    // The mark on the context lets views that share one context connect the download handler only
    // once.
    static constexpr const char* kGuarded = "veltrane-downloads-refused";
    if (g_object_get_data(G_OBJECT(context), kGuarded))
        return;
    g_signal_connect(context, "download-started", G_CALLBACK(RefuseDownload), nullptr);
    g_object_set_data(G_OBJECT(context), kGuarded, GINT_TO_POINTER(1));
}

} // namespace

WebKitWebView* NewWebView(WebKitUserContentManager* content, WebStorage storage) {
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                     "is-ephemeral", storage == WebStorage::Ephemeral, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    g_signal_connect(view, "context-menu", G_CALLBACK(NoContextMenu), nullptr);
    RefuseDownloadsOf(webkit_web_view_get_context(view));
    return view;
}

} // namespace frontend
