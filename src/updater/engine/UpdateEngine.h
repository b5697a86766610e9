// CUpdateEngine: the update worker. The update's main sequence (UpdateEngine.cpp), the
// revision apply loop with self-patch and package repair (RevisionApply.cpp), and the idle
// loop that serves optimisation requests. It runs headless: tests drain the queue themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "updater/engine/UpdateWorker.h"
#include "updater/packages/PackageOptimizer.h"
#include "updater/packages/PatchExtraction.h"
#include "updater/staging/Staging.h"
#include "updater/state/Config.h"
#include "updater/transfer/PatchDownload.h"
#include "updater/transfer/PatchServer.h"
#include "updater/transfer/PublisherTrust.h"
#include "updater/transfer/ServerLists.h"
#include "updater/worker/Notifications.h"
#include "updater/worker/Thread.h"
#include "updater/worker/WorkerContext.h"

// The steps of a package repair that leave the installation in a new state on disk.
enum class RepairStep { Rewound, CopyInPlace };

// The design's pauses and time-outs. The program keeps these values; tests shorten them.
struct ENGINE_SETTINGS {
    uint32_t nStartPauseMs = 3000; // before the first network traffic
    uint32_t nStepPauseMs = 100;   // after an applied entry and around status changes
    uint32_t nIdlePollMs = 50;     // how often the idle loop looks for a request
    TRANSFER_PAUSES transfer;
    HTTP_TIMEOUTS timeouts;
    // Told when a repair step is done and on disk; none in the program (tests end the
    // process there to see that the next start brings the installation right).
    std::function<void(RepairStep)> onRepairStep;
};

class CUpdateEngine : public CThread, public IUpdateWorker {
public:
    // key: the accepted command line, handed to the game.
    CUpdateEngine(CNotificationQueue& queue, std::string key, ENGINE_SETTINGS settings = {});

    bool StartUpdate() override { return Start(); }
    bool IsRunning() const override { return HasThread(); }
    void Hold() override { Suspend(); }
    void Release() override { Resume(); }
    void RequestStop() override { Wait(kInfinite); }
    void ResetRetryCounters() override;
    WORKER_FLAGS& Flags() override { return m_flags; }

protected:
    // The update's main sequence. Ends the process on every failure; with the start-directly
    // option it starts the game and ends it; otherwise it idles, serving optimisation
    // requests, until a stop is requested.
    void Run() override;

private:
    [[noreturn]] void ListFailure(Cfg message, const std::string& listName, int site);
    // Fetches a list and, when signatures are required, its signature: a list that is not
    // signed, or signed before the one accepted last, is that list's download failure.
    void FetchList(const std::string& serverName, const std::string& localName, Cfg message,
                   int site);
    void FetchAndParseLists();
    void UpdateAll();
    void ApplyRevisions();
    void DownloadPrepareRevisions();
    void ApplyRevision(size_t index);
    [[noreturn]] void DownloadFailure(const std::string& fileName, int site);
    // A patch file the publisher did not sign: deleted with its revision's other files, to be
    // fetched again at the next start, and reported as a damaged patch.
    [[noreturn]] void RefusedPatch(const RevisionPlan& plan, size_t index);
    [[noreturn]] void RepairPackage(const APPLY_ERROR& error);
    // Flushes the installation to disk; a failure ends the process (system error report).
    void FlushOrEnd();
    void RepairStepDone(RepairStep step);
    void IdleLoop();

    CNotifier m_notifier;
    WORKER_FLAGS m_flags;
    STEP_COUNTERS m_steps;
    RevisionPlan m_vecRevisions;
    RevisionPlan m_vecPrepareRevisions;
    VrkFileMap m_mapVrkFiles;
    std::string m_strKey;
    ENGINE_SETTINGS m_settings;
    WORKER_CONTEXT m_context;
    CPublisherTrust m_trust; // read from the base directory at every start of the update
    CStaging m_staging;
    CPatchServer m_server;
    CPatchDownloader m_downloader;
    CPatchExtractor m_extractor;
    CPackageOptimizer m_optimizer;
};

// The self-patch switch: "Run" in section "SelfPatch" of base directory +
// "release/patch/patch.ini", read as the system reads profile integers (names without
// regard to case, default 0, negative values 0).
int ReadSelfPatchSwitch();
