// The notice window: the page at the Notice address in a web view of its own, laid over the
// skin's "notice" area. It browses the web as a browser does (links inside it, scripts,
// scrolling) and nothing else: it shows only http(s) pages, saves nothing, keeps its storage
// in memory apart from the skin's, and a page's request for a new window opens the user's
// browser for an http(s) address only. It has no way to reach the program: a remote page can
// never raise the skin's commands.
#pragma once

#include <string>
#include <webkit2/webkit2.h>

#include "frontend/SkinPlayer.h"
#include "frontend/SkinWindow.h"

namespace frontend {

class CWebNotice : public CNoticeWindow {
public:
    // The browser's 2-pixel border lies outside the visible area.
    static constexpr int kBorder = 2;

    explicit CWebNotice(CSkinWindow& window);
    ~CWebNotice() override;

    void Navigate(const std::string& address) override;
    void Place(int x, int y, int width, int height) override;

    WebKitWebView* View() const { return m_view; }

private:
    static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer);
    static void OnWebProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                  gpointer self);

    CSkinWindow& m_window;
    WebKitUserContentManager* m_content;
    WebKitWebView* m_view;
    // Clips the browser to the notice area.
    GtkWidget* m_frame;
    std::string m_strAddress;
    int m_nProcessEnds = 0;
};

} // namespace frontend
