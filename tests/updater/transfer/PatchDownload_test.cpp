/*
 * Runs the patch downloader against a local HTTP server that can be told to misbehave. The tests
 * cover naming of patch volumes and package archives, downloading plan entries by index, counting
 * stalled opens, keeping or refusing files by signature, fetching package archives volume by
 * volume, and deleting patch files by revision. The PatchDownload fixture connects one
 * CPatchServer to the server's /patch/ path in SetUp. It wires that server into a CPatchDownloader
 * along with the fixture's step counters and a default CPublisherTrust, while the worker,
 * notifier, context and queue come from the worker harness. The server's log of requests shows
 * which paths were asked for and in what order.
 */
#include "updater/transfer/PatchDownload.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sign/Signing.h"
#include "support/FaultyHttpServer.h"
#include "support/InstalledBase.h"
#include "support/RecordingBox.h"
#include "support/TestWorker.h"
#include "updater/transfer/PatchFiles.h"

namespace {

using testsupport::Fault;

// A whole archive ends in ".zip". A volume ends in ".z" plus at least two digits, so volume 3
// gives z03 and volume 100 stays z100.
TEST(PatchFiles, Names) {
    EXPECT_EQ(GetPatchFileName({true, 1234, 0}), "1234.zip");
    EXPECT_EQ(GetPatchFileName({false, 1234, 3}), "1234.z03");
    EXPECT_EQ(GetPatchFileName({false, 1234, 100}), "1234.z100");
    // A list may number a volume 0 ("1234.z00_z02"): a volume still, never the whole archive.
    EXPECT_EQ(GetPatchFileName({false, 1234, 0}), "1234.z00");
    // Package archives use the same scheme, with volume 0 naming the .zip.
    EXPECT_EQ(VrkArchiveFileName("xml", 0), "xml.zip");
    EXPECT_EQ(VrkArchiveFileName("xml", 4), "xml.z04");
}

class PatchDownload : public testsupport::InstalledBase, protected testsupport::WORKER_HARNESS {
protected:
    void SetUp() override {
        InstalledBase::SetUp();
        // An ASSERT in SetUp ends the test before its body runs when Connect fails.
        ASSERT_TRUE(m_server.Connect(m_http.Address("/patch/"), HTTP_TIMEOUTS{2000, 200}));
    }
    std::vector<std::string> RequestedPaths() {
        std::vector<std::string> paths;
        for (const testsupport::HTTP_REQUEST& request : m_http.Requests())
            paths.push_back(request.strPath);
        return paths;
    }

