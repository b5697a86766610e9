#include "updater/transfer/PatchDownload.h"

#include <filesystem>

#include "platform/Clock.h"
#include "updater/state/Config.h"
#include "updater/transfer/PatchFiles.h"

CPatchDownloader::CPatchDownloader(WORKER_CONTEXT& context, CPatchServer& server,
                                   STEP_COUNTERS& steps, uint32_t pauseMs)
    : m_context(context), m_server(server), m_steps(steps), m_nPauseMs(pauseMs) {}

int CPatchDownloader::OpenCounted(CHttpDownload& download, const std::string& serverName,
                                  const std::string& localName) {
    const int opened = m_server.Open(download, serverName, localName, true);
    if (opened == TRANSFER_COMPLETE) {
        m_nOpenRetries = 0;
        return TRANSFER_COMPLETE;
    }
    download.Close();
    if (opened == TRANSFER_TIMEOUT && m_nOpenRetries < kMaxOpenRetries) {
        ++m_nOpenRetries;
        return TRANSFER_TIMEOUT;
    }
    return TRANSFER_FAILED;
}

int CPatchDownloader::DownloadPatch(const RevisionPlan& plan, size_t index) {
    if (index >= plan.size() || m_context.worker.StopRequested())
        return DOWNLOAD_FAILED;
    const std::string name = GetPatchFileName(plan[index]);
    m_context.notifier.SetStatus(Config(Cfg::Downloading), name);
    CHttpDownload download;
    const int opened = OpenCounted(download, name, name);
    if (opened != TRANSFER_COMPLETE)
        return opened == TRANSFER_TIMEOUT ? DOWNLOAD_TIMED_OUT : DOWNLOAD_FAILED;
    m_context.notifier.SetItemProgress(0, 0);
    platform::SleepMilliseconds(m_nPauseMs);
    bool received = false;
    const int result = m_server.RunTransfer(download, received);
    if (result != TRANSFER_COMPLETE)
        return result == TRANSFER_TIMEOUT ? DOWNLOAD_TIMED_OUT : DOWNLOAD_FAILED;
    m_steps.StepDone(m_context.notifier);
    return received ? DOWNLOAD_RECEIVED : DOWNLOAD_COMPLETE;
}

bool CPatchDownloader::DownloadVrkFile(const std::string& localName) {
    m_context.notifier.SetStatus(Config(Cfg::Downloading), localName);
    CHttpDownload download;
    // No retry loop here: a time-out fails the download.
    if (OpenCounted(download, "VRK_FOLDER/" + localName, localName) != TRANSFER_COMPLETE)
        return false;
    bool received = false;
    if (m_server.RunTransfer(download, received) != TRANSFER_COMPLETE)
        return false;
    m_steps.StepDone(m_context.notifier);
    return true;
}

bool CPatchDownloader::DownloadVrkArchive(const std::string& path, const VrkFileMap& map,
                                          VRK_FILE_ENTRY& entry, std::string& failedName) {
    const std::filesystem::path file(path);
    if (path.empty() || map.empty() || path.find(".vrk") == std::string::npos ||
        file.filename().empty())
        return false;
    const std::string name = file.stem().string();
    auto found = map.find(name);
    if (found == map.end())
        return false;
    entry = found->second;
    m_steps.m_nDoneSteps = 0;
    m_steps.m_nTotalSteps = entry.whole ? 2 : entry.lastVolume + 2;
    const int32_t lastVolume = entry.whole ? 0 : entry.lastVolume;
    for (int32_t volume = 0; volume <= lastVolume; ++volume) {
        const std::string localName = VrkArchiveFileName(name, volume);
        if (!DownloadVrkFile(localName)) {
            failedName = localName;
            return false;
        }
    }
    return true;
}
