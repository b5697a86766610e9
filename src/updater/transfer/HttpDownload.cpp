/*
 * Downloads one object from the patch server into a local file in bounded steps, resuming from the
 * file's length when asked. Open attaches the connection's easy handle to its multi handle, pumps
 * until the response headers are in, works out the total length and opens the file. Each Step then
 * pumps until a buffer's worth has arrived and writes it. OnHeader and OnBody are libcurl
 * callbacks that only set flags and fill m_pending, and OnBody pauses the transfer when the buffer
 * is full. PumpUntil resumes the transfer and enforces the idle time-out. Close, also run by the
 * destructor, detaches the handle so the connection can serve the next download.
 */
#include "updater/transfer/HttpDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "platform/FileDescriptor.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "updater/transfer/CurlHandles.h"
#include "updater/worker/DiskRoom.h"

namespace {

// The length of a local file; 0 when it does not exist.
uint64_t LocalLength(const std::string& path) {
    // Any stat failure gives 0, not only a missing file.
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

bool IsTimeout(CURLcode code) {
    // Both libcurl's own time-out and the idle time-out set in PumpUntil use this code.
    return code == CURLE_OPERATION_TIMEDOUT;
}

} // namespace

CHttpDownload::~CHttpDownload() {
    Close();
}

size_t CHttpDownload::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* download = static_cast<CHttpDownload*>(self);
    const size_t length = size * count;
    // Any header line counts as activity for the idle time-out.
    download->m_bArrived = true;
    // The blank line that ends a header block; an interim (1xx) block is followed by another.
    if (length <= 2 && (length == 0 || data[0] == '\r' || data[0] == '\n')) {
        // The status is read only at the blank line, when libcurl holds the status of the block
        // that just ended.
        long status = 0;
        curl_easy_getinfo(download->m_pConnection->Handles().easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200)
            download->m_bHeadersDone = true;
    }
    // Returning the full length tells libcurl the header was consumed; any other value would abort
    // the transfer.
    return length;
}

size_t CHttpDownload::OnBody(char* data, size_t size, size_t count, void* self) {
    auto* download = static_cast<CHttpDownload*>(self);
    const size_t length = size * count;
    download->m_bArrived = true;
    // After a 416, the body is consumed and dropped.
    if (!download->m_bKeepBody)
        return length;
    // Hold a buffer's worth at most: libcurl keeps the rest until asked again.
    if (download->Pending() >= download->m_nBufferSize) {
        download->m_bPaused = true;
        // libcurl delivers the same chunk again once PumpUntil unpauses the transfer.
        return CURL_WRITEFUNC_PAUSE;
    }
    // What was written goes first, so the bytes held never grow past one buffer and one
    // of libcurl's chunks.
    std::vector<char>& pending = download->m_pending;
    // Drops the prefix already written to the file before appending the new chunk.
    pending.erase(pending.begin(),
                  pending.begin() + static_cast<std::ptrdiff_t>(download->m_nPendingStart));
    download->m_nPendingStart = 0;
    download->m_pending.insert(download->m_pending.end(), data, data + length);
    return length;
}

// Drives the multi handle until done holds, until most has passed, or until the transfer ends;
// each wait inside lasts at most 100 ms.
void CHttpDownload::PumpUntil(bool (CHttpDownload::*done)() const, std::chrono::milliseconds most) {
    CURLM* multi = m_pConnection->Handles().multi;
    const auto idle = std::chrono::milliseconds(m_pConnection->Timeouts().nIdleMs);
    const auto start = std::chrono::steady_clock::now();
    while (!(this->*done)()) {
        const auto now = std::chrono::steady_clock::now();
        const auto left = most - std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
        if (left <= std::chrono::milliseconds(0))
            break;
        // The callbacks set m_bArrived, and seeing it moves the idle clock, so the time-out counts
        // from the last pass that saw data.
        if (m_bArrived) {
            m_bArrived = false;
            m_lastArrival = now;
        } else if (now - m_lastArrival >= idle) {
            // An idle time-out ends the transfer as if libcurl had timed out, so Open and Step
            // report it as Timeout.
            m_bFinished = true;
            m_result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        if (m_bPaused) {
            m_bPaused = false;
            // Unpausing can run OnBody at once with the held data, so done may already hold.
            curl_easy_pause(m_pConnection->Handles().easy, CURLPAUSE_CONT);
            if ((this->*done)())
                break;
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        // Drains every queued message; a CURLMSG_DONE carries the transfer's final result.
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                m_bFinished = true;
                m_result = message->data.result;
            }
        }
        // When paused, the next pass unpauses without waiting. Otherwise this waits for socket
        // activity for at most 100 ms or the time left, whichever is shorter.
        if (!(this->*done)() && !m_bPaused)
            curl_multi_poll(multi, nullptr, 0,
                            static_cast<int>(std::min<int64_t>(100, left.count())), nullptr);
    }
}

// A time-out returns without a message box. Any other error shows libcurl's text, followed by the
// detail in m_szError when libcurl gave one.
TransferResult CHttpDownload::TransferError(int result) {
    const auto code = static_cast<CURLcode>(result);
    if (IsTimeout(code))
        return TransferResult::Timeout;
    std::string text = curl_easy_strerror(code);
    if (m_szError[0])
        text += ": " + std::string(m_szError);
    platform::ShowMessageBox(platform::ApplicationName(), text, platform::BoxIcon::Error);
    return TransferResult::Failed;
}

