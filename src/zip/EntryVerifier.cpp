/*
 * Checks entries on worker threads while their stored bytes are copied elsewhere. Begin, Feed and
 * End post tasks through Post, which blocks while too many bytes wait. Post routes every task of
 * one handle to the same worker, so an entry's tasks run in order on one thread. Each worker keeps
 * its own map of checks, drives a CEntryDecoder over the chunks and discards the content, keeping
 * only whether size and CRC match. The first damage found is held under the lock until Finish,
 * which waits for every posted task and returns it.
 */
#include "zip/EntryVerifier.h"

#include <algorithm>
#include <map>
#include <optional>

#include "zip/EntryCodec.h"

namespace zip {

// entry, password and archivePath are filled only for Begin, and bytes only for Chunk; End carries
// neither.
struct CVerifierPool::TASK {
    enum Kind { Begin, Chunk, End } kind;
    uint32_t handle;
    ZIP_ENTRY_INFO entry; // Begin
    std::optional<std::string> password;
    std::string archivePath;
    std::vector<uint8_t> bytes; // Chunk
};

struct CVerifierPool::WORKER {
    std::deque<TASK> tasks;
    std::thread thread;
};

namespace {

// One entry being checked by a worker.
struct CHECK {
    ZIP_ENTRY_INFO entry;
    std::optional<std::string> password;
    std::string archivePath;
    CEntryDecoder decoder;
    bool failed = false;
};

} // namespace

// At least one worker is made. Each WORKER sits behind a unique_ptr, so the reference its thread
// captures stays valid as the vector grows.
CVerifierPool::CVerifierPool(unsigned threads, size_t maxQueued) : m_nMaxQueued(maxQueued) {
    for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
        m_workers.push_back(std::make_unique<WORKER>());
        WORKER& worker = *m_workers.back();
        worker.thread = std::thread([this, &worker] { Work(worker); });
    }
}

// A worker returns only once its queue is empty, so tasks still queued are checked before the
// join.
CVerifierPool::~CVerifierPool() {
    {
        std::lock_guard lock(m_lock);
        m_bStopping = true;
    }
    m_changed.notify_all();
    for (auto& worker : m_workers)
        worker->thread.join();
}

void CVerifierPool::Post(uint32_t handle, TASK task) {
    std::unique_lock lock(m_lock);
    // A chunk waits for room; an entry larger than the room still goes when nothing waits.
    m_changed.wait(lock,
                   [&] { return m_nQueued == 0 || m_nQueued + task.bytes.size() <= m_nMaxQueued; });
    m_nQueued += task.bytes.size();
    ++m_nPending;
    // With two workers, handles 0, 1 and 2 go to workers 0, 1 and 0.
    m_workers[handle % m_workers.size()]->tasks.push_back(std::move(task));
    m_changed.notify_all();
}

uint32_t CVerifierPool::Begin(const ZIP_ENTRY_INFO& entry, const std::string* password,
                              const std::string& archivePath) {
    uint32_t handle;
    {
        std::lock_guard lock(m_lock);
        handle = m_nNextHandle++;
    }
    TASK task{TASK::Begin, handle, entry, std::nullopt, archivePath, {}};
    if (password)
        task.password = *password;
    Post(handle, std::move(task));
    return handle;
}

void CVerifierPool::Feed(uint32_t handle, const uint8_t* data, size_t size) {
    Post(handle,
         TASK{TASK::Chunk, handle, {}, std::nullopt, {}, std::vector<uint8_t>(data, data + size)});
}

void CVerifierPool::End(uint32_t handle) {
    Post(handle, TASK{TASK::End, handle, {}, std::nullopt, {}, {}});
}

ZIP_ERROR CVerifierPool::Finish() {
    std::unique_lock lock(m_lock);
    // The error is cleared so the pool can take a new batch.
    m_changed.wait(lock, [this] { return m_nPending == 0; });
    ZIP_ERROR error = m_firstError;
    m_firstError = {};
    return error;
}

void CVerifierPool::Work(WORKER& worker) {
    std::map<uint32_t, CHECK> checks;
    // Decoded content lands here and is thrown away; only the decoder's checks matter.
    std::vector<uint8_t> scratch(256 * 1024);
    for (;;) {
        TASK task;
        {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [&] { return m_bStopping || !worker.tasks.empty(); });
            if (worker.tasks.empty())
                return;
            task = std::move(worker.tasks.front());
            worker.tasks.pop_front();
        }
        std::string why;
        bool damaged = false;
        std::string archive;
        if (task.kind == TASK::Begin) {
            CHECK& check = checks[task.handle];
            check.entry = std::move(task.entry);
            check.password = std::move(task.password);
            check.archivePath = std::move(task.archivePath);
            damaged = check.failed =
                !check.decoder.Start(check.entry, check.password ? &*check.password : nullptr, why);
            archive = check.archivePath;
        } else {
            CHECK& check = checks[task.handle];
            archive = check.archivePath;
            // After a failure, the remaining chunks of that entry are skipped, so one entry
            // reports once.
            if (!check.failed && task.kind == TASK::Chunk) {
                // Decryption happens in the task's own copy of the bytes. Their count stays the
                // same, so the queued total below falls by exactly what Post added.
                check.decoder.SetInput(task.bytes.data(), task.bytes.size());
                while (!check.failed && !check.decoder.InputUsed())
                    check.failed = check.decoder.Decode(scratch.data(), scratch.size(), why) < 0;
                damaged = check.failed;
            } else if (!check.failed && task.kind == TASK::End) {
                damaged = !check.decoder.Finish(why);
            }
            if (task.kind == TASK::End)
                checks.erase(task.handle);
        }
        std::lock_guard lock(m_lock);
        // Only the first damage across all workers is kept.
        if (damaged && !m_firstError)
            m_firstError = {ZipFailure::Damaged, archive, 0,
                            archive + ": damaged or unreadable archive (" + why + ")"};
        m_nQueued -= task.bytes.size();
        --m_nPending;
        m_changed.notify_all();
    }
}

} // namespace zip
