/*
 * Tests reading updater.config.xml in two ways. First, the built program runs from a folder
 * holding only itself and a given configuration, and its stderr report is checked. Second,
 * ReadUpdaterConfig is called directly, and values are read back through Config. The direct tests
 * cover first-wins lookup and how the file's text is decoded. They also check that each load
 * reassigns every value, and which built-in texts are in force before and after reading.
 */
#include "updater/state/Config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "support/BuiltPaths.h"
#include "support/ConfigText.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

using testsupport::ConfigText;
using testsupport::DefaultValue;

// The built-in texts, used when the file cannot supply its own.
constexpr const char* kNotExist = "There is not a updater.config.xml. Reinstall Veltrane!";
constexpr const char* kVersion =
    "The version of updater.config.xml is not right. Reinstall Veltrane!";

// Runs the real program from a folder holding only it and the given configuration.
struct PROGRAM_CASE {
    const char* label;
    std::optional<std::string> config; // nullopt: no file
    // The report is compared with a newline appended, so an empty report means stderr is a bare
    // line.
    std::string expectedReport;        // what the box says
};

// Expected reports pair a text with a site number. A missing key is reported with the file's
// UpdaterConfigXMLError text, or with the version text when that is missing too. A missing
// ReportMailServer uses the option-file text, which can be empty. For the last case, no key is
// given, so the home page is opened and the omitted OpenWithWebBrowser text prints as an empty
// line.
TEST(UpdaterConfigProgram, ReportsEachFailureWithItsTextAndSite) {
    const PROGRAM_CASE cases[] = {
        {"no file", std::nullopt, std::string(kNotExist) + " (91)"},
        {"empty file", "", std::string(kVersion) + " (175)"},
        {"text without markup", "hello", std::string(kVersion) + " (175)"},
        {"syntax error in a complete file: always the built-in text",
         ConfigText({}, {{Cfg::UpdaterConfigXMLNotExist, "custom"}, {Cfg::Update, "x\"/ >"}}),
         std::string(kNotExist) + " (106)"},
        {"Home missing", ConfigText({Cfg::Home}),
         DefaultValue(Cfg::UpdaterConfigXMLError) + " (177)"},
        {"Checking missing, with an UpdaterConfigXMLError value", ConfigText({Cfg::Checking}),
         DefaultValue(Cfg::UpdaterConfigXMLError) + " (180)"},
        {"Checking missing, without UpdaterConfigXMLError",
         ConfigText({Cfg::Checking, Cfg::UpdaterConfigXMLError}), std::string(kVersion) + " (180)"},
        {"Checking empty", ConfigText({}, {{Cfg::Checking, ""}}),
         DefaultValue(Cfg::UpdaterConfigXMLError) + " (180)"},
        {"ReportMailServer missing: the option-file text", ConfigText({Cfg::ReportMailServer}),
         DefaultValue(Cfg::UpdaterOptionXMLError) + " (178)"},
        {"ReportMailServer and its text missing",
         ConfigText({Cfg::ReportMailServer, Cfg::UpdaterOptionXMLError}), " (178)"},
        {"the last key missing", ConfigText({Cfg::OptimizingWarning}),
         DefaultValue(Cfg::UpdaterConfigXMLError) + " (229)"},
        {"complete without the optional keys",
         ConfigText({Cfg::OpenWithWebBrowser, Cfg::IsTestServer, Cfg::UpdaterConfigXMLError}), ""},
    };
    const std::string program = testsupport::BuiltPath("UPDATER_PATH");
    // A complete file without a key opens the home page: a silent stand-in for the desktop's
    // opener, whatever the machine has, keeps its messages out of the report.
    testsupport::TempDir opener;
    const std::string standIn = opener.Write("xdg-open", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
    const std::map<std::string, std::string> environment = {
        {"PATH", opener.Path() + ":/usr/bin:/bin"}};
    for (const PROGRAM_CASE& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempDir dir;
        std::string installed = testsupport::InstallProgram(program, dir.Path());
        if (c.config)
            dir.Write("updater.config.xml", *c.config);
        // No arguments are passed, so a configuration that loads fully leads to the home-page
        // path.
        testsupport::RUN_RESULT run = testsupport::RunProgram(installed, {}, environment);
        EXPECT_EQ(run.nExitCode, 0);
        EXPECT_EQ(run.strStderr, c.expectedReport + "\n");
    }
}

TEST(UpdaterConfigProgram, AFolderInPlaceOfTheFileCannotBeOpened) {
    testsupport::TempDir dir;
    std::string installed =
        testsupport::InstallProgram(testsupport::BuiltPath("UPDATER_PATH"), dir.Path());
    // A folder with the configuration's name is expected to be reported like a missing file, at
    // site 91.
    std::filesystem::create_directory(dir.Path() + "updater.config.xml");
    testsupport::RUN_RESULT run = testsupport::RunProgram(installed, {"/key"});
    EXPECT_EQ(run.nExitCode, 0);
    EXPECT_EQ(run.strStderr, std::string(kNotExist) + " (91)\n");
}

class UpdaterConfig : public ::testing::Test {
protected:
    // Writes the text to the file and reads it. A nullopt result means the read succeeded.
    std::optional<CONFIG_FAILURE> Load(const std::string& text) {
        return ReadUpdaterConfig(m_dir.Write("updater.config.xml", text));
    }
    testsupport::TempDir m_dir;
};

TEST_F(UpdaterConfig, CompleteFileGivesEveryValue) {
    ASSERT_FALSE(Load(ConfigText({Cfg::OpenWithWebBrowser, Cfg::IsTestServer})));
    EXPECT_EQ(Config(Cfg::Revisions), DefaultValue(Cfg::Revisions));
    EXPECT_EQ(Config(Cfg::ReportMailServer), DefaultValue(Cfg::ReportMailServer));
    EXPECT_EQ(Config(Cfg::Checking), DefaultValue(Cfg::Checking));
    EXPECT_EQ(Config(Cfg::UpdaterConfigXMLNotExist), DefaultValue(Cfg::UpdaterConfigXMLNotExist));
    EXPECT_EQ(Config(Cfg::OptimizingWarning), DefaultValue(Cfg::OptimizingWarning));
    EXPECT_EQ(Config(Cfg::OpenWithWebBrowser), "");
    EXPECT_EQ(Config(Cfg::IsTestServer), "");
}

// The extra entries test the lookup. For two Revisions entries, the first wins. For Notice, the
// String entry is passed over and the URL one is taken. A lower-case "checking" and a nested
// "Checking" are not found, so the read fails at 180.
TEST_F(UpdaterConfig, LookupRules) {
    std::string text = ConfigText({Cfg::Revisions, Cfg::Checking, Cfg::Notice});
    std::string extra = "<URL Key=\"Revisions\" Value=\"http://first/\"/>"
                        "<URL Key=\"Revisions\" Value=\"http://second/\"/>"
                        "<String Key=\"Notice\" Value=\"in the wrong section\"/>"
                        "<URL Key=\"Notice\" Value=\"http://notice/\"/>"
                        "<String Key=\"checking\" Value=\"wrong case\"/>"
                        "<Group><String Key=\"Checking\" Value=\"nested too deep\"/></Group>";
    text.insert(text.find("</UpdaterConfig>"), extra);
    std::optional<CONFIG_FAILURE> failure = Load(text);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->nSite, 180); // Checking: case and depth do not count
    EXPECT_EQ(Config(Cfg::Revisions), "http://first/");
    EXPECT_EQ(Config(Cfg::Notice), "http://notice/");
    EXPECT_EQ(Config(Cfg::Checking), "");
}

