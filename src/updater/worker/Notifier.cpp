#include "updater/worker/Notifier.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/MessageBox.h"
#include "platform/Process.h"

namespace {

// The repeat-suppression records: written by the worker's posts, in practice one thread at
// a time; the lock only keeps a window-thread post from tearing the status text.
struct SUPPRESSION {
    std::mutex lock;
    int32_t nLastItemPercent = -1;
    int64_t nLastTransferDone = -1;
    int32_t nLastOverallPercent = -1;
    std::string strLastStatus;
};

SUPPRESSION& Records() {
    static SUPPRESSION records;
    return records;
}

} // namespace

void CNotifier::PostItemProgress(int32_t percent) {
    {
        std::lock_guard lock(Records().lock);
        if (percent == Records().nLastItemPercent)
            return;
        Records().nLastItemPercent = percent;
    }
    m_queue.Post({WM_ITEM_PROGRESS, percent, 0, {}});
}

void CNotifier::PostTransferCount(int64_t done, int64_t total, int kind) {
    {
        std::lock_guard lock(Records().lock);
        if (done == Records().nLastTransferDone)
            return;
        Records().nLastTransferDone = done;
    }
    if (kind == 0)
        m_queue.Post({WM_BYTE_COUNT, done, total, {}});
    else if (kind == 1)
        m_queue.Post({WM_ITEM_COUNT, done, total, {}});
}

void CNotifier::PostOverallProgress(int32_t percent) {
    {
        std::lock_guard lock(Records().lock);
        if (percent == Records().nLastOverallPercent)
            return;
        Records().nLastOverallPercent = percent;
    }
    m_queue.Post({WM_OVERALL_PROGRESS, percent, 0, {}});
}

void CNotifier::PostStatusText(const std::string& text) {
    {
        std::lock_guard lock(Records().lock);
        if (text == Records().strLastStatus)
            return;
        Records().strLastStatus = text;
    }
    m_queue.Post({WM_STATUS_TEXT, 0, 0, text});
}

void CNotifier::PostButtonText(const std::string& text) {
    m_queue.Post({WM_BUTTON_TEXT, 0, 0, text});
}

void CNotifier::PostVersion(float version) {
    char text[64];
    std::snprintf(text, sizeof text, "ver %.1f", static_cast<double>(version));
    m_queue.Post({WM_VERSION, 0, 0, text});
}

void CNotifier::PostRevision(int32_t revision) {
    m_queue.Post({WM_REVISION, 0, 0, "rev " + std::to_string(revision)});
}

void CNotifier::PostDirect(uint32_t message, int64_t wParam, int64_t lParam) {
    m_queue.Post({message, wParam, lParam, {}});
}

void CNotifier::SetStatus(const std::string& primary, const std::string& detail) {
    PostStatusText(detail.empty() ? primary : primary + " '" + detail + "'");
}

void CNotifier::SetItemProgress(uint64_t done, uint64_t total) {
    if (done == 0 || total == 0) {
        PostItemProgress(0);
        return;
    }
    PostItemProgress(static_cast<int32_t>(done * 100 / total));
}

void ReportSystemError(const std::string& where) {
    const int error = errno;
    const std::string text =
        where + " failed with error " + std::to_string(error) + ": " + std::strerror(error);
    platform::ShowMessageBox("Error", text, platform::BoxIcon::Error);
    platform::EndProcess(error);
}