    testsupport::CFaultyHttpServer m_http{1000};
    testsupport::CRecordingBoxes m_boxes;
    STEP_COUNTERS m_steps;
    CPatchServer m_server{m_worker, m_notifier, TRANSFER_PAUSES{0, 0}};
    CPublisherTrust m_trust; // no signatures required
    // Constructed last, because it holds references to m_server, m_steps and m_trust; moving it
    // above them would hand it unconstructed objects.
    CPatchDownloader m_downloader{m_context, m_server, m_steps, m_trust, 0};
};

TEST_F(PatchDownload, PlanEntriesByName) {
    m_http.Serve("/patch/1234.z03", "volume three");
    m_http.Serve("/patch/1234.zip", "whole");
    const RevisionPlan plan = {{false, 1234, 3}, {true, 1234, 0}};
    // With 4 total steps, two finished entries make 2 of 4, which is the 50 sought in the overall
    // progress notifications below.
    m_steps.m_nTotalSteps = 4;
    // The second argument picks the plan entry: index 0 is 1234.z03 and index 1 is 1234.zip.
    EXPECT_EQ(m_downloader.DownloadPatch(plan, 0), DownloadResult::Received);
    EXPECT_EQ(m_dir.Read("1234.z03"), "volume three");
    // Already whole: the server answers 416, nothing arrives, and the step still counts.
    m_dir.Write("1234.zip", "whole");
    EXPECT_EQ(m_downloader.DownloadPatch(plan, 1), DownloadResult::Complete);
    EXPECT_EQ(m_steps.m_nDoneSteps, 2);
    EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/patch/1234.z03", "/patch/1234.zip"}));
    // The local file holds the 5 bytes of "whole", so the resumed request asks from byte 5 onward.
    EXPECT_EQ(m_http.Requests()[1].strRange, "bytes=5-");

    bool sawOverall = false, sawStatus = false;
    for (const NOTIFICATION& n : m_queue.TakeAll()) {
        sawOverall |= n.nMessage == WM_OVERALL_PROGRESS && n.nValue == 50;
        sawStatus |= n.strText == "text of Downloading '1234.z03'";
    }
    EXPECT_TRUE(sawOverall);
    EXPECT_TRUE(sawStatus);

    // Index 2 is past the two-entry plan and fails. Once the worker's stop flag is set, a valid
    // index fails too.
    EXPECT_EQ(m_downloader.DownloadPatch(plan, 2), DownloadResult::Failed);
    m_worker.m_bStop = true;
    EXPECT_EQ(m_downloader.DownloadPatch(plan, 0), DownloadResult::Failed);
}

TEST_F(PatchDownload, OpenTimeOutsAreRetriedFiveTimes) {
    m_http.Serve("/patch/1234.zip", "whole", Fault::StallHeaders);
    const RevisionPlan plan = {{true, 1234, 0}};
    // Each stalled open counts up and reports TimedOut. The sixth consecutive one becomes Failed,
    // and none of them shows a box.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_downloader.DownloadPatch(plan, 0), DownloadResult::TimedOut) << i;
    EXPECT_EQ(m_downloader.DownloadPatch(plan, 0), DownloadResult::Failed);
    EXPECT_TRUE(m_boxes.Shown().empty());
    m_http.SetFault("/patch/1234.zip", Fault::None);
    // After the fault is cleared, one successful download resets m_nOpenRetries to 0.
    EXPECT_EQ(m_downloader.DownloadPatch(plan, 0), DownloadResult::Received);
    EXPECT_EQ(m_downloader.m_nOpenRetries, 0);
}

// With the publisher's keys, a patch file is kept only when signed; a signature that cannot
// be fetched is an ordinary failure that keeps the file for the next start.
TEST_F(PatchDownload, SignaturesDecideWhatIsTaken) {
    // Only the public key of this fresh pair is trusted, so only signatures made with secretKey
    // can verify.
    const auto [publicKey, secretKey] = sign::MakeKeyPair();
    const CPublisherTrust trust(PUBLISHER_KEYS{true, {publicKey}, {}});
    CPatchDownloader downloader{m_context, m_server, m_steps, trust, 0};
    // The helper writes the content into a side folder and signs that copy. The served signature
    // therefore matches the text given, not whatever lies in the download folder.
    auto signatureOf = [&](const std::string& name, const std::string& content) {
        const std::string path = m_dir.Write("signed/" + name, content);
        return sign::FormatSignature(*sign::SignFile(secretKey, path, 1), "x");
    };
    const RevisionPlan plan = {{true, 1234, 0}};
    m_http.Serve("/patch/1234.zip", "the patch");
    m_http.Serve("/patch/1234.zip.minisig", signatureOf("1234.zip", "the patch"));
    EXPECT_EQ(downloader.DownloadPatch(plan, 0), DownloadResult::Received);
    // The signature is fetched for the check but not left beside the patch.
    EXPECT_FALSE(Exists("1234.zip.minisig"));

    // A file whole from an earlier run is checked too.
    m_dir.Write("1234.zip", "the patcH");
    // A single changed byte makes verification fail. RefusalText names the signature file and the
    // reason.
    EXPECT_EQ(downloader.DownloadPatch(plan, 0), DownloadResult::Refused);
    EXPECT_EQ(downloader.RefusalText(), "1234.zip.minisig: signature does not match the file");

    m_dir.Write("1234.zip", "the patch");
    for (const Fault fault : {Fault::Reset, Fault::ServerError, Fault::StallHeaders}) {
        m_http.SetFault("/patch/1234.zip.minisig", fault);
        EXPECT_EQ(downloader.DownloadPatch(plan, 0), DownloadResult::Failed);
        EXPECT_EQ(m_dir.Read("1234.zip"), "the patch");
        EXPECT_FALSE(Exists("1234.zip.minisig"));
    }
    // A 404 for the signature, unlike a reset, a server error or a stall, is a refusal rather than
    // an ordinary failure.
    m_http.SetFault("/patch/1234.zip.minisig", Fault::NotFound);
    EXPECT_EQ(downloader.DownloadPatch(plan, 0), DownloadResult::Refused);
    EXPECT_EQ(downloader.RefusalText(), "1234.zip.minisig: not on the server");

    // A full copy that is not signed is removed at once.
    m_http.Serve("/patch/VRK_FOLDER/xml.zip", "full copy");
    // The map marks xml as one whole archive, so the only file asked for is VRK_FOLDER/xml.zip.
    const VrkFileMap map = {{"xml", {true, 1200, 0}}};
    VRK_FILE_ENTRY entry{};
    std::string failed;
    EXPECT_FALSE(downloader.DownloadVrkArchive("vx/xml.vrk", map, entry, failed));
    // failed holds the archive's bare name, while the refusal text keeps the server path under
    // VRK_FOLDER.
    EXPECT_EQ(failed, "xml.zip");
    EXPECT_EQ(downloader.RefusalText(), "VRK_FOLDER/xml.zip.minisig: not on the server");
    EXPECT_FALSE(Exists("xml.zip"));
}

TEST_F(PatchDownload, FullPackageCopiesInOrder) {
    for (const char* name : {"xml.zip", "xml.z01", "xml.z02", "xml.z03", "xml.z04"})
        m_http.Serve(std::string("/patch/VRK_FOLDER/") + name, name);
    // xml is split with last volume 4, so five files come in order: xml.zip, then xml.z01 to
    // xml.z04. The kVrkRevisionKey entry is never requested here.
    const VrkFileMap map = {{"xml", {false, 1200, 4}}, {kVrkRevisionKey, {true, 1200, 0}}};
    VRK_FILE_ENTRY entry{};
    std::string failed;
    ASSERT_TRUE(m_downloader.DownloadVrkArchive(m_dir.Path() + "vx/xml.vrk", map, entry, failed));
    // entry receives the map's record for xml, which the deletion below takes to know which files
    // to remove.
    EXPECT_EQ(entry, (VRK_FILE_ENTRY{false, 1200, 4}));
    EXPECT_EQ(m_steps.m_nTotalSteps, 6);
    EXPECT_EQ(m_steps.m_nDoneSteps, 5);
    EXPECT_EQ(RequestedPaths(),
              (std::vector<std::string>{"/patch/VRK_FOLDER/xml.zip", "/patch/VRK_FOLDER/xml.z01",
                                        "/patch/VRK_FOLDER/xml.z02", "/patch/VRK_FOLDER/xml.z03",
                                        "/patch/VRK_FOLDER/xml.z04"}));
    EXPECT_EQ(m_dir.Read("xml.z04"), "xml.z04");

    // The first and last files of the package are checked as removed.
    DeleteVrkArchiveFiles("xml", entry);
    EXPECT_FALSE(Exists("xml.zip"));
    EXPECT_FALSE(Exists("xml.z04"));

    // Names the map does not know, and paths that are no package, fail with no file named.
    for (const std::string& path :
         {m_dir.Path() + "vx/sound.vrk", m_dir.Path() + "vx/xml.txt", std::string()}) {
        // Clearing failed each round keeps a name from an earlier call from passing the empty
        // check.
        failed.clear();
        EXPECT_FALSE(m_downloader.DownloadVrkArchive(path, map, entry, failed));
        EXPECT_EQ(failed, "");
    }
    // A missing volume names the file that failed.
    m_http.SetFault("/patch/VRK_FOLDER/xml.z02", Fault::NotFound);
    EXPECT_FALSE(m_downloader.DownloadVrkArchive(m_dir.Path() + "vx/xml.vrk", map, entry, failed));
    EXPECT_EQ(failed, "xml.z02");

    // A last volume at the 32-bit limit: the step total stops there instead of wrapping.
    const VrkFileMap huge = {{"xml", {false, 1200, INT32_MAX}}};
    // The total is already INT32_MAX after failing at xml.z01, so it is set before the first
    // volume is fetched. No server has to serve billions of volumes to reach the limit.
    m_http.SetFault("/patch/VRK_FOLDER/xml.z01", Fault::NotFound);
    EXPECT_FALSE(m_downloader.DownloadVrkArchive(m_dir.Path() + "vx/xml.vrk", huge, entry, failed));
    EXPECT_EQ(m_steps.m_nTotalSteps, INT32_MAX);
    EXPECT_EQ(failed, "xml.z01");
}

TEST_F(PatchDownload, PatchFilesAreDeleted) {
    // Revision 1234 has a volume and a whole archive, while 1235 and 1236 are whole only.
    const RevisionPlan plan = {{false, 1234, 1}, {true, 1234, 0}, {true, 1235, 0}, {true, 1236, 0}};
    auto make = [&] {
        for (const REVISION_ENTRY& entry : plan)
            m_dir.Write(GetPatchFileName(entry), "x");
    };
    make();
    DeletePatchFilesOfRevision(plan, 1234);
    EXPECT_FALSE(Exists("1234.z01"));
    EXPECT_FALSE(Exists("1234.zip"));
    EXPECT_TRUE(Exists("1235.zip"));
    make();
    // The files are recreated first. The bound is inclusive: 1235 goes while 1236 stays.
    DeletePatchFilesUpTo(plan, 1235);
    EXPECT_FALSE(Exists("1235.zip"));
    EXPECT_TRUE(Exists("1236.zip"));
    DeleteAllPatchFiles(plan);
    EXPECT_FALSE(Exists("1236.zip"));
}

TEST_F(PatchDownload, StaleFilesGoAtStart) {
    // Because an installed package is named Dictionary, its archives are stale in any letter case.
    // xml.zip stays, since no xml package is installed.
    m_dir.Write("vx/Dictionary.vrk", "installed package");
    const struct {
        const char* name;
        bool stays;
    } cases[] = {
        {"1234.zip", false},       {"1233.z01", false},       {"1233.zip", false},
        {"1233.z100", false},      {"0001.zip", false},       {"1235.zip", true},
        {"1236.z01", true},        {"99999999999.zip", true}, {"dictionary.zip", false},
        {"DICTIONARY.z02", false}, {"xml.zip", true},         {"notes.zip", true},
        {"1234.zip.part", true},   {"1234.txt", true},        {"updater.revision.txt", true},
    };
    // Numbered files at or below 1234 go, including the padded 0001 and the three-digit volume
    // z100. Higher numbers stay, even one past 32 bits, as do names with other suffixes or
    // extensions.
    for (const auto& c : cases)
        m_dir.Write(c.name, "x");
    std::filesystem::create_directories(m_dir.Path() + "1200.zip"); // a folder: not a file
    DeleteStalePatchFiles(1234);
    for (const auto& c : cases)
        EXPECT_EQ(Exists(c.name), c.stays) << c.name;
    // The folder named like an old patch survives, and so does the installed package itself.
    EXPECT_TRUE(Exists("1200.zip"));
    EXPECT_TRUE(Exists("vx/Dictionary.vrk"));
}

} // namespace