TEST_F(UpdaterConfig, ValuesAsTheFileSpellsThem) {
    std::string text = ConfigText({Cfg::Home, Cfg::Fail, Cfg::Complete});
    text.insert(text.find("</UpdaterConfig>"),
                "<URL Key=\"Home\" Value=\"http://h/?a=1&amp;b=2\"/>\r\n"
                "<String Key=\"Fail\" Value=\"first line\r\nsecond line\"/>\n"
                "<String Key=\"Complete\" Value=\"C:\\dir \\\\ done\"/>\n");
    ASSERT_FALSE(Load(text));
    EXPECT_EQ(Config(Cfg::Home), "http://h/?a=1&b=2");
    EXPECT_EQ(Config(Cfg::Fail), "first linesecond line");
    EXPECT_EQ(Config(Cfg::Complete), "C:dir \\ done");
}

// Every value is reassigned on each load, so a key left out of a later file reads empty rather
// than keeping the earlier value. The omitted UpdaterConfigXMLError then gives the built-in
// version text.
TEST_F(UpdaterConfig, LoadingAgainAssignsEveryValueAgain) {
    ASSERT_FALSE(Load(ConfigText()));
    EXPECT_EQ(Config(Cfg::IsTestServer), DefaultValue(Cfg::IsTestServer));
    ASSERT_FALSE(Load(ConfigText()));
    EXPECT_EQ(Config(Cfg::IsTestServer), DefaultValue(Cfg::IsTestServer));
    ASSERT_FALSE(Load(ConfigText({Cfg::IsTestServer, Cfg::UpdaterConfigXMLError})));
    EXPECT_EQ(Config(Cfg::IsTestServer), "");
    EXPECT_EQ(Config(Cfg::UpdaterConfigXMLError), kVersion);
}

TEST_F(UpdaterConfig, BuiltInTextsBeforeAndAfterReading) {
    // When the file is absent, the built-in not-exist text stays readable through Config.
    std::optional<CONFIG_FAILURE> failure = ReadUpdaterConfig(m_dir.Path() + "missing.xml");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->nSite, 91);
    EXPECT_EQ(Config(Cfg::UpdaterConfigXMLNotExist), kNotExist);

    failure = Load("");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->nSite, 175);
    EXPECT_EQ(failure->strMessage, kVersion);
    // Once a file has been read, even an empty one failing at 175, the not-exist value no longer
    // holds its built-in text.
    EXPECT_EQ(Config(Cfg::UpdaterConfigXMLNotExist), "");
}

} // namespace
