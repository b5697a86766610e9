/*
 * A deque of notifications guarded by one mutex: posts append and wake both a waiting thread and
 * an optional callback, while TakeAll drains everything at once.
 */
#include "updater/worker/Notifications.h"

#include <chrono>

void CNotificationQueue::Post(NOTIFICATION notification) {
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(m_lock);
        m_queue.push_back(std::move(notification));
        // Copied under the lock and called after releasing it, so the callback may use the queue
        // without deadlocking.
        wakeUp = m_wakeUp;
    }
    m_posted.notify_one();
    if (wakeUp)
        wakeUp();
}

std::vector<NOTIFICATION> CNotificationQueue::TakeAll() {
    std::lock_guard lock(m_lock);
    std::vector<NOTIFICATION> taken(std::make_move_iterator(m_queue.begin()),
                                    std::make_move_iterator(m_queue.end()));
    m_queue.clear();
    return taken;
}

bool CNotificationQueue::WaitForPost(uint32_t milliseconds) {
    std::unique_lock lock(m_lock);
    // The predicate covers spurious wakes and posts made before the wait began.
    return m_posted.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return !m_queue.empty(); });
}

void CNotificationQueue::SetWakeUp(std::function<void()> wakeUp) {
    std::lock_guard lock(m_lock);
    m_wakeUp = std::move(wakeUp);
}
