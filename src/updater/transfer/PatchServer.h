// CPatchServer: the worker's link to the patch server, and the transfers it runs over it.
//
// Owned by the worker for the length of an update; every call runs on the worker thread and
// honours the worker's stop request between chunks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "updater/transfer/HttpConnection.h"
#include "updater/transfer/HttpDownload.h"
#include "updater/worker/Notifier.h"
#include "updater/worker/Thread.h"

// The pauses the design makes between transfers. The program keeps these values; tests
// shorten them.
struct TRANSFER_PAUSES {
    uint32_t nBeforeFirstChunkMs = 2;
    uint32_t nAfterCompleteMs = 100;
};

class CPatchServer {
public:
    // Consecutive transfer time-outs after which the next one fails the transfer.
    static constexpr int kMaxTransferRetries = 5;
    // The copy buffer of every transfer: a stop check and a progress post after each. 64 KiB
    // keeps a download at line speed where 8 KiB writes fall behind the network.
    static constexpr uint32_t kBufferSize = 65536;

    CPatchServer(CThread& worker, CNotifier& notifier, TRANSFER_PAUSES pauses = {});

    // Opens the connection to the server of the address; its path becomes the object path
    // every server name is appended to. False when no connection can be had.
    bool Connect(const std::string& address, const HTTP_TIMEOUTS& timeouts = {});
    void Disconnect();
    CHttpConnection* Connection() const { return m_pConnection.get(); }
    const std::string& ObjectPath() const { return m_strObjectPath; }

    // Opens a transfer of a server file (relative to the object path) into the base
    // directory (Open's results).
    TransferResult Open(CHttpDownload& download, const std::string& serverName,
                        const std::string& localName, bool resume);

    // Pumps an opened transfer to its end, posting progress after every chunk and setting
    // dataReceived once any byte has arrived. TransferResult::Complete, TransferResult::Timeout
    // while fewer than six time-outs came in a row, else TransferResult::Failed (also on a stop
    // request). Closes the transfer in every case.
    TransferResult RunTransfer(CHttpDownload& download, bool& dataReceived);

    // Fetches a server file (relative to the object path) into the base directory without
    // resume; true when it arrived whole. A time-out is a failure here.
    bool FetchFile(const std::string& serverName, const std::string& localName);

    enum class FetchResult { Arrived, Absent, TooLong, Failed };
    // The same, telling a server that answers it has no such file (404, 410), or announces
    // more than largest bytes (the local file is then not touched), from a failure.
    FetchResult Fetch(const std::string& serverName, const std::string& localName,
                      uint64_t largest = UINT64_MAX);

    // Consecutive time-outs so far; a completed transfer resets it.
    int m_nTransferRetries = 0;

private:
    CThread& m_worker;
    CNotifier& m_notifier;
    TRANSFER_PAUSES m_pauses;
    std::unique_ptr<CHttpConnection> m_pConnection;
    std::string m_strObjectPath;
};
