// CUpdaterDlg: the updater's window and, through CThread, its update worker.
//
// The worker (UpdaterDlg_Run.cpp, UpdaterDlg_Apply.cpp): the update's main sequence, the
// revision apply loop with self-patch and package repair, and the idle loop that serves
// optimisation requests. It reaches the window only through the notification queue and the
// shared flags, so it runs headless in tests, which drain the queue themselves.
//
// The window (UpdaterDlg_Window.cpp): the skin protocol over the player of the front end,
// the skin's commands and the display of the notifications, on the window's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "controls/SkinPlayer.h"
#include "updater/Config.h"
#include "updater/Notifications.h"
#include "updater/PackageOptimizer.h"
#include "updater/PatchDownload.h"
#include "updater/PatchExtraction.h"
#include "updater/PatchServer.h"
#include "updater/ServerLists.h"
#include "updater/Staging.h"
#include "updater/Thread.h"
#include "updater/WorkerContext.h"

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

class CUpdaterDlg : public CThread {
public:
    // key: the accepted command line, handed to the game.
    CUpdaterDlg(CNotificationQueue& queue, std::string key, ENGINE_SETTINGS settings = {});

    // The window's side: the player and notice window it shows (set before OnInitDialog).
    void SetWindow(controls::CSkinPlayer& player, controls::CNoticeWindow* notice);
    // The window's initialisation: the skin, its texts and clips, the notice, the worker.
    // False when the worker could not be started (the window stays up without one).
    bool OnInitDialog();
    // Runs the window: notifications displayed as they come, the skin's commands served.
    // Never returns: the process ends from inside.
    [[noreturn]] void DoModal();
    void OnFSCommand(const std::string& command, const std::string& arguments);
    void OnNotification(const NOTIFICATION& notification);
    // The main button's caption as the skin shows it.
    std::string GetButtonText();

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
    void OnMainButton();
    void OnClose();
    void SetOption(std::atomic<bool>& flag, bool on, const char* clip);

    [[noreturn]] void ListFailure(Cfg message, const char* listName, int site);
    void FetchAndParseLists();
    void UpdateAll();
    void ApplyRevisions();
    void DownloadPrepareRevisions();
    void ApplyRevision(size_t index);
    [[noreturn]] void DownloadFailure(const std::string& fileName, int site);
    [[noreturn]] void RepairPackage(const APPLY_ERROR& error);
    // Flushes the installation to disk; a failure ends the process (system error report).
    void FlushOrEnd();
    void RepairStepDone(RepairStep step);
    void IdleLoop();

    CNotificationQueue& m_queue;
    controls::CSkinPlayer* m_pFlash = nullptr;
    controls::CNoticeWindow* m_pNotice = nullptr;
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
