/*
 * Hosts the notice page in its own ephemeral web view, clipped by a GtkLayout that is laid over
 * the skin window. Navigate remembers the address so that OnWebProcessEnded can reload it.
 * OnDecidePolicy screens every navigation, new-window request and response. Once the reloads are
 * used up, the notice frame is hidden instead.
 */
#include "frontend/WebNotice.h"

#include "frontend/NoticePolicy.h"
#include "frontend/WebView.h"
#include "platform/Spawn.h"

namespace frontend {
namespace {

WebKitNavigationAction* Action(WebKitPolicyDecision* decision) {
    return webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
}

const char* RequestedAddress(WebKitPolicyDecision* decision) {
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(Action(decision)));
}

// Whether WebKit would save the response instead of showing it.
bool WouldDownload(WebKitResponsePolicyDecision* decision) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    // A response counts as a download when WebKit cannot show its MIME type, or when IsAttachment
    // accepts its Content-Disposition header. Without headers, only the MIME check applies.
    return !webkit_response_policy_decision_is_mime_type_supported(decision) ||
           (headers && IsAttachment(soup_message_headers_get_one(headers, "Content-Disposition")));
}

} // namespace

CWebNotice::CWebNotice(CSkinWindow& window)
    : m_window(window), m_content(webkit_user_content_manager_new()),
      m_view(NewWebView(m_content, WebStorage::Ephemeral)),
      m_frame(gtk_layout_new(nullptr, nullptr)) {
    // The policy handler needs no instance, so it gets none. The termination handler gets this,
    // which is what the destructor disconnects by.
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(OnWebProcessEnded), this);
    // The view sits at minus kBorder inside the layout, and Place makes it 2 * kBorder larger, so
    // a notice 300 wide gets a view 304 wide whose borders fall outside the clip.
    gtk_layout_put(GTK_LAYOUT(m_frame), GTK_WIDGET(m_view), -kBorder, -kBorder);
    m_window.FilterInput(GTK_WIDGET(m_view));
}

CWebNotice::~CWebNotice() {
    // Disconnected first, so a web process ending after destruction cannot reach this object
    // through its self pointer.
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_object_unref(m_content);
}

void CWebNotice::Navigate(const std::string& address) {
    // Kept for OnWebProcessEnded, which reloads this address.
    m_strAddress = address;
    webkit_web_view_load_uri(m_view, address.c_str());
}

void CWebNotice::Place(int x, int y, int width, int height) {
    gtk_widget_set_size_request(GTK_WIDGET(m_view), width + 2 * kBorder, height + 2 * kBorder);
    m_window.AddOver(m_frame, x, y, width, height);
}

gboolean CWebNotice::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
    // Returning FALSE leaves the decision to WebKit's default handling. Every case that does not
    // return FALSE ends in ignore below.
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        if (MayShowInNotice(RequestedAddress(decision)))
            return FALSE;
        break;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // Only the user's own click opens the browser: a script could open any number.
        if (const char* uri = RequestedAddress(decision);
            MayOpenInBrowser(uri) && webkit_navigation_action_is_user_gesture(Action(decision)))
            platform::OpenWithDefaultHandler(uri);
        // A new-window request is always ignored in the view, even when the browser was opened for
        // it.
        break;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        if (!WouldDownload(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
            return FALSE;
        break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The page is loaded once more after its web process ended; after a second end the window
// goes on without it, the skin showing through.
void CWebNotice::OnWebProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason,
                                   gpointer self) {
    auto* notice = static_cast<CWebNotice*>(self);
    // The count only grows, across every Navigate, so reloads are limited over the notice's whole
    // life. Each end up to kPageReloads reloads the last address; after that the frame is hidden.
    if (++notice->m_nProcessEnds <= kPageReloads)
        webkit_web_view_load_uri(notice->m_view, notice->m_strAddress.c_str());
    else
        gtk_widget_hide(notice->m_frame);
}

} // namespace frontend
