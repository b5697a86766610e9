// The revision apply loop, the prepare downloads, self-patch and package repair.
#include <filesystem>

#include "kvo/Fatal.h"
#include "kvo/IniText.h"
#include "kvo/TextNumber.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/TextFile.h"
#include "updater/engine/UpdateEngine.h"
#include "updater/launch/GameLaunch.h"
#include "updater/state/BaseDirectory.h"
#include "updater/state/Config.h"
#include "updater/state/Revision.h"
#include "updater/transfer/PatchFiles.h"

namespace {

// Every fatal report here uses one fixed tag plus a site number that tells the calls apart: 1201
// for apply and repair failures, 1000 and 1081 for download failures.
[[noreturn]] void EndWithReport(int site, const std::string& text) {
    kvo::ReportFatalAndExit("UpdaterDlg_Update", site, text);
}

void WarningBox(const std::string& text) {
    platform::ShowMessageBox(platform::ApplicationName(), text, platform::BoxIcon::Warning);
}

} // namespace

int ReadSelfPatchSwitch() {
    std::optional<std::string> text =
        platform::ReadWholeFile(InstalledPath("release/patch/patch.ini"));
    if (!text)
        return 0;
    std::optional<std::string> value = kvo::CIniText(*text).GetValue("SelfPatch", "Run");
    // A negative value such as -5 reads as 0, and so does a missing file or value.
    return value ? std::max(0, AtoI(*value)) : 0;
}

// All revisions are applied first, then prepare files are fetched, and only then is every patch
// file in the plan deleted. A self-patch or a failure ends the process before that deletion.
void CUpdateEngine::UpdateAll() {
    ApplyRevisions();
    DownloadPrepareRevisions();
    DeleteAllPatchFiles(m_vecRevisions);
    m_server.Disconnect();
}

void CUpdateEngine::FlushOrEnd() {
    if (!FlushInstallation())
        ReportSystemError("syncfs " + BaseDirectory());
}

void CUpdateEngine::RepairStepDone(RepairStep step) {
    if (m_settings.onRepairStep)
        m_settings.onRepairStep(step);
}

// The connection is dropped and the failure status is posted before the report, because the report
// ends the process.
void CUpdateEngine::DownloadFailure(const std::string& fileName, int site) {
    m_server.Disconnect();
    m_notifier.SetStatus(Config(Cfg::Downloading), Config(Cfg::Fail));
    EndWithReport(site, fileName + " " + Config(Cfg::FailedDownLoadFile));
}

void CUpdateEngine::RefusedPatch(const RevisionPlan& plan, size_t index) {
    DeletePatchFilesOfRevision(plan, plan[index].revision);
    m_server.Disconnect();
    m_notifier.SetStatus(Config(Cfg::Downloading), Config(Cfg::Fail));
    // The report names the full path of the refused file and the downloader's reason for refusing
    // it.
    EndWithReport(1201, Config(Cfg::BadZipFileReDownLoad) + "\n\n" + BaseDirectory() +
                            GetPatchFileName(plan[index]) + "\n" + m_downloader.RefusalText());
}

void CUpdateEngine::ApplyRevisions() {
    for (size_t i = 0; i < m_vecRevisions.size(); ++i) {
        DownloadResult result;
        // A timed-out download is retried with no limit. Failed and Refused lead to reports that
        // never return, so ApplyRevision runs only after a good download.
        while ((result = m_downloader.DownloadPatch(m_vecRevisions, i)) ==
               DownloadResult::TimedOut) {
        }
        if (result == DownloadResult::Failed)
            DownloadFailure(GetPatchFileName(m_vecRevisions[i]), 1000);
        if (result == DownloadResult::Refused)
            RefusedPatch(m_vecRevisions, i);
        ApplyRevision(i);
        // Files are deleted by the revision recorded on disk, not by the entry's revision. After a
        // volume of a split revision the record still names the earlier revision, so the volumes
        // stay until the whole entry is applied and recorded.
        DeletePatchFilesOfRevision(m_vecRevisions, static_cast<uint32_t>(ReadInstalledRevision()));
        if (ReadSelfPatchSwitch() != 0) {
            // The game updates the updater itself; the remaining entries wait for the next run.
            DeletePatchFilesUpTo(m_vecRevisions, static_cast<uint32_t>(ReadInstalledRevision()));
            LaunchGame(m_strKey);
            platform::EndProcess(0);
        }
    }
}

