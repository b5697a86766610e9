/*
 * Downloads plan-entry patch files and full package copies through CPatchServer. Each download
 * opens a resumable transfer, pumps it to its end, and checks the publisher signature before
 * counting a step done. Consecutive open time-outs are counted here in m_nOpenRetries, which
 * persists across calls, while RunTransfer keeps its own count in the server. A TransferResult
 * Timeout becomes DownloadResult TimedOut so the caller may retry, and m_strRefusal holds the
 * reason from the last signature check.
 */
#include "updater/transfer/PatchDownload.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include "platform/Clock.h"
#include "updater/state/BaseDirectory.h"
#include "updater/state/Config.h"
#include "updater/transfer/PatchFiles.h"

CPatchDownloader::CPatchDownloader(WORKER_CONTEXT& context, CPatchServer& server,
                                   STEP_COUNTERS& steps, const CPublisherTrust& trust,
                                   uint32_t pauseMs)
    : m_context(context), m_server(server), m_steps(steps), m_trust(trust), m_nPauseMs(pauseMs) {}

DownloadResult CPatchDownloader::CheckSignature(const std::string& serverName,
                                                const std::string& localName) {
    const TRUST_CHECK checked = m_trust.Check(m_server, serverName, localName);
    // The reason is stored for every outcome, so RefusalText always reflects the most recent
    // check.
    m_strRefusal = checked.strReason;
    switch (checked.result) {
    case TrustResult::Trusted:
        return DownloadResult::Complete;
    case TrustResult::Refused:
        return DownloadResult::Refused;
    // A signature that could not be fetched falls through to Failed rather than Refused, because
    // the file itself is not judged.
    case TrustResult::Unfetched:
        break;
    }
    return DownloadResult::Failed;
}

TransferResult CPatchDownloader::OpenCounted(CHttpDownload& download, const std::string& serverName,
                                             const std::string& localName) {
    // Resume is always on, so a partial local file left by an earlier attempt continues from its
    // length.
    const TransferResult opened = m_server.Open(download, serverName, localName, true);
    if (opened == TransferResult::Complete) {
        m_nOpenRetries = 0;
        return TransferResult::Complete;
    }
    // Open's contract requires Close after any result other than Complete, including a timed-out
    // open that is then retried.
    download.Close();
    // Only a successful open resets the counter; a Failed open leaves it. Five time-outs in a row
    // each return Timeout; the sixth finds m_nOpenRetries at 5 and returns Failed.
    if (opened == TransferResult::Timeout && m_nOpenRetries < kMaxOpenRetries) {
        ++m_nOpenRetries;
        return TransferResult::Timeout;
    }
    return TransferResult::Failed;
}

DownloadResult CPatchDownloader::DownloadPatch(const RevisionPlan& plan, size_t index) {
    // A stop request is honoured before anything is sent.
    if (index >= plan.size() || m_context.worker.StopRequested())
        return DownloadResult::Failed;
    m_strRefusal.clear();
    const std::string name = GetPatchFileName(plan[index]);
    m_context.notifier.SetStatus(Config(Cfg::Downloading), name);
    CHttpDownload download;
    const TransferResult opened = OpenCounted(download, name, name);
    if (opened != TransferResult::Complete)
        return opened == TransferResult::Timeout ? DownloadResult::TimedOut
                                                 : DownloadResult::Failed;
    m_context.notifier.SetItemProgress(0, 0);
    // This pause runs before the transfer starts, 100 ms unless the constructor was given another
    // value.
    platform::SleepMilliseconds(m_nPauseMs);
    bool received = false;
    const TransferResult result = m_server.RunTransfer(download, received);
    if (result != TransferResult::Complete)
        return result == TransferResult::Timeout ? DownloadResult::TimedOut
                                                 : DownloadResult::Failed;
    // The signature is checked even when no byte arrived because the local file was already whole.
    if (const DownloadResult checked = CheckSignature(name, name);
        checked != DownloadResult::Complete)
        return checked;
    m_steps.StepDone(m_context.notifier);
    // Received or Complete tells whether the local file grew during this call.
    return received ? DownloadResult::Received : DownloadResult::Complete;
}

bool CPatchDownloader::DownloadVrkFile(const std::string& localName) {
    m_context.notifier.SetStatus(Config(Cfg::Downloading), localName);
    CHttpDownload download;
    // No retry loop here: a time-out fails the download.
    if (OpenCounted(download, "VRK_FOLDER/" + localName, localName) != TransferResult::Complete)
        return false;
    bool received = false;
    if (m_server.RunTransfer(download, received) != TransferResult::Complete)
        return false;
    const DownloadResult checked = CheckSignature("VRK_FOLDER/" + localName, localName);
    // A refused full copy is deleted here at once, unlike a patch file. A Failed check keeps the
    // file so a later attempt can resume it.
    if (checked == DownloadResult::Refused) {
        std::error_code ignored;
        std::filesystem::remove(BaseDirectory() + localName, ignored);
    }
    if (checked != DownloadResult::Complete)
        return false;
    m_steps.StepDone(m_context.notifier);
    return true;
}

bool CPatchDownloader::DownloadVrkArchive(const std::string& path, const VrkFileMap& map,
                                          VRK_FILE_ENTRY& entry, std::string& failedName) {
    const std::filesystem::path file(path);
    // The path must contain ".vrk" and have a file name; its stem is the key looked up in the map,
    // so "data/music.vrk" looks up "music".
    if (path.empty() || map.empty() || path.find(".vrk") == std::string::npos ||
        file.filename().empty())
        return false;
    const std::string name = file.stem().string();
    auto found = map.find(name);
    if (found == map.end())
        return false;
    // The entry is copied out before any download, so the caller has it even when a volume fails.
    entry = found->second;
    m_strRefusal.clear();
    m_steps.m_nDoneSteps = 0;
    // Counted in 64 bits: a last volume near the 32-bit limit must not wrap the total.
    const int64_t lastVolume = entry.whole ? 0 : std::max(entry.lastVolume, 0);
    // Steps are counted as one per file plus one more. A whole entry clamps lastVolume to 0,
    // giving two steps and one file; lastVolume 3 gives four files and five steps. A negative
    // lastVolume is treated as 0.
    m_steps.m_nTotalSteps = static_cast<int32_t>(std::min<int64_t>(lastVolume + 2, INT32_MAX));
    for (int64_t volume = 0; volume <= lastVolume; ++volume) {
        const std::string localName = VrkArchiveFileName(name, static_cast<int32_t>(volume));
        // The first failing file ends the loop and is reported in failedName; files already
        // downloaded stay.
        if (!DownloadVrkFile(localName)) {
            failedName = localName;
            return false;
        }
    }
    return true;
}
