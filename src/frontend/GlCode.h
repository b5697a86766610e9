// The software GL stack (Mesa's drivers and the LLVM they link) that WebKit loads into each of
// its processes to start EGL. Drawing in software, a process never runs that code again after
// its start, yet it holds some 17 MiB of it.
#pragma once

namespace frontend {

// How long after a page's or the window's start its first frames are surely drawn.
constexpr unsigned kAfterFirstFramesSeconds = 2;

// Lets go of this process's pages of that code (they come back from the files if ever run).
void ReleaseGlCode();

} // namespace frontend
