#include "frontend/WebView.h"

namespace frontend {
namespace {

gboolean NoContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                       gpointer) {
    return TRUE;
}

} // namespace

WebKitWebView* NewWebView(WebKitUserContentManager* content) {
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    g_signal_connect(view, "context-menu", G_CALLBACK(NoContextMenu), nullptr);
    return view;
}

} // namespace frontend