TransferResult CHttpDownload::Open(CHttpConnection& connection, const std::string& object,
                                   const std::string& localPath, bool resume, uint32_t bufferSize) {
    // Detaches any earlier transfer, since the easy handle may be in the multi handle only once.
    Close();
    m_nStatus = 0;
    m_bTooLong = false;
    m_pConnection = &connection;
    m_strLocalPath = localPath;
    // A size of 0 becomes 1, so that OnBody's full check still pauses the transfer.
    m_nBufferSize = bufferSize > 0 ? bufferSize : 1;
    uint64_t length = resume ? LocalLength(localPath) : 0;

    CURL* easy = connection.Handles().easy;
    const std::string url = connection.UrlOf(object);
    // Example: a local file of 1000 bytes gives "1000-", which asks for everything from byte 1000
    // on.
    const std::string range = std::to_string(length) + "-";
    // The header sizes the buffer without libcurl's header.
    static_assert(CURL_ERROR_SIZE <= sizeof m_szError);
    m_szError[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    // The easy handle is shared across downloads, so passing nullptr clears a range left from an
    // earlier request.
    curl_easy_setopt(easy, CURLOPT_RANGE, resume ? range.c_str() : nullptr);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CHttpDownload::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CHttpDownload::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_szError);
    if (curl_multi_add_handle(connection.Handles().multi, easy) != CURLM_OK)
        return TransferResult::Failed;

    m_lastArrival = std::chrono::steady_clock::now();
    // Returns once HeadersDone holds, or on failure or time-out; in the last two cases m_result
    // holds the cause.
    PumpUntil(&CHttpDownload::HeadersDone);
    if (!m_bHeadersDone)
        return TransferError(m_result);

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    m_nStatus = status;
    bool keepContent = resume;
    // With 416, the local length is taken as the whole object. Total equals position, so the first
    // Step returns Complete.
    if (status == 416) {
        m_bKeepBody = false;
        m_nTotal = length;
    } else if (status >= 301 && status <= 599) {
        return TransferResult::Failed;
    } else {
        curl_off_t contentLength = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &contentLength);
        // A response without a known length, such as a chunked one, cannot be sized and fails.
        if (contentLength < 0)
            return TransferResult::Failed;
        // A server that ignored the range sends the whole object: start from zero rather
        // than append it after the bytes already here.
        if (resume && status != 206) {
            keepContent = false;
            length = 0;
        }
        // Example: 1000 bytes on disk and a 206 with Content-Length 4000 give a total of 5000. A
        // 200 with 5000 gives length 0, the same total, and a truncated file.
        m_nTotal = length + static_cast<uint64_t>(contentLength);
    }
    m_nPosition = length;
    // m_bTooLong lets the caller tell this limit apart from other failures.
    if (m_nTotal > m_nLargest) {
        m_bTooLong = true;
        return TransferResult::Failed;
    }
    return OpenLocalFile(keepContent);
}

// Passes EnsureRoom the bytes still to come and, when the file will be truncated, its present
// length. It then opens the file to append or to truncate, matching keepContent.
TransferResult CHttpDownload::OpenLocalFile(bool keepContent) {
    // The partial file stays for a later start with room.
    EnsureRoom(std::filesystem::path(m_strLocalPath).parent_path().string(), m_nTotal - m_nPosition,
               "download of " + m_strLocalPath, keepContent ? 0 : LocalLength(m_strLocalPath));
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (keepContent ? O_APPEND : O_TRUNC);
    m_fd = open(m_strLocalPath.c_str(), flags, 0644);
    if (m_fd < 0) {
        platform::ShowFileErrorBox(m_strLocalPath, errno);
        return TransferResult::Failed;
    }
    // Complete here only means the file is open; the body comes through Step.
    return TransferResult::Complete;
}

// Writes count bytes from the unwritten part of m_pending. Only a full write advances both
// offsets; a failure shows the system's file error box.
bool CHttpDownload::WritePending(size_t count) {
    if (!platform::WriteAll(m_fd, {m_pending.data() + m_nPendingStart, count})) {
        platform::ShowFileErrorBox(m_strLocalPath, errno);
        return false;
    }
    m_nPendingStart += count;
    m_nPosition += count;
    return true;
}

TransferResult CHttpDownload::Step() {
    // Also covers a 416 or an empty object, where nothing needs pumping.
    if (m_nPosition == m_nTotal)
        return TransferResult::Complete;
    if (!m_pConnection || m_fd < 0)
        return TransferResult::Failed;
    PumpUntil(&CHttpDownload::BufferFilled, kStepTime);
    // At most one buffer goes to disk per step; the rest waits in m_pending for the next step.
    const size_t count = std::min<size_t>(Pending(), m_nBufferSize);
    // What arrived is kept even when the transfer then failed: the next resume goes on
    // from there.
    if (count > 0 && !WritePending(count))
        return TransferResult::Failed;
    // Returns More until libcurl has finished and every held byte is written.
    if (!m_bFinished || Pending() > 0)
        return TransferResult::More;
    if (m_result != CURLE_OK)
        return TransferError(m_result);
    return TransferResult::Complete;
}

void CHttpDownload::Close() {
    if (m_pConnection) {
        // Removing the easy handle lets the next Open add it again to the same multi handle.
        curl_multi_remove_handle(m_pConnection->Handles().multi, m_pConnection->Handles().easy);
        m_pConnection = nullptr;
    }
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_pending.clear();
    // Asks to release the buffer's memory between downloads.
    m_pending.shrink_to_fit();
    m_nPendingStart = 0;
    m_bPaused = m_bHeadersDone = m_bFinished = false;
    m_bKeepBody = true;
    m_result = CURLE_OK;
    // m_nStatus and m_bTooLong are left as they are, so they still explain a failed Open; Open
    // resets them itself.
    m_nPosition = m_nTotal = 0;
}
