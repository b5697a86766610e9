#include "frontend/WebNotice.h"

#include "frontend/WebView.h"
#include "platform/Spawn.h"

namespace frontend {

CWebNotice::CWebNotice(CSkinWindow& window)
    : m_window(window), m_content(webkit_user_content_manager_new()), m_view(NewWebView(m_content)),
      m_frame(gtk_layout_new(nullptr, nullptr)) {
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
    gtk_layout_put(GTK_LAYOUT(m_frame), GTK_WIDGET(m_view), -kBorder, -kBorder);
    m_window.FilterInput(GTK_WIDGET(m_view));
}

CWebNotice::~CWebNotice() {
    g_object_unref(m_content);
}

void CWebNotice::Navigate(const std::string& address) {
    webkit_web_view_load_uri(m_view, address.c_str());
}

void CWebNotice::Place(int x, int y, int width, int height) {
    gtk_widget_set_size_request(GTK_WIDGET(m_view), width + 2 * kBorder, height + 2 * kBorder);
    m_window.AddOver(m_frame, x, y, width, height);
}

gboolean CWebNotice::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))
        platform::OpenWithDefaultHandler(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

} // namespace frontend
