// Checking entries on the side while their stored bytes are copied: a small pool of threads
// decrypts, inflates and checks the CRC of each entry handed in, so that copies between
// package archives run at the speed of the disk and of every core, not of one core's
// decryption.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zip/ZipError.h"
#include "zip/ZipFormat.h"

namespace zip {

class CVerifierPool {
public:
    // threads: how many entries are checked at once; maxQueued: the bytes that may wait.
    explicit CVerifierPool(unsigned threads = 2, size_t maxQueued = 16u << 20);
    ~CVerifierPool();
    CVerifierPool(const CVerifierPool&) = delete;
    CVerifierPool& operator=(const CVerifierPool&) = delete;

    // Starts checking an entry of the archive at archivePath; its stored bytes follow in
    // order through Feed, then End. Returns the entry's handle.
    uint32_t Begin(const ZIP_ENTRY_INFO& entry, const std::string* password,
                   const std::string& archivePath);
    // Hands in the next stored bytes (copied); waits while too much is waiting already.
    void Feed(uint32_t handle, const uint8_t* data, size_t size);
    void End(uint32_t handle);

    // Waits until everything handed in is checked. The first damage found (naming its
    // archive), or no error.
    ZIP_ERROR Finish();

private:
    struct TASK;
    struct WORKER;
    void Post(uint32_t handle, TASK task);
    void Work(WORKER& worker);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<WORKER>> m_workers;
    size_t m_nQueued = 0;
    size_t m_nMaxQueued;
    size_t m_nPending = 0; // tasks posted and not done
    uint32_t m_nNextHandle = 0;
    bool m_bStopping = false;
    ZIP_ERROR m_firstError;
};

} // namespace zip
