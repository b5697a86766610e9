#include "updater/window/TransferRate.h"

#include <cstdio>

namespace {

// Three significant digits in the largest unit that keeps the number at 1 or more.
std::string SpeedText(double bytesPerSecond) {
    static constexpr const char* kUnits[] = {"B/s", "KB/s", "MB/s", "GB/s"};
    size_t unit = 0;
    // 999.6 KB/s reads as "1.00 MB/s", not "1000 KB/s".
    while (bytesPerSecond >= 999.5 && unit + 1 < std::size(kUnits)) {
        bytesPerSecond /= 1000;
        ++unit;
    }
    const int decimals = unit == 0 || bytesPerSecond >= 99.95 ? 0 : bytesPerSecond >= 9.995 ? 1 : 2;
    char text[32];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, bytesPerSecond, kUnits[unit]);
    return text;
}

std::string DurationText(int64_t seconds) {
    char text[32];
    if (seconds >= 3600)
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

} // namespace

void CTransferRate::Count(int64_t done, int64_t total, uint32_t nowMs) {
    if (!m_samples.empty() && (done < m_samples.back().nDone || total != m_nTotal))
        Forget();
    if (total <= 0 || done >= total)
        return Forget();
    m_nTotal = total;
    m_samples.push_back({nowMs, done});
}

void CTransferRate::Forget() {
    m_samples.clear();
    m_nTotal = 0;
}

std::string CTransferRate::Text(uint32_t nowMs) {
    // The oldest sample kept is the last one at or before the span's start, so that the
    // span is always covered; the clock's wrap-around is harmless in unsigned differences.
    while (m_samples.size() > 1 && nowMs - m_samples[1].nMs >= kSpanMs)
        m_samples.pop_front();
    if (m_samples.empty())
        return "";
    const uint32_t elapsedMs = nowMs - m_samples.front().nMs;
    const int64_t bytes = m_samples.back().nDone - m_samples.front().nDone;
    if (elapsedMs < kKnownAfterMs || bytes <= 0)
        return "";
    const double bytesPerSecond = static_cast<double>(bytes) * 1000.0 / elapsedMs;
    const double secondsLeft =
        static_cast<double>(m_nTotal - m_samples.back().nDone) / bytesPerSecond;
    // Beyond four days the estimate tells nothing.
    if (secondsLeft > 4 * 24 * 3600.0)
        return "";
    return SpeedText(bytesPerSecond) + "  " + DurationText(static_cast<int64_t>(secondsLeft + 0.5));
}
