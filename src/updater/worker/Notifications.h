// The eight notifications through which the worker reports to the window.
//
// The worker posts; the window's thread takes them in the order they were posted. A text
// travels as its own copy, so a later post never changes a notification still waiting.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

enum NotificationId : uint32_t {
    WM_ITEM_PROGRESS = 2025,    // item percentage
    WM_BYTE_COUNT = 2026,       // bytes done, bytes in total
    WM_ITEM_COUNT = 2027,       // items done, items in total
    WM_OVERALL_PROGRESS = 2028, // overall percentage
    WM_STATUS_TEXT = 2029,      // status text
    WM_BUTTON_TEXT = 2030,      // main button caption
    WM_VERSION = 2031,          // version text
    WM_REVISION = 2032,         // revision text
};

struct NOTIFICATION {
    uint32_t nMessage;
    // A percentage or a count done (nValue) and the count in total (nTotal); 64-bit so that
    // byte counts past 2 GiB arrive whole.
    int64_t nValue = 0;
    int64_t nTotal = 0;
    std::string strText;
};

// The last values posted, so that a repeat is not posted again. They start at -1 and empty,
// and belong to the queue: every notifier of one window shares them.
struct REPEAT_RECORDS {
    std::mutex lock; // a window-thread post must not tear the status text
    int32_t nLastItemPercent = -1;
    int64_t nLastTransferDone = -1;
    int32_t nLastOverallPercent = -1;
    std::string strLastStatus;
};

// A queue any thread may post to and one thread takes from.
class CNotificationQueue {
public:
    REPEAT_RECORDS& Records() { return m_records; }

    void Post(NOTIFICATION notification);

    // Everything posted so far, oldest first; empty when nothing waits.
    std::vector<NOTIFICATION> TakeAll();

    // Waits up to the time for a post; true when something waits.
    bool WaitForPost(uint32_t milliseconds);

    // Called (from the posting thread) after every post, to wake the window's loop.
    void SetWakeUp(std::function<void()> wakeUp);

private:
    std::mutex m_lock;
    std::condition_variable m_posted;
    std::deque<NOTIFICATION> m_queue;
    std::function<void()> m_wakeUp;
    REPEAT_RECORDS m_records;
};
