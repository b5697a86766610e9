/*
 * Drives the skin page in a WebKit view. The constructor injects the runtime script and registers
 * the "fscommand" message channel before the view exists. LoadMovie and Evaluate block by running
 * the main loop until the load state or an answer changes. The setters store each value both in
 * full and in pending maps and schedule an idle flush. SendPending packs the pending values into
 * one veltrane.update call, and m_bFlushing holds back the next call until OnFlushed. Page
 * messages are queued in m_commands and fired from Pump. Weak copies of m_life let late callbacks
 * see that the player is gone.
 */
#include "frontend/WebSkinPlayer.h"

#include "frontend/GtkMessageBox.h"
#include "frontend/MainLoop.h"
#include "frontend/ScriptText.h"
#include "frontend/WebKitSetup.h"
#include "frontend/WebView.h"

namespace frontend {
namespace {

// The page's side of the player (SkinRuntime.js, built in).
constexpr const char* kRuntime =
#include "SkinRuntime.inc"
    ;

// Shared between Evaluate and OnAnswer. If Evaluate gives up and returns, OnAnswer still writes
// into an object kept alive by its own shared_ptr.
struct ANSWER {
    bool bDone = false;
    std::string strText;
};

void OnAnswer(GObject* view, GAsyncResult* result, gpointer data) {
    // Takes ownership of the heap shared_ptr made in Evaluate, so it is freed on every path.
    std::unique_ptr<std::shared_ptr<ANSWER>> answer(static_cast<std::shared_ptr<ANSWER>*>(data));
    // On an error or a non-string result, strText stays empty. bDone is set either way, so
    // Evaluate stops waiting.
    if (JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
        if (jsc_value_is_string(value)) {
            gchar* text = jsc_value_to_string(value);
            (*answer)->strText = text;
            g_free(text);
        }
        g_object_unref(value);
    }
    (*answer)->bDone = true;
}

// An item that is missing or not a string yields "".
std::string TextAt(JSCValue* array, guint index) {
    JSCValue* item = jsc_value_object_get_property_at_index(array, index);
    std::string text;
    if (jsc_value_is_string(item)) {
        gchar* bytes = jsc_value_to_string(item);
        text = bytes;
        g_free(bytes);
    }
    g_object_unref(item);
    return text;
}

} // namespace

CWebSkinPlayer::CWebSkinPlayer()
    : m_content(webkit_user_content_manager_new()), m_view(nullptr),
      m_life(std::make_shared<CWebSkinPlayer*>(this)) {
    WebKitUserScript* runtime =
        webkit_user_script_new(kRuntime, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content, runtime);
    webkit_user_script_unref(runtime);
    // The handler is connected before the name is registered, so no "fscommand" message can arrive
    // unhandled.
    g_signal_connect(m_content, "script-message-received::fscommand", G_CALLBACK(OnScriptMessage),
                     this);
    webkit_user_content_manager_register_script_message_handler(m_content, "fscommand");

    // Built after the content manager holds the script and handler, because the manager is given
    // to the view at construction.
    m_view = NewWebView(m_content, WebStorage::Shared);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(m_view, "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(OnWebProcessEnded), this);
    m_window.SetFace(GTK_WIDGET(m_view));
}

CWebSkinPlayer::~CWebSkinPlayer() {
    SetBoxOwner(nullptr);
    // A queued idle flush is removed, or OnFlushTime would run on a destroyed player.
    if (m_flushSource)
        g_source_remove(m_flushSource);
    g_signal_handlers_disconnect_by_data(m_content, this);
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_object_unref(m_content);
}

bool CWebSkinPlayer::LoadMovie(int, const std::string& path) {
    // g_filename_to_uri accepts only absolute paths; a relative one fails here and the load
    // reports false.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri)
        return false;
    // Kept for OnDecidePolicy, which lets only this address through, and for reloads after a
    // process ends.
    m_strSkinUri = uri;
    g_free(uri);
    m_load = LoadState::Loading;
    webkit_web_view_load_uri(m_view, m_strSkinUri.c_str());
    // On a timeout the load is stopped and marked Failed. A later finish is then ignored, because
    // OnLoadChanged only acts while Loading.
    if (!RunLoopUntil([this] { return m_load != LoadState::Loading; }, kLoadTimeoutMs)) {
        webkit_web_view_stop_loading(m_view);
        m_load = LoadState::Failed;
    }
    return m_load == LoadState::Finished;
}

std::string CWebSkinPlayer::TGetProperty(const std::string& target, int property) {
    // The cache entry is created empty on the first ask and overwritten only by a non-empty
    // answer. A faceless player or a timed-out query therefore returns the last value, or "".
    std::string& known = m_measures[{target, property}];
    const std::string answer = Evaluate("veltrane.measure(" + ScriptString(target) + ", " +
                                        std::to_string(property) + ")");
    // A page that went away while it was asked answers nothing.
    if (!answer.empty())
        known = answer;
    return known;
}

void CWebSkinPlayer::SetVariable(const std::string& name, const std::string& value) {
    m_variables[name] = value;
    // The pending map keeps only the latest value per name, so a thousand progress posts between
    // flushes send just one.
    m_pendingVariables[name] = value;
    ScheduleFlush();
}

std::string CWebSkinPlayer::GetVariable(const std::string& name) {
    auto found = m_variables.find(name);
    return found == m_variables.end() ? std::string() : found->second;
}

void CWebSkinPlayer::TGotoFrame(const std::string& target, long frame) {
    m_frames[target] = frame;
    m_pendingFrames[target] = frame;
    ScheduleFlush();
}

void CWebSkinPlayer::Pump(uint32_t waitMs) {
    // Commands are fired after the loop turn, so FireFSCommand never runs inside a WebKit
    // callback.
    RunLoopTurn(waitMs);
    DeliverCommands();
}

void CWebSkinPlayer::MoveWindow(int x, int y, int width, int height) {
    m_window.Move(x, y, width, height);
}

void CWebSkinPlayer::ShowWindow() {
    m_window.Show();
    // Boxes belong to the window once it is on the screen, not while it is hidden.
    SetBoxOwner(m_window.Window());
    ReleaseGlCodeAfterFirstFrames();
}

std::string CWebSkinPlayer::Evaluate(const std::string& expression) {
    // Idle, Loading, Failed and Lost all answer "" at once, without running the loop.
    if (m_load != LoadState::Finished)
        return ""; // no page to ask, or one that is not ready to answer
    // Pending values go first so the expression sees them. SendPending is called directly, so this
    // sends even while a flush is still in flight.
    SendPending();
    auto answer = std::make_shared<ANSWER>();
    webkit_web_view_evaluate_javascript(m_view, expression.c_str(),
                                        static_cast<gssize>(expression.size()), nullptr, nullptr,
                                        nullptr, OnAnswer, new std::shared_ptr<ANSWER>(answer));
    // The wait ends on the answer, on the timeout, or when a process end moves the state away from
    // Finished. In the last two cases strText is still "".
    RunLoopUntil([this, &answer] { return answer->bDone || m_load != LoadState::Finished; },
                 kQueryTimeoutMs);
    return answer->strText;
}

void CWebSkinPlayer::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* player = static_cast<CWebSkinPlayer*>(self);
    // Values set before the load finished were held back, since ScheduleFlush refuses until
    // Finished; this sends them.
    if (event == WEBKIT_LOAD_FINISHED && player->m_load == LoadState::Loading) {
        player->m_load = LoadState::Finished;
        player->ScheduleFlush();
    }
}

gboolean CWebSkinPlayer::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                      gpointer self) {
    // A failure before any process end marks Failed so LoadMovie stops waiting. A failure on a
    // reload after an end leaves the player faceless.
    auto* player = static_cast<CWebSkinPlayer*>(self);
    // The skin that cannot come back after its process ended leaves the window without a face.
    if (player->m_nProcessEnds > 0)
        player->LoseFace();
    else
        player->m_load = LoadState::Failed;
    return TRUE; // no error page of the engine's own, now or on a later load
}

