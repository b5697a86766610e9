// A stand-in for an old player's library: its registration entry point leaves a mark in
// the file named by VELTRANE_TEST_MARKER, so a test can tell that it was called.
#include <cstdio>
#include <cstdlib>

extern "C" long DllRegisterServer() {
    if (const char* marker = std::getenv("VELTRANE_TEST_MARKER"))
        if (std::FILE* file = std::fopen(marker, "w")) {
            std::fputs("registered", file);
            std::fclose(file);
        }
    return 0;
}
