// Downloading the files of a plan entry and the full copies of a package archive, with
// resume and the design's bounded time-out retries. Worker thread only.
#pragma once

#include <string>

#include "updater/transfer/PatchServer.h"
#include "updater/transfer/PublisherTrust.h"
#include "updater/transfer/ServerLists.h"
#include "updater/worker/WorkerContext.h"

enum class DownloadResult : int {
    Failed = 0,   // also: no such entry, or a stop request
    Received = 1, // downloaded, data arrived
    Complete = 2, // the local file was whole already
    TimedOut = 3, // try again
    Refused = 4,  // whole, but not signed by the publisher (RefusalText says why)
};

class CPatchDownloader {
public:
    // Consecutive open time-outs after which the next one fails.
    static constexpr int kMaxOpenRetries = 5;

    CPatchDownloader(WORKER_CONTEXT& context, CPatchServer& server, STEP_COUNTERS& steps,
                     const CPublisherTrust& trust, uint32_t pauseMs = 100);

    // Downloads the patch file of plan[index] with resume into the base directory, and
    // checks its signature when signatures are required (also when the file was whole
    // already). A signature that cannot be fetched fails the download; one that does not
    // hold refuses the file, which stays for the caller to delete.
    DownloadResult DownloadPatch(const RevisionPlan& plan, size_t index);

    // Why the last download was refused.
    const std::string& RefusalText() const { return m_strRefusal; }

    // Downloads the full copy (and its volumes) of the broken package at path, as the
    // package-file map names it by the package's title, each file checked as a patch file
    // is (a refused one is deleted at once). False with failedName set to the
    // file that failed, or left empty when the map has no copy for it.
    bool DownloadVrkArchive(const std::string& path, const VrkFileMap& map, VRK_FILE_ENTRY& entry,
                            std::string& failedName);

    // Consecutive open time-outs so far.
    int m_nOpenRetries = 0;

private:
    // Opens a transfer; TransferResult::Timeout only while fewer than six came in a row.
    TransferResult OpenCounted(CHttpDownload& download, const std::string& serverName,
                               const std::string& localName);
    bool DownloadVrkFile(const std::string& localName);
    // Complete when the file is trusted, else Refused or Failed (RefusalText tells why).
    DownloadResult CheckSignature(const std::string& serverName, const std::string& localName);

    WORKER_CONTEXT& m_context;
    CPatchServer& m_server;
    STEP_COUNTERS& m_steps;
    const CPublisherTrust& m_trust;
    uint32_t m_nPauseMs;
    std::string m_strRefusal;
};
