// Time as the worker sees it.
#pragma once

#include <cstdint>

namespace platform {

// A millisecond clock that wraps around at 2^32, like the system's multimedia timer.
uint32_t MillisecondClock();

// Sleeps the calling thread; 0 only yields the processor.
void SleepMilliseconds(uint32_t milliseconds);

} // namespace platform