// The skin view shows the skin and nothing else: a page it would navigate to could raise
// the skin's commands.
gboolean CWebSkinPlayer::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
    // Responses always pass; only navigations and new windows are restricted.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string& skin = static_cast<CWebSkinPlayer*>(self)->m_strSkinUri;
    const std::string target = uri ? uri : "";
    // The fragment is cut off before comparing, so "skin.html#top" still matches the skin URI. A
    // null URI becomes "" and is ignored.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        target.substr(0, target.find('#')) == skin)
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void CWebSkinPlayer::OnWebProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason,
                                       gpointer self) {
    auto* player = static_cast<CWebSkinPlayer*>(self);
    // A script call in flight when the process ended may never be answered.
    player->m_bFlushing = false;
    // The count never resets, so once it passes kPageReloads every later end leaves the player
    // faceless.
    if (++player->m_nProcessEnds > kPageReloads)
        return player->LoseFace();
    // Every value and frame is queued again, so the reloaded page receives the full state once
    // OnLoadChanged schedules a flush.
    player->m_pendingVariables = player->m_variables;
    player->m_pendingFrames = player->m_frames;
    player->m_load = LoadState::Loading;
    webkit_web_view_load_uri(player->m_view, player->m_strSkinUri.c_str());
}

void CWebSkinPlayer::LoseFace() {
    m_load = LoadState::Lost;
    // Lost makes Evaluate, ScheduleFlush and SendPending do nothing. Closing the window queues
    // "close", which the next Pump fires.
    m_window.SetCloseRequestHandler([this] { m_commands.emplace_back("close", ""); });
}

