// The speed of the file being transferred and the time it still needs, from the byte counts
// the worker posts: the bytes of the last few seconds over their time, so that a burst or a
// short stall does not make the numbers jump. Numbers and units only, no words, so that every
// language of the message table reads them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

class CTransferRate {
public:
    // Counts are smoothed over this span and shown once this much of it is known.
    static constexpr uint32_t kSpanMs = 3000;
    static constexpr uint32_t kKnownAfterMs = 1000;

    // A byte count of the file being transferred, at a time of the millisecond clock. A count
    // below the last one or with another total is a new file; a whole file ends the display.
    void Count(int64_t done, int64_t total, uint32_t nowMs);
    // No file is being transferred any more.
    void Forget();

    // "1.25 MB/s  0:42" (the speed, then minutes and seconds left, hours when there are any),
    // or "" when nothing is being transferred or too little is known yet.
    std::string Text(uint32_t nowMs);

private:
    struct SAMPLE {
        uint32_t nMs;
        int64_t nDone;
    };

    std::deque<SAMPLE> m_samples;
    int64_t m_nTotal = 0;
};
