// CUpdaterDlg: the window side, on the window's thread.
#include <cstdio>

#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Spawn.h"
#include "updater/BaseDirectory.h"
#include "updater/Config.h"
#include "updater/GameLaunch.h"
#include "updater/Option.h"
#include "updater/Revision.h"
#include "updater/TextNumber.h"
#include "updater/UpdaterDlg.h"

namespace {

constexpr uint32_t kStopAtOnce = 4294967295u;

// Skin properties come back as text, and AtoI turns them into the numbers used for window and
// notice geometry.
int Measure(controls::CSkinPlayer& player, const char* clip, int property) {
    return AtoI(player.TGetProperty(clip, property));
}

// The skin keeps one variable per button state (up, over, down), and all three get the same value
// so every state shows the same text.
void SetThree(controls::CSkinPlayer& player, const char* a, const char* b, const char* c,
              const std::string& value) {
    for (const char* name : {a, b, c})
        player.SetVariable(name, value);
}

} // namespace

void CUpdaterDlg::SetWindow(controls::CSkinPlayer& player, controls::CNoticeWindow* notice) {
    m_pFlash = &player;
    m_pNotice = notice;
}

bool CUpdaterDlg::OnInitDialog() {
    // SetWindow must have set m_pFlash. The skin is loaded first because every Measure below reads
    // properties of the loaded skin.
    controls::CSkinPlayer& flash = *m_pFlash;
    flash.LoadMovie(0, BaseDirectory() + "updater.skin.html");
    // The window's width comes from clip bgtop and its height from the root clip "/".
    const int windowWidth = Measure(flash, "bgtop", controls::PROPERTY_WIDTH);
    const int windowHeight = Measure(flash, "/", controls::PROPERTY_HEIGHT);
    flash.MoveWindow(0, 0, windowWidth, windowHeight);
    // The notice area is measured here and used further down to place the notice window, if there
    // is one.
    const int x = Measure(flash, "notice", controls::PROPERTY_X);
    const int y = Measure(flash, "notice", controls::PROPERTY_Y);
    const int width = Measure(flash, "notice", controls::PROPERTY_WIDTH);
    const int height = Measure(flash, "notice", controls::PROPERTY_HEIGHT);
    // Both progress bars start at frame 0 and the three text fields start empty.
    flash.TGotoFrame("pm1", 0);
    flash.TGotoFrame("pm2", 0);
    for (const char* name : {"p1", "p2", "status"})
        flash.SetVariable(name, "");
    flash.SetVariable("directlyRunText", Config(Cfg::DirectlyRun));
    flash.SetVariable("windowModeText", Config(Cfg::WindowMode));
    // The caption travels through the notification queue, so the skin shows it only once DoModal
    // drains the queue. Until then GetButtonText returns the skin's own text.
    m_notifier.PostButtonText(Config(Cfg::Cancel));
    SetThree(flash, "OptionText_Up", "OptionText_Over", "OptionText_Down", Config(Cfg::Option));
    SetThree(flash, "CloseText_Up", "CloseText_Over", "CloseText_Down", Config(Cfg::Close));
    // Each option clip shows frame 1 when the saved option is on and frame 0 when it is off;
    // SetOption keeps them in step later.
    flash.TGotoFrame("windowmode", Options().bWindowMode ? 1 : 0);
    flash.TGotoFrame("startdirect", Options().bDirectlyRun ? 1 : 0);
    SetThree(flash, "HomeURL_UP", "HomeURL_Over", "HomeURL_Down", Config(Cfg::Home));
    if (m_pNotice) {
        m_pNotice->Navigate(Config(Cfg::Notice));
        m_pNotice->Place(x, y, width, height);
    }
    flash.ShowWindow();
    // The shared state is set before the worker starts: a worker whose first pause is short
    // must not find it unset.
    m_flags.m_bMerging = false;
    m_flags.m_bUpdateBusy = true;
    m_flags.m_bOptimizing = false;
    m_flags.m_bOptimizeFinishing = false;
    m_flags.m_bOptimizeRequested = false;
    // Both retry counters start from 0 for the worker about to be started.
    m_downloader.m_nOpenRetries = 0;
    m_server.m_nTransferRetries = 0;
    // When Start fails, the version and revision are never posted, and the caller keeps the window
    // without a worker.
    if (!Start())
        return false;
    m_notifier.PostVersion(2.0f);
    m_notifier.PostRevision(ReadInstalledRevision());
    return true;
}

// Drains every queued notification and then lets the player pump before looking again. The loop
// has no exit, so the process ends only through EndProcess or a fatal report.
void CUpdaterDlg::DoModal() {
    for (;;) {
        for (const NOTIFICATION& notification : m_queue.TakeAll())
            OnNotification(notification);
        m_pFlash->Pump(20);
    }
}

