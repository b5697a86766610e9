// Transfers against a misbehaving test server and against a real nginx.
#include "updater/transfer/PatchServer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "platform/Process.h"
#include "support/FaultyHttpServer.h"
#include "support/InstalledBase.h"
#include "support/NginxServer.h"
#include "support/RandomBytes.h"
#include "support/RecordingBox.h"
#include "support/SmallFileSystem.h"
#include "support/TestWorker.h"

namespace {

using testsupport::Fault;

// A worker's view of one server: the patch server link, its notifications and its boxes.
class TransferTest : public testsupport::InstalledBase {
protected:
    // An ASSERT inside a helper only returns from the helper, so a failed connect does not by
    // itself stop the calling test.
    void Connect(const std::string& address, HTTP_TIMEOUTS timeouts = {2000, 1000}) {
        ASSERT_TRUE(m_server.Connect(address, timeouts));
    }

    // Opens and runs one transfer of the object into the local file: what the run came to,
    // or "not opened: <what Open said>".
    std::string Download(const std::string& object, const std::string& local, bool resume,
                         bool* dataReceived = nullptr) {
        CHttpDownload download;
        // The object path is relative to the connected address, while the local path lies inside
        // the fixture's folder. With resume set, an existing local file is continued.
        const TransferResult opened =
            download.Open(*m_server.Connection(), m_server.ObjectPath() + object,
                          m_dir.Path() + local, resume, CPatchServer::kBufferSize);
        // Open reports Complete when the transfer is ready to run. Anything else is closed at once
        // and prefixed, so tests can tell open failures from run failures.
        if (opened != TransferResult::Complete) {
            download.Close();
            return "not opened: " + Name(opened);
        }
        bool received = false;
        // received turns true only when body bytes arrived, which separates a fresh transfer from
        // a 416 on a file that is already whole.
        const TransferResult result = m_server.RunTransfer(download, received);
        if (dataReceived)
            *dataReceived = received;
        return Name(result);
    }

    static std::string Name(TransferResult result) {
        switch (result) {
        case TransferResult::Failed:
            return "Failed";
        case TransferResult::Complete:
            return "Complete";
        case TransferResult::More:
            return "More";
        case TransferResult::Timeout:
            return "Timeout";
        }
        // Reached only for a value outside the four cases, so the function never ends without a
        // return.
        return "?";
    }

    // The last byte count posted, as "done/total".
    std::string LastByteCount() {
        std::string last;
        // Only WM_BYTE_COUNT notifications count, and the last one wins; an empty result means
        // none was posted.
        for (const NOTIFICATION& n : m_queue.TakeAll())
            if (n.nMessage == WM_BYTE_COUNT)
                last = std::to_string(n.nValue) + "/" + std::to_string(n.nTotal);
        return last;
    }

    testsupport::CRecordingBoxes m_boxes;
    CNotificationQueue m_queue;
    // m_notifier follows m_queue, and m_server follows the worker and the notifier, so each member
    // is built after what it refers to.
    CNotifier m_notifier{m_queue};
    testsupport::CTestWorker m_worker;
    CPatchServer m_server{m_worker, m_notifier, TRANSFER_PAUSES{0, 0}};
};

class FaultyServerTransfer : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        // The content is served before connecting, and the connection targets /patch/, so object
        // names are relative to it.
        m_http.Serve("/patch/1234.zip", m_content);
        Connect(m_http.Address("/patch/"));
    }
    const std::string m_content = testsupport::RandomBytes(100000, 1);
    testsupport::CFaultyHttpServer m_http{1500};
};

TEST_F(FaultyServerTransfer, FreshDownload) {
    bool received = false;
    EXPECT_EQ(Download("1234.zip", "1234.zip", false, &received), "Complete");
    EXPECT_TRUE(received);
    EXPECT_EQ(m_dir.Read("1234.zip"), m_content);
    EXPECT_EQ(LastByteCount(), "100000/100000");
    ASSERT_EQ(m_http.Requests().size(), 1u);
    EXPECT_EQ(m_http.Requests()[0].strPath, "/patch/1234.zip");
    // A fresh download sends no Range header and gives the application's name as its user agent.
    EXPECT_EQ(m_http.Requests()[0].strRange, "");
    EXPECT_EQ(m_http.Requests()[0].strUserAgent, platform::ApplicationName());
    EXPECT_TRUE(m_boxes.Shown().empty());
}

