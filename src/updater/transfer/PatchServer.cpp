#include "updater/transfer/PatchServer.h"

#include "platform/Clock.h"
#include "updater/state/BaseDirectory.h"

CPatchServer::CPatchServer(CThread& worker, CNotifier& notifier, TRANSFER_PAUSES pauses)
    : m_worker(worker), m_notifier(notifier), m_pauses(pauses) {}

bool CPatchServer::Connect(const std::string& address, const HTTP_TIMEOUTS& timeouts) {
    std::optional<SERVER_ADDRESS> server = ParseServerAddress(address);
    if (!server)
        return false;
    m_pConnection = CHttpConnection::Open(*server, timeouts);
    m_strObjectPath = server->strObjectPath;
    return m_pConnection != nullptr;
}

void CPatchServer::Disconnect() {
    m_pConnection.reset();
}

int CPatchServer::RunTransfer(CHttpDownload& download, bool& dataReceived) {
    platform::SleepMilliseconds(m_pauses.nBeforeFirstChunkMs);
    if (m_worker.StopRequested()) {
        download.Close();
        return TRANSFER_FAILED;
    }
    // Data arrived when the local file grew, also when all of it came in one short read.
    const uint64_t start = download.GetPosition();
    int result;
    for (;;) {
        result = download.Step();
        m_notifier.SetItemProgress(download.GetPosition(), download.GetTotal());
        m_notifier.PostTransferCount(static_cast<int64_t>(download.GetPosition()),
                                     static_cast<int64_t>(download.GetTotal()), 0);
        if (download.GetPosition() > start)
            dataReceived = true;
        if (result != TRANSFER_MORE)
            break;
        // A stop check after every chunk, but no pause: transfers run at line speed.
        if (m_worker.StopRequested()) {
            download.Close();
            return TRANSFER_FAILED;
        }
    }
    download.Close();
    switch (result) {
    case TRANSFER_COMPLETE:
        m_nTransferRetries = 0;
        platform::SleepMilliseconds(m_pauses.nAfterCompleteMs);
        return TRANSFER_COMPLETE;
    case TRANSFER_TIMEOUT:
        if (m_nTransferRetries >= kMaxTransferRetries)
            return TRANSFER_FAILED;
        ++m_nTransferRetries;
        return TRANSFER_TIMEOUT;
    default:
        return TRANSFER_FAILED;
    }
}

int CPatchServer::Open(CHttpDownload& download, const std::string& serverName,
                       const std::string& localName, bool resume) {
    if (!m_pConnection)
        return TRANSFER_FAILED;
    return download.Open(*m_pConnection, m_strObjectPath + serverName, BaseDirectory() + localName,
                         resume, kBufferSize);
}

bool CPatchServer::FetchFile(const std::string& serverName, const std::string& localName) {
    m_notifier.SetItemProgress(0, 0);
    CHttpDownload download;
    if (Open(download, serverName, localName, false) != TRANSFER_COMPLETE) {
        download.Close();
        return false;
    }
    bool dataReceived = false;
    return RunTransfer(download, dataReceived) == TRANSFER_COMPLETE;
}