std::string CUpdaterDlg::GetButtonText() {
    return m_pFlash->GetVariable("Btn_Up_Text");
}

// The option is stored, saved at once and its clip switched, so memory, the saved options and the
// skin agree after every toggle.
void CUpdaterDlg::SetOption(std::atomic<bool>& flag, bool on, const char* clip) {
    flag = on;
    SaveOptions();
    m_pFlash->TGotoFrame(clip, on ? 1 : 0);
}

// Commands not matched below are ignored. The "return SetOption(...)" forms return the result of a
// void call.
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
    if (command == "arrange") {
        // Only the request flag is set here; the worker's idle loop is what acts on it.
        m_flags.m_bOptimizeRequested = true;
        return;
    }
    if (command == "close")
        OnClose();
}

// The current caption decides the action. Cancel stops the worker after a confirmed Yes, Update
// starts a new worker, and Start launches the game and ends the process. Any other caption does
// nothing.
void CUpdaterDlg::OnMainButton() {
    const std::string caption = GetButtonText();
    if (caption == Config(Cfg::Cancel)) {
        // Without a worker there is nothing to cancel.
        if (!HasThread())
            return;
        // The worker is held at its next check point while the user decides.
        Suspend();
        const platform::BoxAnswer answer = platform::ShowMessageBox(
            platform::ApplicationName(), Config(Cfg::CancelQuestion), platform::BoxIcon::Question,
            platform::BoxButtons::YesNo, platform::BoxAnswer::No);
        // The worker resumes whatever the answer. On Yes, Wait is called with kStopAtOnce and the
        // caption returns to Update, so the next press starts a fresh worker.
        Resume();
        if (answer == platform::BoxAnswer::Yes) {
            Wait(kStopAtOnce);
            m_notifier.PostButtonText(Config(Cfg::Update));
        }
    } else if (caption == Config(Cfg::Update)) {
        // A running worker means an update is already under way, so the press is ignored.
        if (HasThread())
            return;
        m_notifier.PostButtonText(Config(Cfg::Cancel));
        Start();
    } else if (caption == Config(Cfg::Start)) {
        LaunchGame(m_strKey);
        platform::EndProcess(0);
    }
}

// Closing is refused with a warning while a package archive is being merged or a rebuilt package
// is being swapped in. Otherwise the process ends at once, without stopping the worker.
void CUpdaterDlg::OnClose() {
    auto warn = [](Cfg message) {
        platform::ShowMessageBox(platform::ApplicationName(), Config(message),
                                 platform::BoxIcon::Warning);
    };
    if (m_flags.m_bMerging)
        return warn(Cfg::MergingWarning);
    if (m_flags.m_bOptimizeFinishing)
        return warn(Cfg::Optimizefinishingwarning);
    platform::EndProcess(0);
}

// Runs on the window's thread from DoModal; message codes not listed are ignored.
void CUpdaterDlg::OnNotification(const NOTIFICATION& n) {
    controls::CSkinPlayer& flash = *m_pFlash;
    char text[128];
    switch (n.nMessage) {
    case WM_ITEM_PROGRESS:
    case WM_OVERALL_PROGRESS: {
        const bool item = n.nMessage == WM_ITEM_PROGRESS;
        // The percentage arrives in wParam: 45 shows as "45%" and moves the matching bar clip to
        // frame 45.
        std::snprintf(text, sizeof text, "%d%%", static_cast<int>(n.wParam));
        flash.SetVariable(item ? "p2" : "p1", text);
        flash.TGotoFrame(item ? "pm2" : "pm1", static_cast<long>(n.wParam));
        break;
    }
    // For example, wParam 1536000 and lParam 20480000 show as "1536.000KB/20480.000KB" in the item
    // text field.
    case WM_BYTE_COUNT:
        // Kilobytes in single precision, as the skin always showed them.
        std::snprintf(text, sizeof text, "%.3fKB/%.3fKB",
                      static_cast<double>(static_cast<float>(n.wParam) / 1000.0f),
                      static_cast<double>(static_cast<float>(n.lParam) / 1000.0f));
        flash.SetVariable("p2", text);
        break;
    case WM_ITEM_COUNT:
        // Shown as done/total, for example "3/12", in the same field the byte count uses.
        std::snprintf(text, sizeof text, "%lld/%lld", static_cast<long long>(n.wParam),
                      static_cast<long long>(n.lParam));
        flash.SetVariable("p2", text);
        break;
    case WM_STATUS_TEXT:
        flash.SetVariable("status", n.strText);
        break;
    case WM_BUTTON_TEXT:
        SetThree(flash, "Btn_Up_Text", "Btn_Over_Text", "Btn_Down_Text", n.strText);
        break;
    case WM_VERSION:
        flash.SetVariable("updater_version", n.strText);
        break;
    case WM_REVISION:
        flash.SetVariable("current_revision", n.strText);
        break;
    default:
        break;
    }
}
