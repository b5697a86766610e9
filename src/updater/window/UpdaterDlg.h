// CUpdaterDlg: the updater's window. The skin protocol over the player of the front end, the
// skin's commands and the display of the notifications, all on the window's thread. It owns
// the update worker and starts it; the worker's posts arrive through the notification queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "frontend/SkinPlayer.h"
#include "updater/engine/UpdateWorker.h"
#include "updater/window/TransferRate.h"
#include "updater/worker/Notifications.h"
#include "updater/worker/Notifier.h"

class CUpdaterDlg {
public:
    // key: the accepted command line, handed to the game.
    CUpdaterDlg(CNotificationQueue& queue, std::unique_ptr<IUpdateWorker> worker, std::string key);

    // The player and notice window it shows (set before OnInitDialog).
    void SetWindow(frontend::CSkinPlayer& player, frontend::CNoticeWindow* notice);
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
    // The millisecond clock the transfer speed is measured by (the system's unless a test
    // gives its own).
    void SetClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }

private:
    void OnMainButton();
    void OnClose();
    void SetOption(std::atomic<bool>& flag, bool on, const char* clip);
    // Brings the skin's "speed" up to date; set only when its text changes.
    void ShowSpeed();

    CNotificationQueue& m_queue;
    CNotifier m_notifier;
    std::unique_ptr<IUpdateWorker> m_worker;
    std::string m_strKey;
    frontend::CSkinPlayer* m_player = nullptr;
    frontend::CNoticeWindow* m_notice = nullptr;
    std::function<uint32_t()> m_clock;
    CTransferRate m_rate;
    std::string m_strSpeed;
};
