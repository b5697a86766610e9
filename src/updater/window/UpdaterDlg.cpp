/*
 * Drives the updater window through the skin player. OnInitDialog loads the skin, sizes the window
 * from clip measurements, fills the texts, resets the worker's shared flags and starts the worker.
 * DoModal then loops forever, handing each queued notification to OnNotification and refreshing
 * the speed. OnNotification maps each notification onto skin variables and frames and feeds the
 * transfer rate. Skin commands arrive in OnFSCommand, and the main button acts by the caption the
 * skin currently shows.
 */
#include "updater/window/UpdaterDlg.h"

#include <cstdio>

#include "kvo/TextNumber.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Spawn.h"
#include "updater/launch/GameLaunch.h"
#include "updater/state/BaseDirectory.h"
#include "updater/state/Config.h"
#include "updater/state/Option.h"
#include "updater/state/Revision.h"

namespace {

// The property comes back as text and is converted with AtoI.
int Measure(frontend::CSkinPlayer& player, const char* clip, int property) {
    return AtoI(player.TGetProperty(clip, property));
}

// A button has a variable for each of its up, over and down looks; all three are set so the text
// does not change on hover or press.
void SetThree(frontend::CSkinPlayer& player, const char* a, const char* b, const char* c,
              const std::string& value) {
    for (const char* name : {a, b, c})
        player.SetVariable(name, value);
}

} // namespace

// The system millisecond clock is the default; SetClock may replace it.
CUpdaterDlg::CUpdaterDlg(CNotificationQueue& queue, std::unique_ptr<IUpdateWorker> worker,
                         std::string key)
    : m_queue(queue), m_notifier(queue), m_worker(std::move(worker)), m_strKey(std::move(key)),
      m_clock(platform::MillisecondClock) {}

void CUpdaterDlg::SetWindow(frontend::CSkinPlayer& player, frontend::CNoticeWindow* notice) {
    m_player = &player;
    m_notice = notice;
}

// SetWindow must have been called first, since m_player is dereferenced without a check.
bool CUpdaterDlg::OnInitDialog() {
    frontend::CSkinPlayer& player = *m_player;
    player.LoadMovie(0, BaseDirectory() + "updater.skin.html");
    // The window's width comes from the "bgtop" clip and its height from the root clip "/".
    const int windowWidth = Measure(player, "bgtop", frontend::PROPERTY_WIDTH);
    const int windowHeight = Measure(player, "/", frontend::PROPERTY_HEIGHT);
    player.MoveWindow(0, 0, windowWidth, windowHeight);
    const int x = Measure(player, "notice", frontend::PROPERTY_X);
    const int y = Measure(player, "notice", frontend::PROPERTY_Y);
    const int width = Measure(player, "notice", frontend::PROPERTY_WIDTH);
    const int height = Measure(player, "notice", frontend::PROPERTY_HEIGHT);
    // The progress clips start at frame 0, matching 0%; their frame is later set to the
    // percentage.
    player.TGotoFrame("pm1", 0);
    player.TGotoFrame("pm2", 0);
    for (const char* name : {"p1", "p2", "status"})
        player.SetVariable(name, "");
    player.SetVariable("directlyRunText", Config(Cfg::DirectlyRun));
    player.SetVariable("windowModeText", Config(Cfg::WindowMode));
    m_notifier.PostButtonText(Config(Cfg::Cancel));
    SetThree(player, "OptionText_Up", "OptionText_Over", "OptionText_Down", Config(Cfg::Option));
    SetThree(player, "CloseText_Up", "CloseText_Over", "CloseText_Down", Config(Cfg::Close));
    // Frame 1 shows an option as on, frame 0 as off, the same convention SetOption uses.
    player.TGotoFrame("windowmode", Options().bWindowMode ? 1 : 0);
    player.TGotoFrame("startdirect", Options().bDirectlyRun ? 1 : 0);
    SetThree(player, "HomeURL_UP", "HomeURL_Over", "HomeURL_Down", Config(Cfg::Home));
    if (m_notice) {
        m_notice->Navigate(Config(Cfg::Notice));
        m_notice->Place(x, y, width, height);
    }
    player.ShowWindow();
    // The shared state is set before the worker starts: a worker whose first pause is short
    // must not find it unset.
    WORKER_FLAGS& flags = m_worker->Flags();
    flags.m_bMerging = false;
    flags.m_bUpdateBusy = true;
    flags.m_bOptimizing = false;
    flags.m_bOptimizeFinishing = false;
    flags.m_bOptimizeRequested = false;
    m_worker->ResetRetryCounters();
    // On failure nothing more is posted, so version and revision stay unset.
    if (!m_worker->StartUpdate())
        return false;
    m_notifier.PostVersion(2.0f);
    m_notifier.PostRevision(ReadInstalledRevision());
    return true;
}

// The loop never ends; the process exits from OnMainButton or OnClose.
void CUpdaterDlg::DoModal() {
    for (;;) {
        for (const NOTIFICATION& notification : m_queue.TakeAll())
            OnNotification(notification);
        // A stalled transfer posts nothing, yet its speed falls.
        ShowSpeed();
        m_player->Pump(20);
    }
}

std::string CUpdaterDlg::GetButtonText() {
    return m_player->GetVariable("Btn_Up_Text");
}

// The option is saved at once, then its clip is set to match.
void CUpdaterDlg::SetOption(std::atomic<bool>& flag, bool on, const char* clip) {
    flag = on;
    SaveOptions();
    m_player->TGotoFrame(clip, on ? 1 : 0);
}

