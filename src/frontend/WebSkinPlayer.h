// The graphical skin player: the skin page in a WebKitGTK view that is the whole face of the
// updater's window. Variables are kept here, so GetVariable answers at once; the page is
// brought up to date at most once per turn of the main loop with the latest values, so a
// flood of progress posts never floods the page. Measurements are asked of the page and
// answered by running the main loop until its answer arrives. The page's commands are
// queued as they arrive and raised from Pump, never from inside another call.
//
// When the page's web process ends, the page is loaded again once and given every variable
// and frame anew; after a second end the player goes on without a face: values are still
// kept, measurements answer at once with what the page last told, and the window's close
// request stands in for the skin's close button.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <webkit2/webkit2.h>

#include "frontend/SkinPlayer.h"
#include "frontend/SkinWindow.h"

namespace frontend {

class CWebSkinPlayer : public CSkinPlayer {
public:
    // How long the page has to finish loading and to answer a query.
    static constexpr uint32_t kLoadTimeoutMs = 30000;
    static constexpr uint32_t kQueryTimeoutMs = 5000;

    CWebSkinPlayer();
    ~CWebSkinPlayer() override;

    bool LoadMovie(int layer, const std::string& path) override;
    std::string TGetProperty(const std::string& target, int property) override;
    void SetVariable(const std::string& name, const std::string& value) override;
    std::string GetVariable(const std::string& name) override;
    void TGotoFrame(const std::string& target, long frame) override;
    int32_t FlashVersion() override { return kPlayerVersion; }
    void Pump(uint32_t waitMs) override;
    void MoveWindow(int x, int y, int width, int height) override;
    void ShowWindow() override;

    // Evaluates a script expression in the page after every value set so far has reached
    // it; the result as text, or "" when the page does not answer in time.
    std::string Evaluate(const std::string& expression);

    CSkinWindow& Window() { return m_window; }
    WebKitWebView* View() const { return m_view; }

private:
    enum class LoadState { Idle, Loading, Finished, Failed, Lost };

    static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                 GError* error, gpointer self);
    static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    static void OnWebProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                  gpointer self);
    static void OnScriptMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                                gpointer self);
    static gboolean OnFlushTime(gpointer self);
    static void OnFlushed(GObject* view, GAsyncResult* result, gpointer life);

    // Goes on without the page: values kept, measurements from the cache, the window's close
    // request as the close button.
    void LoseFace();
    void ScheduleFlush();
    void SendPending();
    void DeliverCommands();

    CSkinWindow m_window;
    WebKitUserContentManager* m_content;
    WebKitWebView* m_view;
    std::string m_strSkinUri;
    LoadState m_load = LoadState::Idle;
    // Answers callbacks that arrive after the player has gone with silence.
    std::shared_ptr<CWebSkinPlayer*> m_life;
    std::map<std::string, std::string> m_variables;
    std::map<std::string, long> m_frames;
    std::map<std::pair<std::string, int>, std::string> m_measures;
    std::map<std::string, std::string> m_pendingVariables;
    std::map<std::string, long> m_pendingFrames;
    int m_nProcessEnds = 0;
    guint m_flushSource = 0;
    bool m_bFlushing = false;
    std::deque<std::pair<std::string, std::string>> m_commands;
};

} // namespace frontend
