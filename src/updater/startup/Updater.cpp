/*
 * Runs start-up in a fixed order, beginning with the base directory, from which the configuration,
 * the recorded path and the folder lock are built. The key is then taken from the command line,
 * and if it does not begin with "/", the home page opens instead. For an accepted key, options are
 * loaded, both locks are taken, the skin player is checked, running programs are looked at, and
 * the window runs. Each failure ends the process through EndWithReport with a site and configured
 * text.
 */
#include "updater/startup/Updater.h"

#include <strings.h>

#include "kvo/Fatal.h"
#include "kvo/RegMgr.h"
#include "platform/InstanceLock.h"
#include "platform/MessageBox.h"
#include "platform/PlayerLibrary.h"
#include "platform/Process.h"
#include "platform/ProcessList.h"
#include "platform/Spawn.h"
#include "updater/engine/UpdateEngine.h"
#include "updater/startup/CommandLine.h"
#include "updater/state/BaseDirectory.h"
#include "updater/state/Config.h"
#include "updater/state/Option.h"
#include "updater/window/UpdaterDlg.h"

namespace {

// The oldest player the skin works with; an older one gets "flash.ocx" registered.
constexpr int32_t kOldestPlayerVersion = 0x70000;

[[noreturn]] void EndWithReport(int site, Cfg text) {
    kvo::ReportFatalAndExit("Updater", site, Config(text));
}

} // namespace

CUpdaterApp::CUpdaterApp(frontend::FRONT_END frontEnd) : m_frontEnd(std::move(frontEnd)) {}

void CUpdaterApp::InitInstance(const std::string& commandLine) {
    FixBaseDirectory();
    LoadUpdaterConfig();
    RecordGamePath();
    const std::string key = KeyOfCommandLine(commandLine);
    if (key.empty() || key.front() != '/') {
        OpenHomePage();
        return;
    }
    m_strCmdLine = key;
    LoadUpdaterConfig();
    LoadOptions();
    TakeSingleInstanceLock();
    EnsureSkinPlayer();
    CheckBlockedProgram();
    RunWindow();
}

// The updater window, run until the process ends from inside it.
void CUpdaterApp::RunWindow() {
    std::unique_ptr<frontend::CSkinPlayer> player =
        m_player ? std::move(m_player) : m_frontEnd.createPlayer();
    if (!player)
        EndWithReport(70, Cfg::FailedFlashPlayerInit);
    std::unique_ptr<frontend::CNoticeWindow> notice =
        m_frontEnd.createNotice ? m_frontEnd.createNotice(*player) : nullptr;
    CNotificationQueue queue;
    CUpdaterDlg window(queue, std::make_unique<CUpdateEngine>(queue, m_strCmdLine), m_strCmdLine);
    window.SetWindow(*player, notice.get());
    player->SetFSCommandHandler(
        [&window](const std::string& command, const std::string& arguments) {
            window.OnFSCommand(command, arguments);
        });
    window.OnInitDialog();
    window.DoModal();
}

// Where the game lives, for other programs of the installation; a store that cannot be
// written changes nothing else.
void CUpdaterApp::RecordGamePath() {
    const std::string key =
        Config(Cfg::IsTestServer) == "False" ? "Software\\Veltrane" : "Software\\Veltrane Test";
    kvo::CRegMgr& registry = kvo::CRegMgr::GetInstance();
    registry.CreateKey(kvo::RegRoot::CurrentUser, key);
    registry.OpenKey(kvo::RegRoot::CurrentUser, key);
    registry.WriteStringValue("path", BaseDirectory() + "vx.exe");
    registry.CloseKey();
}

void CUpdaterApp::OpenHomePage() {
    platform::ShowMessageBox(platform::ApplicationName(), Config(Cfg::OpenWithWebBrowser),
                             platform::BoxIcon::Information);
    platform::OpenWithDefaultHandler(Config(Cfg::Home));
}

void CUpdaterApp::TakeSingleInstanceLock() {
    // The user's lock, and the installation's own: two updaters started with different
    // environments still never work on one installation at once.
    for (auto acquire : {+[] { return platform::AcquireInstanceLock(kInstanceMutexName); },
                         +[] { return platform::AcquireFolderLock(BaseDirectory()); }})
        switch (acquire()) {
        case platform::LockResult::Acquired:
            break;
        // EndWithReport never returns, so no case falls through, and each unacquired result has
        // its own site.
        case platform::LockResult::HeldElsewhere:
            EndWithReport(339, Cfg::DuplicatedRunImpossible);
        case platform::LockResult::Failed:
            EndWithReport(342, Cfg::DuplicatedRunImpossible);
        }
}

void CUpdaterApp::EnsureSkinPlayer() {
    m_player = m_frontEnd.createPlayer ? m_frontEnd.createPlayer() : nullptr;
    if (!m_player)
        EndWithReport(70, Cfg::FailedFlashPlayerInit);
    // Versions compare as integers, so a player at exactly kOldestPlayerVersion still gets the
    // library registered.
    if (m_player->FlashVersion() > kOldestPlayerVersion)
        return;
    // The player is released before registering, so RunWindow makes a new one.
    m_player.reset();
    switch (platform::RegisterPlayerLibrary(BaseDirectory() + "flash.ocx")) {
    case platform::RegisterResult::Registered:
        return;
    case platform::RegisterResult::CannotLoad:
        EndWithReport(81, Cfg::CannotOpenFlashOCX);
    case platform::RegisterResult::NoEntryPoint:
        EndWithReport(85, Cfg::FailedFlashPlayerInit);
    }
}

void CUpdaterApp::CheckBlockedProgram() {
    const std::string& blocked = Config(Cfg::Block_msnshell);
    for (const std::string& name : platform::RunningProgramNames()) {
        // Names compare without regard to case. The first match shows the warning and ends the
        // process, so later names are never looked at.
        if (strcasecmp(name.c_str(), blocked.c_str()) != 0)
            continue;
        platform::ShowMessageBox(platform::ApplicationName(), Config(Cfg::Notice_msnshell),
                                 platform::BoxIcon::Warning);
        platform::EndProcess(0);
    }
}
