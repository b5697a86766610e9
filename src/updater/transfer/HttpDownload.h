// CHttpDownload: one HTTP GET of one server object into one local file, optionally resumed
// from the length the local file already has.
//
// Lives on the worker's stack for one file: Open, Step until it returns something other
// than TransferResult::More, Close. The partial local file always stays for the next resume.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "updater/transfer/HttpConnection.h"

enum class TransferResult : int {
    Failed = 0,
    Complete = 1, // for Open: ready to transfer
    More = 2,     // a full buffer was copied, more may follow
    Timeout = 3,  // the connection timed out; the caller may retry
};

class CHttpDownload {
public:
    // The longest a step waits for a buffer to fill.
    static constexpr std::chrono::milliseconds kStepTime{100};

    CHttpDownload() = default;
    ~CHttpDownload();
    CHttpDownload(const CHttpDownload&) = delete;
    CHttpDownload& operator=(const CHttpDownload&) = delete;

    // Sends the request (with "Range: bytes=<local length>-" when resuming) and opens the
    // local file. TransferResult::Complete when ready to copy; TransferResult::Failed for a status
    // from 301 to 599 other than 416, a missing Content-Length, or a network or file error (the
    // last two after a box with their text); TransferResult::Timeout silently. A 416 answer means
    // the local file already holds everything; a resume answered with the whole object
    // (200) starts the local file again from zero. After any result but
    // TransferResult::Complete the caller must Close. When the file's missing bytes do not
    // fit its file system (EnsureRoom), the process ends with the system error report
    // for ENOSPC, the local file as it was.
    TransferResult Open(CHttpConnection& connection, const std::string& object,
                        const std::string& localPath, bool resume, uint32_t bufferSize);

    // Copies one buffer, or what arrived within kStepTime on a slow link, so that progress
    // and a stop request are looked at often whatever the buffer size.
    // TransferResult::Complete once the local file has its whole length (nothing is read
    // then), TransferResult::More while more may follow, TransferResult::Timeout, or
    // TransferResult::Failed after a box with the error's text. A body that ends before its
    // announced length is such a failure, not a completion; what arrived stays for the
    // next resume.
    TransferResult Step();

    // The local file's length so far, and the length it has when complete.
    uint64_t GetPosition() const { return m_nPosition; }
    uint64_t GetTotal() const { return m_nTotal; }
    // The status of the server's answer once its headers are in; 0 before.
    long GetStatus() const { return m_nStatus; }

    // Refuses, from the next Open on, a file announced longer than largest: Open fails
    // before the local file is touched, and TooLong tells why.
    void LimitLength(uint64_t largest) { m_nLargest = largest; }
    bool TooLong() const { return m_bTooLong; }

    // Ends the transfer; safe in any state.
    void Close();

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);

    // Lets libcurl work until the wanted state (headers in, or a buffer's worth of body) or,
    // when given, until the time is up. Ends the transfer as timed out when nothing arrives
    // for the idle time meanwhile.
    void PumpUntil(bool (CHttpDownload::*done)() const,
                   std::chrono::milliseconds most = std::chrono::milliseconds::max());
    bool HeadersDone() const { return m_bHeadersDone || m_bFinished; }
    bool BufferFilled() const { return Pending() >= m_nBufferSize || m_bFinished; }
    size_t Pending() const { return m_pending.size() - m_nPendingStart; }

    // A libcurl result (CURLcode) as a transfer result, with a box for a failure.
    TransferResult TransferError(int code);
    TransferResult OpenLocalFile(bool keepContent);
    bool WritePending(size_t count);

    CHttpConnection* m_pConnection = nullptr;
    std::string m_strLocalPath;
    int m_fd = -1;
    uint32_t m_nBufferSize = 0;
    uint64_t m_nPosition = 0;
    uint64_t m_nTotal = 0;
    long m_nStatus = 0;
    uint64_t m_nLargest = UINT64_MAX;
    bool m_bTooLong = false;

    // Body bytes received but not yet written, from m_nPendingStart on.
    std::vector<char> m_pending;
    size_t m_nPendingStart = 0;
    bool m_bPaused = false;
    bool m_bHeadersDone = false;
    bool m_bKeepBody = true;
    bool m_bFinished = false;
    bool m_bArrived = false; // something came in since the idle clock last looked
    // When something last came in: the idle time-out runs across steps.
    std::chrono::steady_clock::time_point m_lastArrival;
    int m_result = 0;         // libcurl's result of the finished transfer (a CURLcode)
    char m_szError[256] = {}; // libcurl's error text
};