void CUpdaterDlg::OnFSCommand(const std::string& command, const std::string&) {
    if (command == "beginDrag" || command == "endDrag")
        return; // the window follows the mouse by itself
    if (command == "startdirect")
        return SetOption(Options().bDirectlyRun, true, "startdirect");
    if (command == "donotstartdirect")
        return SetOption(Options().bDirectlyRun, false, "startdirect");
    if (command == "startwindow")
        return SetOption(Options().bWindowMode, true, "windowmode");
    if (command == "donotstartwindow")
        return SetOption(Options().bWindowMode, false, "windowmode");
    if (command == "Btn")
        return OnMainButton();
    if (command == "option")
        return StartOptionProgram();
    if (command == "home") {
        platform::OpenWithDefaultHandler(Config(Cfg::Home));
        return;
    }
    // This only raises the request flag; the worker acts on it in its own time.
    if (command == "arrange") {
        m_worker->Flags().m_bOptimizeRequested = true;
        return;
    }
    if (command == "close")
        OnClose();
}

// The action depends on the caption text the skin shows; a caption matching none of the three
// configured texts does nothing.
void CUpdaterDlg::OnMainButton() {
    const std::string caption = GetButtonText();
    if (caption == Config(Cfg::Cancel)) {
        // Cancel is ignored when no worker is running.
        if (!m_worker->IsRunning())
            return;
        // The worker is held at its next check point while the user decides.
        m_worker->Hold();
        const platform::BoxAnswer answer = platform::ShowMessageBox(
            platform::ApplicationName(), Config(Cfg::CancelQuestion), platform::BoxIcon::Question,
            platform::BoxButtons::YesNo, platform::BoxAnswer::No);
        // Released before acting on the answer, so the worker resumes either way; after Yes it has
        // already been asked to stop.
        m_worker->Release();
        if (answer == platform::BoxAnswer::Yes) {
            m_worker->RequestStop();
            m_notifier.PostButtonText(Config(Cfg::Update));
        }
    } else if (caption == Config(Cfg::Update)) {
        // Update is ignored while a worker is still running, for instance one still stopping after
        // a cancel.
        if (m_worker->IsRunning())
            return;
        m_notifier.PostButtonText(Config(Cfg::Cancel));
        m_worker->StartUpdate();
    } else if (caption == Config(Cfg::Start)) {
        // The game is launched with the accepted command line, and the updater then ends with code
        // 0.
        LaunchGame(m_strKey);
        platform::EndProcess(0);
    }
}

// Closing is refused with a warning while merging or while optimizing finishes; otherwise the
// process ends at once, even mid-transfer.
void CUpdaterDlg::OnClose() {
    auto warn = [](Cfg message) {
        platform::ShowMessageBox(platform::ApplicationName(), Config(message),
                                 platform::BoxIcon::Warning);
    };
    if (m_worker->Flags().m_bMerging)
        return warn(Cfg::MergingWarning);
    if (m_worker->Flags().m_bOptimizeFinishing)
        return warn(Cfg::Optimizefinishingwarning);
    platform::EndProcess(0);
}

void CUpdaterDlg::ShowSpeed() {
    std::string text = m_rate.Text(m_clock());
    // An unchanged text is not set again.
    if (text == m_strSpeed)
        return;
    m_strSpeed = std::move(text);
    m_player->SetVariable("speed", m_strSpeed);
}

void CUpdaterDlg::OnNotification(const NOTIFICATION& n) {
    frontend::CSkinPlayer& player = *m_player;
    char text[128];
    switch (n.nMessage) {
    case WM_ITEM_PROGRESS:
    case WM_OVERALL_PROGRESS: {
        const bool item = n.nMessage == WM_ITEM_PROGRESS;
        // The value is printed as a whole percentage, e.g. 42 becomes "42%", and the same value
        // picks the progress clip's frame.
        std::snprintf(text, sizeof text, "%d%%", static_cast<int>(n.nValue));
        player.SetVariable(item ? "p2" : "p1", text);
        player.TGotoFrame(item ? "pm2" : "pm1", static_cast<long>(n.nValue));
        break;
    }
    case WM_BYTE_COUNT:
        // Kilobytes in single precision, as the skin always showed them.
        std::snprintf(text, sizeof text, "%.3fKB/%.3fKB",
                      static_cast<double>(static_cast<float>(n.nValue) / 1000.0f),
                      static_cast<double>(static_cast<float>(n.nTotal) / 1000.0f));
        // E.g. 1536000 of 4096000 bytes reads "1536.000KB/4096.000KB"; "p2" shows whichever of
        // item percentage, byte count or item count came last.
        player.SetVariable("p2", text);
        break;
    case WM_ITEM_COUNT:
        // Items done over items in total, e.g. "3/10".
        std::snprintf(text, sizeof text, "%lld/%lld", static_cast<long long>(n.nValue),
                      static_cast<long long>(n.nTotal));
        player.SetVariable("p2", text);
        break;
    case WM_STATUS_TEXT:
        player.SetVariable("status", n.strText);
        break;
    case WM_BUTTON_TEXT:
        SetThree(player, "Btn_Up_Text", "Btn_Over_Text", "Btn_Down_Text", n.strText);
        break;
    case WM_VERSION:
        player.SetVariable("updater_version", n.strText);
        break;
    case WM_REVISION:
        player.SetVariable("current_revision", n.strText);
        break;
    // Unknown messages change nothing on screen but still reach the speed handling below.
    default:
        break;
    }
    // The speed follows the byte counts of one file; a count of items or a new step ends it.
    if (n.nMessage == WM_BYTE_COUNT)
        m_rate.Count(n.nValue, n.nTotal, m_clock());
    else if (n.nMessage == WM_ITEM_COUNT || n.nMessage == WM_STATUS_TEXT)
        m_rate.Forget();
    // Refreshed after every notification, so a finished or forgotten transfer clears its speed at
    // once.
    ShowSpeed();
}