void CWebSkinPlayer::OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                     gpointer self) {
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    // Only an array is taken, as [command, argument]; missing or non-string items become "".
    if (!jsc_value_is_array(message))
        return;
    static_cast<CWebSkinPlayer*>(self)->m_commands.emplace_back(TextAt(message, 0),
                                                                TextAt(message, 1));
}

void CWebSkinPlayer::ScheduleFlush() {
    // A flush is queued only when the page is ready, none is already queued and none is in flight.
    // While one is in flight, OnFlushed schedules the next.
    if (m_load == LoadState::Finished && m_flushSource == 0 && !m_bFlushing)
        m_flushSource = g_idle_add_full(G_PRIORITY_DEFAULT, OnFlushTime, this, nullptr);
}

gboolean CWebSkinPlayer::OnFlushTime(gpointer self) {
    auto* player = static_cast<CWebSkinPlayer*>(self);
    // Cleared first because returning G_SOURCE_REMOVE ends the source, and the destructor must not
    // remove it again.
    player->m_flushSource = 0;
    player->SendPending();
    return G_SOURCE_REMOVE;
}

// One script call carries every value set since the last one; the next is sent only when
// the page has taken this one in.
void CWebSkinPlayer::SendPending() {
    // With nothing pending, no call is made and m_bFlushing stays false.
    if (m_load != LoadState::Finished || (m_pendingVariables.empty() && m_pendingFrames.empty()))
        return;
    // One variable and one frame build update([[N,V],],[[T,40],]), where N, V and T are
    // ScriptString forms. JavaScript accepts the trailing commas.
    std::string script = "veltrane.update([";
    auto addPair = [&script](const std::string& first, const std::string& second) {
        script += '[';
        script += first;
        script += ',';
        script += second;
        script += "],";
    };
    for (const auto& [name, value] : m_pendingVariables)
        addPair(ScriptString(name), ScriptString(value));
    script += "],[";
    for (const auto& [target, frame] : m_pendingFrames)
        addPair(ScriptString(target), std::to_string(frame));
    script += "])";
    m_pendingVariables.clear();
    m_pendingFrames.clear();
    m_bFlushing = true;
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, OnFlushed,
                                        new std::weak_ptr<CWebSkinPlayer*>(m_life));
}

void CWebSkinPlayer::OnFlushed(GObject* view, GAsyncResult* result, gpointer life) {
    std::unique_ptr<std::weak_ptr<CWebSkinPlayer*>> player(
        static_cast<std::weak_ptr<CWebSkinPlayer*>*>(life));
    if (JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
        g_object_unref(value);
    // After the player is destroyed the lock fails and nothing of it is touched.
    if (std::shared_ptr<CWebSkinPlayer*> alive = player->lock()) {
        (*alive)->m_bFlushing = false;
        (*alive)->ScheduleFlush();
    }
}

void CWebSkinPlayer::DeliverCommands() {
    while (!m_commands.empty()) {
        // Copied and popped before firing. Commands queued while a handler runs are fired by this
        // same loop before it returns.
        const auto [command, argument] = m_commands.front();
        m_commands.pop_front();
        FireFSCommand(command, argument);
    }
}

} // namespace frontend
