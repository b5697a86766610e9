/*
 * Holds the worker's single HTTP connection and runs CHttpDownload transfers over it. Open joins
 * the object path to server names and the base directory to local names. RunTransfer steps an
 * opened download to its end, posting progress and checking the stop request after each step, and
 * counts consecutive time-outs across calls. Fetch combines the two without resume and tells
 * absent or oversized files apart from other failures. Connect must succeed first, because Open
 * fails without a connection.
 */
#include "updater/transfer/PatchServer.h"

#include "platform/Clock.h"
#include "updater/state/BaseDirectory.h"

CPatchServer::CPatchServer(CThread& worker, CNotifier& notifier, TRANSFER_PAUSES pauses)
    : m_worker(worker), m_notifier(notifier), m_pauses(pauses) {}

bool CPatchServer::Connect(const std::string& address, const HTTP_TIMEOUTS& timeouts) {
    std::optional<SERVER_ADDRESS> server = ParseServerAddress(address);
    // An unparsable address leaves the existing connection and object path untouched.
    if (!server)
        return false;
    // A failed open leaves the connection null, while the object path is still replaced.
    m_pConnection = CHttpConnection::Open(*server, timeouts);
    m_strObjectPath = server->strObjectPath;
    return m_pConnection != nullptr;
}

void CPatchServer::Disconnect() {
    m_pConnection.reset();
}

TransferResult CPatchServer::RunTransfer(CHttpDownload& download, bool& dataReceived) {
    // The pause comes before the first stop check, so a stop that arrives during it still prevents
    // any step.
    platform::SleepMilliseconds(m_pauses.nBeforeFirstChunkMs);
    if (m_worker.StopRequested()) {
        download.Close();
        return TransferResult::Failed;
    }
    // Data arrived when the local file grew, also when all of it came in one short read.
    const uint64_t start = download.GetPosition();
    TransferResult result;
    for (;;) {
        result = download.Step();
        m_notifier.SetItemProgress(download.GetPosition(), download.GetTotal());
        m_notifier.PostTransferCount(static_cast<int64_t>(download.GetPosition()),
                                     static_cast<int64_t>(download.GetTotal()), 0);
        if (download.GetPosition() > start)
            dataReceived = true;
        if (result != TransferResult::More)
            break;
        // A stop check after every chunk, but no pause: transfers run at line speed.
        if (m_worker.StopRequested()) {
            download.Close();
            return TransferResult::Failed;
        }
    }
    download.Close();
    switch (result) {
    case TransferResult::Complete:
        m_nTransferRetries = 0;
        platform::SleepMilliseconds(m_pauses.nAfterCompleteMs);
        return TransferResult::Complete;
    case TransferResult::Timeout:
        // Like the open counter, five time-outs in a row each return Timeout and the sixth fails.
        // A Failed transfer leaves the count as it is; only Complete resets it.
        if (m_nTransferRetries >= kMaxTransferRetries)
            return TransferResult::Failed;
        ++m_nTransferRetries;
        return TransferResult::Timeout;
    default:
        return TransferResult::Failed;
    }
}

TransferResult CPatchServer::Open(CHttpDownload& download, const std::string& serverName,
                                  const std::string& localName, bool resume) {
    if (!m_pConnection)
        return TransferResult::Failed;
    // Every step copies at most kBufferSize bytes, so stop checks and progress posts come every 64
    // KiB at most.
    return download.Open(*m_pConnection, m_strObjectPath + serverName, BaseDirectory() + localName,
                         resume, kBufferSize);
}

bool CPatchServer::FetchFile(const std::string& serverName, const std::string& localName) {
    return Fetch(serverName, localName) == FetchResult::Arrived;
}

CPatchServer::FetchResult CPatchServer::Fetch(const std::string& serverName,
                                              const std::string& localName, uint64_t largest) {
    m_notifier.SetItemProgress(0, 0);
    CHttpDownload download;
    download.LimitLength(largest);
    // Resume is false here, so no Range header is sent.
    if (Open(download, serverName, localName, false) != TransferResult::Complete) {
        download.Close();
        // The status stays 0 when no headers arrived, so a network failure maps to Failed. The
        // too-long check comes first because that refusal happens after the headers.
        const long status = download.GetStatus();
        if (download.TooLong())
            return FetchResult::TooLong;
        return status == 404 || status == 410 ? FetchResult::Absent : FetchResult::Failed;
    }
    bool dataReceived = false;
    // A time-out from RunTransfer counts as Failed here, with no retry.
    return RunTransfer(download, dataReceived) == TransferResult::Complete ? FetchResult::Arrived
                                                                           : FetchResult::Failed;
}
