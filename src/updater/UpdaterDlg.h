// CUpdaterDlg: the updater's window and, through CThread, its update worker.
//
// This part is the worker: the update's main sequence (Run), the revision apply loop with
// self-patch and package repair, and the idle loop that serves optimisation requests. It
// reaches the window only through the notification queue and the shared flags, so it runs
// headless in tests, which drain the queue themselves.
#pragma once

#include <cstdint>
#include <string>

#include "updater/Notifications.h"
#include "updater/PackageOptimizer.h"
#include "updater/PatchDownload.h"
#include "updater/PatchExtraction.h"
#include "updater/PatchServer.h"
#include "updater/ServerLists.h"
#include "updater/Staging.h"
#include "updater/Thread.h"
#include "updater/WorkerContext.h"

// The design's pauses and time-outs. The program keeps these values; tests shorten them.
struct ENGINE_SETTINGS {
    uint32_t nStartPauseMs = 3000; // before the first network traffic
    uint32_t nStepPauseMs = 100;   // after an applied entry and around status changes
    uint32_t nIdlePollMs = 50;     // how often the idle loop looks for a request
    TRANSFER_PAUSES transfer;
    HTTP_TIMEOUTS timeouts;
};

class CUpdaterDlg : public CThread {
public:
    // key: the accepted command line, handed to the game.
    CUpdaterDlg(CNotificationQueue& queue, std::string key, ENGINE_SETTINGS settings = {});

    CNotifier m_notifier;
    WORKER_FLAGS m_flags;
    STEP_COUNTERS m_steps;
    RevisionPlan m_vecRevisions;
    RevisionPlan m_vecPrepareRevisions;
    VrkFileMap m_mapVrkFiles;

protected:
    // The update's main sequence. Ends the process on every failure; with the start-directly
    // option it starts the game and ends it; otherwise it idles, serving optimisation
    // requests, until a stop is requested.
    void Run() override;

private:
    [[noreturn]] void ListFailure(Cfg message, const char* listName, int site);
    void FetchAndParseLists();
    void UpdateAll();
    void ApplyRevisions();
    void DownloadPrepareRevisions();
    void ApplyRevision(size_t index);
    [[noreturn]] void DownloadFailure(const std::string& fileName, int site);
    [[noreturn]] void RepairPackage(const APPLY_ERROR& error);
    void IdleLoop();

    std::string m_strKey;
    ENGINE_SETTINGS m_settings;
    WORKER_CONTEXT m_context;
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