void CUpdateEngine::DownloadPrepareRevisions() {
    if (m_vecPrepareRevisions.empty())
        return;
    // Once the installed revision reaches the first prepare entry, prepare files are no longer
    // needed, and the done counter is set to the total, for example 7 of 7.
    if (static_cast<uint32_t>(ReadInstalledRevision()) >= m_vecPrepareRevisions.front().revision) {
        m_steps.m_nDoneSteps = m_steps.m_nTotalSteps.load();
        return;
    }
    // At most one file that needed data is fetched per run.
    for (size_t i = 0; i < m_vecPrepareRevisions.size();) {
        // TimedOut leaves i unchanged, so the same entry is tried again. Complete moves on to the
        // next entry, and Received ends the fetching for this run.
        const DownloadResult result = m_downloader.DownloadPatch(m_vecPrepareRevisions, i);
        if (result == DownloadResult::Failed)
            DownloadFailure(GetPatchFileName(m_vecPrepareRevisions[i]), 1081);
        if (result == DownloadResult::Refused)
            RefusedPatch(m_vecPrepareRevisions, i);
        if (result == DownloadResult::Received)
            return;
        if (result == DownloadResult::Complete)
            ++i;
    }
}

void CUpdateEngine::ApplyRevision(size_t index) {
    // A stop request skips the apply, so nothing of this entry is committed or recorded.
    if (StopRequested())
        return;
    const REVISION_ENTRY& entry = m_vecRevisions[index];
    APPLY_ERROR error;
    // On success the staged step is committed before anything about the revision is written.
    if (m_extractor.ApplyPatchArchive(entry, error)) {
        m_staging.CommitStep();
        // Only a whole entry marks its revision as installed: a split revision's volumes
        // come before it. What the revision wrote is on disk before the revision is recorded.
        if (entry.whole) {
            FlushOrEnd();
            WriteInstalledRevision(static_cast<int32_t>(entry.revision));
            m_notifier.PostRevision(static_cast<int32_t>(entry.revision));
        }
        m_steps.StepDone(m_notifier);
        platform::SleepMilliseconds(m_settings.nStepPauseMs);
        return;
    }
    // The merging flag is cleared so closing no longer warns. Every path below ends the process:
    // each case either reports or repairs, and neither returns.
    m_flags.m_bMerging = false;
    m_notifier.SetStatus(Config(Cfg::Updating), Config(Cfg::Fail));
    switch (error.nCode) {
    case ApplyCode::DamagedPatch:
        // Patch files of every plan entry up to this revision are deleted, so they are downloaded
        // again at the next start.
        DeletePatchFilesUpTo(m_vecRevisions, entry.revision);
        EndWithReport(1201, Config(Cfg::BadZipFileReDownLoad) + "\n\n" + error.strText);
    case ApplyCode::Other:
        EndWithReport(1201, error.strText);
    case ApplyCode::DamagedPackage:
        RepairPackage(error);
    // With no details there is nothing specific to show, so the generic update-failure text
    // follows.
    case ApplyCode::NoDetails:
        break;
    }
    EndWithReport(1201, Config(Cfg::FailedUpdateFile));
}

// Warns, downloads a fresh package archive, rewinds the recorded revision, extracts the copy,
// deletes the downloaded archive files, then ends the process. The test hook is told after the
// rewind and after a successful copy.
void CUpdateEngine::RepairPackage(const APPLY_ERROR& error) {
    WarningBox(Config(Cfg::Bad_VRK_File) + "\n\n" + error.strText);
    VRK_FILE_ENTRY entry{};
    std::string failedName;
    if (!m_downloader.DownloadVrkArchive(error.strText, m_mapVrkFiles, entry, failedName))
        EndWithReport(
            1201,
            Config(Cfg::FailedDownLoadVrkFile) + "\n\n" + failedName +
                (m_downloader.RefusalText().empty() ? "" : "\n" + m_downloader.RefusalText()));
    // The installed revision goes back to the package set's before the fresh copy is put in
    // place: a stop at any moment then leaves the revisions after it to be applied again,
    // never an older package under a newer revision.
    auto set = m_mapVrkFiles.find(kVrkRevisionKey);
    // The revision is written back only when the package set's revision is lower. With set 40 and
    // installed 52, 40 is recorded; with set 52 or above, 52 stays.
    if (set != m_mapVrkFiles.end() && static_cast<uint32_t>(set->second.revision) <
                                          static_cast<uint32_t>(ReadInstalledRevision())) {
        WriteInstalledRevision(set->second.revision);
        m_notifier.PostRevision(set->second.revision);
    }
    RepairStepDone(RepairStep::Rewound);
    // Whether or not the copy was put in place, the closing box follows; only success reports
    // CopyInPlace to the test hook.
    const bool inPlace = m_extractor.ExtractPackageZip(error);
    if (inPlace)
        RepairStepDone(RepairStep::CopyInPlace);
    const std::string closing =
        Config(inPlace ? Cfg::VRKDownLoadComplete : Cfg::FailedExtractVRKZipFile);
    // The stem of the damaged path names the archive set, so x.vrk gives x, whose .zip and volumes
    // are then deleted when x is listed.
    const std::string name = std::filesystem::path(error.strText).stem().string();
    if (auto copy = m_mapVrkFiles.find(name); copy != m_mapVrkFiles.end())
        DeleteVrkArchiveFiles(name, copy->second);
    m_notifier.PostOverallProgress(100);
    WarningBox(closing);
    m_staging.CheckStaging();
    platform::EndProcess(0);
}
