// The update's main sequence and the idle loop.
#include "updater/engine/UpdateEngine.h"

#include <cerrno>

#include "kvo/Fatal.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "updater/launch/GameLaunch.h"
#include "updater/state/BaseDirectory.h"
#include "updater/state/Config.h"
#include "updater/state/Option.h"
#include "updater/state/PublisherKeys.h"
#include "updater/state/Revision.h"
#include "updater/state/SignedLists.h"
#include "updater/transfer/PatchFiles.h"

CUpdateEngine::CUpdateEngine(CNotificationQueue& queue, std::string key, ENGINE_SETTINGS settings)
    : m_notifier(queue), m_strKey(std::move(key)),
      m_settings(settings), m_context{*this, m_notifier, m_flags},
      m_staging(m_notifier, STAGING_PAUSES{settings.nStepPauseMs}),
      m_server(*this, m_notifier, settings.transfer),
      m_downloader(m_context, m_server, m_steps, m_trust, settings.nStepPauseMs),
      m_extractor(m_context, settings.nStepPauseMs), m_optimizer(m_context) {}

void CUpdateEngine::ResetRetryCounters() {
    m_downloader.m_nOpenRetries = 0;
    m_server.m_nTransferRetries = 0;
}

void CUpdateEngine::ListFailure(Cfg message, const std::string& listName, int site) {
    m_server.Disconnect();
    m_notifier.SetStatus(Config(Cfg::Prepairing), Config(Cfg::Fail));
    kvo::ReportFatalAndExit("UpdaterDlg_Update", site, Config(message) + "\n\n" + listName);
}

void CUpdateEngine::FetchList(const std::string& serverName, const std::string& localName,
                              Cfg message, int site) {
    if (!m_server.FetchFile(serverName, localName))
        ListFailure(message, localName, site);
    const TRUST_CHECK checked = m_trust.Check(m_server, serverName, localName);
    if (checked.result != TrustResult::Trusted)
        ListFailure(message, localName + "\n\n" + checked.strReason, site);
    if (!m_trust.Required())
        return;
    // A server replaying an old list would hold players at an old revision: a list's
    // signature tells its time, and it is not older than the one accepted last.
    if (checked.nTimestamp == 0)
        ListFailure(message,
                    localName + "\n\n" + SignatureName(serverName) +
                        ": no timestamp in the trusted comment",
                    site);
    const uint64_t accepted = AcceptedListTime(localName);
    if (checked.nTimestamp < accepted)
        ListFailure(message,
                    localName + "\n\n" + SignatureName(serverName) +
                        ": signed before the list accepted last",
                    site);
    // A store that cannot be written only weakens this check for the next start.
    if (checked.nTimestamp > accepted)
        RecordListTime(localName, checked.nTimestamp);
}

void CUpdateEngine::FetchAndParseLists() {
    m_notifier.SetStatus(Config(Cfg::Prepairing), "");
    FetchList("revisions_v2.txt", "revisions_v2.txt", Cfg::FailedDownLoadList, 772);
    FetchList("prepare_revision_v2.txt", "prepare_revision_v2.txt", Cfg::FailedDownLoadPrepareList,
              787);
    FetchList("VRK_FOLDER/vrk_file_list.txt", "vrk_file_list.txt", Cfg::FailedDownLoadVrkFileList,
              804);
    if (!ParseRevisionList("revisions_v2.txt", m_vecRevisions, *this))
        ListFailure(Cfg::FailedAnalysisDownLoadList, "revisions_v2.txt", 819);
    if (!ParseRevisionList("prepare_revision_v2.txt", m_vecPrepareRevisions, *this))
        ListFailure(Cfg::FailedAnalyDnLoadPrepareList, "prepare_revision_v2.txt", 834);
    if (!ParseVrkFileList("vrk_file_list.txt", m_mapVrkFiles, *this))
        ListFailure(Cfg::FailedAnalyVrkFileList, "vrk_file_list.txt", 849);
}

void CUpdateEngine::Run() {
    // A worker started again by the Update button parses the lists anew.
    m_vecRevisions.clear();
    m_vecPrepareRevisions.clear();
    m_mapVrkFiles.clear();
    m_notifier.SetStatus(Config(Cfg::Checking), "");
    m_notifier.PostOverallProgress(0);
    m_notifier.SetItemProgress(0, 0);
    m_steps.m_nDoneSteps = 0;
    m_steps.m_nTotalSteps = 0;
    platform::SleepMilliseconds(m_settings.nStartPauseMs);
    m_staging.CheckStaging();
    m_trust = CPublisherTrust(ReadPublisherKeys());
    // A stop between recording a revision and deleting its files left them behind.
    DeleteStalePatchFiles(static_cast<uint32_t>(ReadInstalledRevision()));

    if (!m_server.Connect(Config(Cfg::Revisions), m_settings.timeouts)) {
        errno = EINVAL; // the address names no server this program can reach
        ReportSystemError("CUpdaterDlg::Run()");
    }
    FetchAndParseLists();
    m_steps.m_nTotalSteps =
        static_cast<int32_t>(2 * m_vecRevisions.size() + m_vecPrepareRevisions.size());
    UpdateAll();
    m_staging.CheckStaging();

    m_notifier.PostOverallProgress(100);
    m_notifier.PostItemProgress(100);
    platform::SleepMilliseconds(m_settings.nStepPauseMs);
    m_notifier.SetStatus(Config(Cfg::Complete), "");
    m_notifier.PostButtonText(Config(Cfg::Start));
    if (Options().bDirectlyRun) {
        LaunchGame(m_strKey);
        platform::EndProcess(0);
    }
    m_flags.m_bUpdateBusy = false;
    IdleLoop();
}

// Serves optimisation requests for the rest of the process's life; a stop request (which
// nothing but a test makes after the update) ends it.
void CUpdateEngine::IdleLoop() {
    while (!StopRequested()) {
        if (m_flags.m_bOptimizeRequested)
            m_optimizer.OptimizePackages();
        platform::SleepMilliseconds(m_settings.nIdlePollMs);
    }
}
