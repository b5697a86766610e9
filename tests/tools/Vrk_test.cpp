// The vrk tool, run as a publisher would.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/BuiltPaths.h"
#include "support/PackageFiles.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Each test gets a fresh temporary folder in m_dir; Vrk runs the built tool with the given
// arguments and returns its exit code and both outputs.
class VrkTool : public ::testing::Test {
protected:
    testsupport::RUN_RESULT Vrk(const std::vector<std::string>& arguments) {
        return testsupport::RunProgram(testsupport::BuiltPath("VRK_PATH"), arguments);
    }
    testsupport::TempDir m_dir;
};

TEST_F(VrkTool, CreateAppendListCheckExtract) {
    m_dir.Write("v1/a.txt", "first a");
    m_dir.Write("v1/sub/b.txt", "b");
    m_dir.Write("v2/a.txt", "second a");
    const std::string package = m_dir.Path() + "p.vrk";
    ASSERT_EQ(Vrk({"create", package, m_dir.Path() + "v1"}).nExitCode, 0);
    ASSERT_EQ(Vrk({"create", package + ".source", m_dir.Path() + "v2"}).nExitCode, 0);
    // Appending the package made from v2 adds a second a.txt, so the first one stays in the
    // package marked superseded.
    testsupport::RUN_RESULT appended = Vrk({"append", package, package + ".source"});
    ASSERT_EQ(appended.nExitCode, 0) << appended.strStderr;

    testsupport::RUN_RESULT list = Vrk({"list", package});
    ASSERT_EQ(list.nExitCode, 0);
    EXPECT_NE(list.strStdout.find("superseded a.txt"), std::string::npos) << list.strStdout;
    EXPECT_NE(list.strStdout.find("current    a.txt"), std::string::npos) << list.strStdout;
    EXPECT_NE(list.strStdout.find("current    sub/b.txt"), std::string::npos);

    testsupport::RUN_RESULT check = Vrk({"check", package});
    EXPECT_EQ(check.nExitCode, 0);
    // Three entries are superseded a.txt, current a.txt and sub/b.txt; their bytes are 7 ("first
    // a") + 8 ("second a") + 1 ("b") = 16.
    EXPECT_EQ(check.strStdout, "3 entries, 16 bytes: all checked\n");

    ASSERT_EQ(Vrk({"extract", package, m_dir.Path() + "out"}).nExitCode, 0);
    // Extraction writes only current copies, so a.txt holds the appended content.
    EXPECT_EQ(m_dir.Read("out/a.txt"), "second a");
    EXPECT_EQ(m_dir.Read("out/sub/b.txt"), "b");

    // Optimising drops the superseded a.txt, leaving 2 entries of 8 + 1 = 9 bytes.
    ASSERT_EQ(Vrk({"optimise", package}).nExitCode, 0);
    EXPECT_EQ(Vrk({"check", package}).strStdout, "2 entries, 9 bytes: all checked\n");
}

TEST_F(VrkTool, BadInputIsRefusedClearly) {
    const std::string package = m_dir.Path() + "p.vrk";
    // An entry named with "../" would land outside the target folder; extract must refuse it and
    // write nothing beside that folder.
    testsupport::WritePackage(package, {{"../escaped.txt", "x"}});
    testsupport::RUN_RESULT extract = Vrk({"extract", package, m_dir.Path() + "out"});
    EXPECT_NE(extract.nExitCode, 0);
    EXPECT_NE(extract.strStderr.find("leaves the folder"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() + "escaped.txt"));

    m_dir.Write("broken.vrk", "not an archive at all");
    testsupport::RUN_RESULT check = Vrk({"check", m_dir.Path() + "broken.vrk"});
    // A file that is not an archive is a failure with exit code 1 and a message on standard error.
    EXPECT_EQ(check.nExitCode, 1);
    EXPECT_NE(check.strStderr.find("damaged or unreadable archive"), std::string::npos);

    // A missing package is also a failure (1), while an unknown command or no arguments is a wrong
    // command line (2).
    EXPECT_EQ(Vrk({"list", m_dir.Path() + "missing.vrk"}).nExitCode, 1);
    EXPECT_EQ(Vrk({"frobnicate", package}).nExitCode, 2);
    EXPECT_EQ(Vrk({}).nExitCode, 2);
}

} // namespace
