// Downloads one large file from nginx on loopback with the updater's transfer and with curl,
// in the same run, and prints both speeds and their ratio (goal: at least 0.9).
//
//   build/bin/bench_download [MiB]     (default 512)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "BenchPackages.h"
#include "support/NginxServer.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestWorker.h"
#include "updater/transfer/PatchServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Fills one 1 MiB block with 64-bit values from a fixed seed, so the file is the same in every
// run, then writes that block again and again; the last write is cut to what remains, e.g. 2.5 MiB
// gives writes of 1, 1 and 0.5 MiB.
void WriteFile(const std::string& path, uint64_t size) {
    std::string block(1 << 20, '\0');
    std::mt19937_64 random(42);
    for (size_t i = 0; i < block.size(); i += 8) {
        uint64_t value = random();
        std::copy_n(reinterpret_cast<const char*>(&value), 8, block.data() + i);
    }
    std::ofstream out(path, std::ios::binary);
    for (uint64_t written = 0; written < size; written += block.size())
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min<uint64_t>(block.size(), size - written)));
}

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// The time covers starting the curl process as well as the download itself; any nonzero exit ends
// the benchmark.
double CurlSeconds(const std::string& url, const std::string& output) {
    auto start = Clock::now();
    testsupport::RUN_RESULT run =
        testsupport::RunProgram("/usr/bin/curl", {"-s", "-o", output, url});
    if (run.nExitCode != 0) {
        std::fprintf(stderr, "curl failed: %s\n", run.strStderr.c_str());
        std::exit(1);
    }
    return Seconds(Clock::now() - start);
}

double UpdaterSeconds(const std::string& address, const std::string& output) {
    CNotificationQueue queue;
    CNotifier notifier(queue);
    testsupport::CTestWorker worker;
    // Both pauses are zero so that no fixed wait enters the measured time.
    CPatchServer server(worker, notifier, TRANSFER_PAUSES{0, 0});
    if (!server.Connect(address))
        std::exit(1);
    // The window's side: takes the posts as they come.
    std::atomic<bool> done{false};
    // Drains the queue as a window would, calling WaitForPost with 10 each round so that it sees
    // done soon after the transfer ends.
    std::thread window([&] {
        while (!done) {
            queue.WaitForPost(10);
            queue.TakeAll();
        }
    });
    // Timing starts after Connect, so it covers opening the download and the transfer but not
    // connecting to the server.
    auto start = Clock::now();
    CHttpDownload download;
    bool received = false;
    TransferResult result = download.Open(*server.Connection(), server.ObjectPath() + "big.zip",
                                          output, false, CPatchServer::kBufferSize);
    // RunTransfer runs only when Open reports Complete; otherwise Open's result is the one checked
    // below.
    if (result == TransferResult::Complete)
        result = server.RunTransfer(download, received);
    double seconds = Seconds(Clock::now() - start);
    // done is set only after the end time is taken, so stopping the window thread stays out of the
    // measurement.
    done = true;
    window.join();
    if (result != TransferResult::Complete) {
        std::fprintf(stderr, "transfer failed: %d\n", static_cast<int>(result));
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    // Size in MiB, 512 by default: 512 << 20 is 536,870,912 bytes.
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
    const uint64_t size = mib << 20;
    testsupport::TempDir root;
    testsupport::TempDir out;
    WriteFile(root.Path() + "big.zip", size);
    testsupport::CNginxServer nginx(root.Path());

    // Both minimums start at 1e9 s, which any real round beats.
    double curl = 1e9, ours = 1e9;
    // curl and the updater alternate within each round, and the fastest of the three rounds counts
    // for each.
    for (int round = 0; round < 3; ++round) {
        curl = std::min(curl, CurlSeconds(nginx.Address("/big.zip"), out.Path() + "curl.out"));
        ours = std::min(ours, UpdaterSeconds(nginx.Address("/"), out.Path() + "ours.out"));
    }
    // Speeds are in decimal MB of 1e6 bytes, although the size is given in MiB.
    const double megabytes = static_cast<double>(size) / 1e6;
    std::printf("download of %llu MiB from nginx on loopback, best of 3\n",
                static_cast<unsigned long long>(mib));
    std::printf("  curl     %8.1f MB/s\n", megabytes / curl);
    std::printf("  updater  %8.1f MB/s\n", megabytes / ours);
    // curl / ours equals the updater's speed divided by curl's, so a value above 1 means the
    // updater was faster.
    std::printf("  ratio    %8.2f (goal: at least 0.90)\n", curl / ours);
    PrintPeakMemory("");
    return 0;
}