TEST_F(FaultyServerTransfer, ResumeCases) {
    const struct {
        const char* label;
        std::optional<size_t> localBytes; // nullopt: no local file
        Fault fault;
        const char* range;
        bool received;
    } cases[] = {
        {"partial file resumes", 30000, Fault::None, "bytes=30000-", true},
        {"missing file resumes from 0", std::nullopt, Fault::None, "bytes=0-", true},
        {"complete file: 416, nothing read", 100000, Fault::None, "bytes=100000-", false},
        {"range ignored: the file starts again", 30000, Fault::IgnoreRange, "bytes=30000-", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(m_dir.Path() + "1234.zip");
        if (c.localBytes)
            m_dir.Write("1234.zip", m_content.substr(0, *c.localBytes));
        m_http.SetFault("/patch/1234.zip", c.fault);
        m_queue.Records().nLastTransferDone = -1; // a new transfer count, as for a new queue
        size_t before = m_http.Requests().size();
        // received starts opposite to the expected value, so the check proves that Download set
        // it.
        bool received = !c.received;
        EXPECT_EQ(Download("1234.zip", "1234.zip", true, &received), "Complete");
        EXPECT_EQ(received, c.received);
        EXPECT_EQ(m_dir.Read("1234.zip"), m_content);
        EXPECT_EQ(LastByteCount(), "100000/100000");
        ASSERT_EQ(m_http.Requests().size(), before + 1);
        // For example, 30000 local bytes produce "bytes=30000-", and the 70000 that arrive
        // complete the 100000. When the range is ignored, the full body replaces the partial file
        // instead.
        EXPECT_EQ(m_http.Requests().back().strRange, c.range);
    }
}

TEST_F(FaultyServerTransfer, AnswersThatFailWithoutABox) {
    // A missing Content-Length, a 404 and a 500 all fail at Open without a box.
    for (Fault fault : {Fault::NoContentLength, Fault::NotFound, Fault::ServerError}) {
        SCOPED_TRACE(static_cast<int>(fault));
        m_http.SetFault("/patch/1234.zip", fault);
        EXPECT_EQ(Download("1234.zip", "1234.zip", false), "not opened: Failed");
    }
    EXPECT_TRUE(m_boxes.Shown().empty());
}

TEST_F(FaultyServerTransfer, NetworkErrorsFailWithTheirText) {
    // A connection reset also fails at Open, but shows exactly one box with text.
    m_http.SetFault("/patch/1234.zip", Fault::Reset);
    EXPECT_EQ(Download("1234.zip", "1234.zip", false), "not opened: Failed");
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_NE(m_boxes.Texts()[0], "");

    // This second link points at a loopback port with nothing listening. Searching for "onnect"
    // matches both "Connect" and "connect" in the box text.
    CPatchServer closed(m_worker, m_notifier, TRANSFER_PAUSES{0, 0});
    ASSERT_TRUE(closed.Connect(
        "http://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/"));
    EXPECT_FALSE(closed.FetchFile("revisions_v2.txt", "revisions_v2.txt"));
    ASSERT_EQ(m_boxes.Shown().size(), 2u);
    EXPECT_NE(m_boxes.Texts()[1].find("onnect"), std::string::npos) << m_boxes.Texts()[1];
}

TEST_F(FaultyServerTransfer, ABodyCutShortIsResumedLater) {
    // The server stops after 50000 bytes. The run fails but keeps them, and the next resumed run
    // asks from byte 50000.
    m_http.SetFault("/patch/1234.zip", Fault::CutShort);
    EXPECT_EQ(Download("1234.zip", "1234.zip", true), "Failed");
    EXPECT_EQ(m_dir.Read("1234.zip"), m_content.substr(0, 50000));
    m_http.SetFault("/patch/1234.zip", Fault::None);
    EXPECT_EQ(Download("1234.zip", "1234.zip", true), "Complete");
    EXPECT_EQ(m_dir.Read("1234.zip"), m_content);
    EXPECT_EQ(m_http.Requests().back().strRange, "bytes=50000-");
}

TEST_F(FaultyServerTransfer, TimeOutsAreRetriedFiveTimes) {
    // No answer at all: Open itself times out, silently.
    m_http.SetFault("/patch/1234.zip", Fault::StallHeaders);
    EXPECT_EQ(Download("1234.zip", "1234.zip", true), "not opened: Timeout");

    // Silence in the middle of the body: a retry result, counted.
    m_http.SetFault("/patch/1234.zip", Fault::StallBody);
    EXPECT_EQ(Download("1234.zip", "1234.zip", true), "Timeout");
    EXPECT_EQ(m_server.m_nTransferRetries, 1);
    // The 50000 bytes received before the stall stay in the file.
    EXPECT_EQ(m_dir.Read("1234.zip"), m_content.substr(0, 50000));

    // The sixth in a row fails.
    m_server.m_nTransferRetries = 5;
    // Setting the count to 5 makes this stall the sixth; it fails, and the count stays at 5
    // instead of reaching 6.
    EXPECT_EQ(Download("1234.zip", "1234.zip", false), "Failed");
    EXPECT_EQ(m_server.m_nTransferRetries, 5);

    // A completed transfer resets the count.
    m_http.SetFault("/patch/1234.zip", Fault::None);
    EXPECT_EQ(Download("1234.zip", "1234.zip", true), "Complete");
    EXPECT_EQ(m_server.m_nTransferRetries, 0);
    EXPECT_TRUE(m_boxes.Shown().empty());
}

// A slow link (8 KB/s, far less than a buffer a second): progress still moves every step of
// at most 100 ms, and a stop request ends the transfer within a second, keeping what came.
TEST_F(FaultyServerTransfer, ASlowLinkShowsProgressAndStopsAtOnce) {
    m_http.Serve("/patch/slow.zip", m_content, Fault::Throttled);
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> posts;
    std::mutex lock;
    // The wake-up callback records when each post arrives. The mutex guards the vector against the
    // read after the transfer.
    m_queue.SetWakeUp([&] {
        std::lock_guard guard(lock);
        posts.push_back(Clock::now());
    });
    Clock::time_point stopped;
    // After 1.5 s a second thread notes the time and sets the stop flag, so the test can measure
    // how soon the transfer notices.
    std::thread cancel([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        stopped = Clock::now();
        m_worker.m_bStop = true;
    });
    EXPECT_EQ(Download("slow.zip", "slow.zip", false), "Failed");
    const Clock::time_point ended = Clock::now();
    cancel.join();
    // Clearing the flag leaves the fixture's worker usable for later steps.
    m_worker.m_bStop = false;
    EXPECT_LT(ended - stopped, std::chrono::seconds(1));
    std::lock_guard guard(lock);
    // About 12 KB in 1.5 s: progress came in many small steps, never after a long silence.
    ASSERT_GE(posts.size(), 10u);
    // Gaps must stay under 400 ms, which leaves room for scheduling beyond the 100 ms step.
    for (size_t i = 1; i < posts.size(); ++i)
        EXPECT_LT(posts[i] - posts[i - 1], std::chrono::milliseconds(400)) << i;
    const uint64_t kept = m_dir.Read("slow.zip").size();
    // The kept size lies between 4000 bytes and the full 100000, so data from before the stop
    // stayed on disk.
    EXPECT_GT(kept, 4000u);
    EXPECT_LT(kept, m_content.size());
}

// A download that its file system cannot hold is not begun: the process ends with the report
// for a full disk, the partial file as it was, and a later start with room completes it.
TEST_F(FaultyServerTransfer, ADownloadLargerThanTheRoomIsNotBegun) {
    const std::string small = m_dir.Path() + "small";
    // 2 << 20 is 2 MiB. Mounting can fail without privileges, and the test is skipped then.
    testsupport::SmallFileSystem disk(small, 2 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Failure();
    // 3 MiB of content is more than the 2 MiB room, and 1000 bytes of it are already on disk.
    const std::string big = testsupport::RandomBytes(3 << 20, 7);
    m_http.Serve("/patch/big.zip", big);
    m_dir.Write("small/big.zip", big.substr(0, 1000));
    // The child installs a terminal message box so that the report is printed where EXPECT_EXIT
    // can match it. The exit code is ENOSPC, which the message quotes as error 28.
    EXPECT_EXIT(
        {
            platform::SetMessageBox(platform::MakeTerminalMessageBox());
            Download("big.zip", "small/big.zip", true);
        },
        ::testing::ExitedWithCode(ENOSPC),
        "download of " + small + "/big.zip failed with error 28: No space left on device");
    EXPECT_EQ(m_dir.Read("small/big.zip"), big.substr(0, 1000));
    // At 8 MiB there is room for the 3 MiB file, and the resumed download completes from the 1000
    // bytes kept.
    ASSERT_TRUE(disk.Resize(8 << 20));
    EXPECT_EQ(Download("big.zip", "small/big.zip", true), "Complete");
    EXPECT_EQ(m_dir.Read("small/big.zip"), big);
}

TEST_F(FaultyServerTransfer, AStopRequestEndsTheTransfer) {
    m_worker.m_bStop = true;
    // With stop set before the run, the transfer fails and the local file reads back empty.
    EXPECT_EQ(Download("1234.zip", "1234.zip", false), "Failed");
    EXPECT_EQ(m_dir.Read("1234.zip"), "");
}

TEST_F(FaultyServerTransfer, ListsComeOverOneConnection) {
    m_http.Serve("/patch/revisions_v2.txt", "1234.zip\n");
    // An empty list still produces a file, so it is checked by existence rather than by content.
    m_http.Serve("/patch/prepare_revision_v2.txt", "");
    m_http.Serve("/patch/VRK_FOLDER/vrk_file_list.txt", "1200\n");
    EXPECT_TRUE(m_server.FetchFile("revisions_v2.txt", "revisions_v2.txt"));
    EXPECT_TRUE(m_server.FetchFile("prepare_revision_v2.txt", "prepare_revision_v2.txt"));
    EXPECT_TRUE(m_server.FetchFile("VRK_FOLDER/vrk_file_list.txt", "vrk_file_list.txt"));
    EXPECT_EQ(m_dir.Read("revisions_v2.txt"), "1234.zip\n");
    EXPECT_TRUE(Exists("prepare_revision_v2.txt"));
    EXPECT_EQ(m_dir.Read("vrk_file_list.txt"), "1200\n");
    // All three fetches went over a single accepted connection.
    EXPECT_EQ(m_http.ConnectionsAccepted(), 1);

    // A fetch never resumes, and a missing list fails.
    m_dir.Write("revisions_v2.txt", "stale and longer than the list");
    // The stale file is longer than the list. A resumed fetch would ask from its length, so
    // matching content shows the fetch started over.
    EXPECT_TRUE(m_server.FetchFile("revisions_v2.txt", "revisions_v2.txt"));
    EXPECT_EQ(m_dir.Read("revisions_v2.txt"), "1234.zip\n");
    EXPECT_FALSE(m_server.FetchFile("missing.txt", "missing.txt"));
}

TEST_F(TransferTest, SecureAddressesStaySecure) {
    // A plain server behind an https address: the handshake never completes and no request
    // is sent in the clear.
    testsupport::CFaultyHttpServer plain;
    plain.Serve("/revisions_v2.txt", "1234.zip\n");
    Connect("https://127.0.0.1:" + std::to_string(plain.Port()) + "/");
    EXPECT_FALSE(m_server.FetchFile("revisions_v2.txt", "revisions_v2.txt"));
    // The plain server accepts one connection but never parses a request from it.
    EXPECT_EQ(plain.ConnectionsAccepted(), 1);
    EXPECT_TRUE(plain.Requests().empty());
}

TEST_F(TransferTest, CertificatesAreChecked) {
    testsupport::TempDir root;
    root.Write("revisions_v2.txt", "1234.zip\n");
    testsupport::CNginxServer nginx(root.Path(), true);
    Connect(nginx.Address("/"));
    // The fetch fails, and exactly one box mentions the certificate.
    EXPECT_FALSE(m_server.FetchFile("revisions_v2.txt", "revisions_v2.txt"));
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_NE(m_boxes.Texts()[0].find("certificate"), std::string::npos) << m_boxes.Texts()[0];
}

TEST(ServerAddress, Parsing) {
    // The scheme is lowercased, http defaults to port 80, a user part is dropped, an IPv6 host
    // keeps its brackets, and a missing path becomes "/". Another scheme, no scheme, no host or a
    // port above 65535 yields nullopt.
    const struct {
        const char* address;
        const char* parsed; // scheme host port path, or nullptr
    } cases[] = {
        {"http://patch.example.com/live/", "http patch.example.com 80 /live/"},
        {"https://patch.example.com:8443/live/", "https patch.example.com 8443 /live/"},
        {"HTTP://127.0.0.1:8080", "http 127.0.0.1 8080 /"},
        {"http://user@host/p", "http host 80 /p"},
        {"http://[::1]:81/p/", "http [::1] 81 /p/"},
        {"ftp://host/", nullptr},
        {"host/path", nullptr},
        {"http://:80/", nullptr},
        {"http://host:99999/", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::optional<SERVER_ADDRESS> server = ParseServerAddress(c.address);
        // Cases with a nullptr expectation only check that no address came back.
        if (!c.parsed) {
            EXPECT_FALSE(server);
            continue;
        }
        ASSERT_TRUE(server);
        EXPECT_EQ(server->strScheme + " " + server->strHost + " " + std::to_string(server->nPort) +
                      " " + server->strObjectPath,
                  c.parsed);
    }
}

class NginxTransfer : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        m_root.Write("live/1234.zip", m_content);
        m_root.Write("live/revisions_v2.txt", "1234.zip\n");
        // nginx is started after the files are written, serving the root with /live/ as the
        // connected prefix.
        m_nginx = std::make_unique<testsupport::CNginxServer>(m_root.Path());
        Connect(m_nginx->Address("/live/"));
    }
    const std::string m_content = testsupport::RandomBytes(300000, 2);
    testsupport::TempDir m_root;
    std::unique_ptr<testsupport::CNginxServer> m_nginx;
};

TEST_F(NginxTransfer, FetchResumeAndComplete) {
    EXPECT_TRUE(m_server.FetchFile("revisions_v2.txt", "revisions_v2.txt"));
    EXPECT_EQ(m_dir.Read("revisions_v2.txt"), "1234.zip\n");

    // 123457 bytes are already local, so the resumed request has 176543 of the 300000 left to
    // fetch.
    m_dir.Write("1234.zip", m_content.substr(0, 123457));
    bool received = false;
    EXPECT_EQ(Download("1234.zip", "1234.zip", true, &received), "Complete");
    EXPECT_TRUE(received);
    EXPECT_EQ(m_dir.Read("1234.zip"), m_content);

    m_queue.Records().nLastTransferDone = -1; // a new transfer count, as for a new queue
    EXPECT_EQ(Download("1234.zip", "1234.zip", true, &received), "Complete");
    // The file is now whole, so the range gets a 416 and no data arrives, yet the byte count still
    // reports 300000 of 300000.
    EXPECT_FALSE(received);
    EXPECT_EQ(m_dir.Read("1234.zip"), m_content);
    EXPECT_EQ(LastByteCount(), "300000/300000");

    // A 404 from nginx fails at Open and, as with the faulty server, shows no box.
    EXPECT_EQ(Download("missing.zip", "missing.zip", true), "not opened: Failed");
    EXPECT_TRUE(m_boxes.Shown().empty());
}

} // namespace
