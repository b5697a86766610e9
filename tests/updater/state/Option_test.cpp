/*
 * Tests updater.option.xml in the base directory. ReadOptionFile sets the DirectlyRun and
 * WindowMode flags in Options() from the root element's attributes. When the file is absent, it
 * writes one with both flags off; otherwise it leaves the file as it is. It returns a
 * StateFileResult for each kind of failure. WriteOptionFile writes the current flags. LoadOptions
 * ends the process with the matching text and site.
 */
#include "updater/state/Option.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/ConfigText.h"
#include "support/InstalledBase.h"
#include "support/TempDir.h"
#include "updater/state/BaseDirectory.h"

namespace {

// The exact text expected when both flags are written as off, including the leading CR LF.
constexpr const char* kBothOff = "\r\n<Option DirectlyRun=\"0\" WindowMode=\"0\" />";

using OptionFile = testsupport::InstalledBase;

TEST_F(OptionFile, Reading) {
    const struct {
        const char* label;
        std::optional<std::string> content; // nullopt: no file
        StateFileResult result;
        bool directlyRun;
        bool windowMode;
    } cases[] = {
        {"no file", std::nullopt, StateFileResult::Ok, false, false},
        {"as written", "\r\r\n<Option DirectlyRun=\"1\" WindowMode=\"1\" />", StateFileResult::Ok,
         true, true},
        {"any root name, 10 counts as on", "<Settings DirectlyRun=\"10\" WindowMode=\"0\"/>",
         StateFileResult::Ok, true, false},
        {"01 on, true off", "<o WindowMode=\"01\" DirectlyRun=\"true\"/>", StateFileResult::Ok,
         false, true},
        {"empty values", "<o DirectlyRun=\"\" WindowMode=\"\"/>", StateFileResult::Ok, false,
         false},
        {"only DirectlyRun", "<Option DirectlyRun=\"1\"/>", StateFileResult::OptionNoWindowMode,
         true, false},
        {"empty file", "", StateFileResult::OptionNoDirectlyRun, false, false},
        {"attributes on a child only", "<o><Option DirectlyRun=\"1\" WindowMode=\"1\"/></o>",
         StateFileResult::OptionNoDirectlyRun, false, false},
        {"syntax error", "<Option DirectlyRun=\"1\" WindowMode=\"1\"></Opt>",
         StateFileResult::OptionMalformed, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(m_dir.Path() + "updater.option.xml");
        if (c.content)
            m_dir.Write("updater.option.xml", *c.content);
        // Each flag is preset to the opposite of its expected value, so every case shows the read
        // sets it, including to false.
        Options().bDirectlyRun = !c.directlyRun;
        Options().bWindowMode = !c.windowMode;
        EXPECT_EQ(ReadOptionFile(), c.result);
        EXPECT_EQ(Options().bDirectlyRun, c.directlyRun);
        EXPECT_EQ(Options().bWindowMode, c.windowMode);
        // An existing file must be left byte for byte; only a missing one gains the both-off text.
        EXPECT_EQ(m_dir.Read("updater.option.xml"), c.content ? *c.content : kBothOff);
    }
}

TEST_F(OptionFile, WritingTheFlags) {
    Options().bDirectlyRun = false;
    Options().bWindowMode = true;
    EXPECT_EQ(WriteOptionFile(), StateFileResult::Ok);
    EXPECT_EQ(m_dir.Read("updater.option.xml"),
              "\r\n<Option DirectlyRun=\"0\" WindowMode=\"1\" />");
    // The write must leave no "updater.option.xml.temp" behind.
    EXPECT_FALSE(Exists("updater.option.xml.temp"));
}

TEST_F(OptionFile, AFolderInThePlaceOfTheFile) {
    std::filesystem::create_directory(m_dir.Path() + "updater.option.xml");
    // A folder with the file's name is expected to make both reading and writing report
    // OptionCannotWrite.
    EXPECT_EQ(ReadOptionFile(), StateFileResult::OptionCannotWrite);
    EXPECT_EQ(WriteOptionFile(), StateFileResult::OptionCannotWrite);
    // LoadOptions reports this case with the CannotOpenUpdaterOptionXML text and site 65, then
    // exits with code 0.
    EXPECT_EXIT(LoadOptions(), ::testing::ExitedWithCode(0),
                testsupport::DefaultValue(Cfg::CannotOpenUpdaterOptionXML) + " \\(65\\)\n$");
}

TEST_F(OptionFile, MalformedFilesEndTheProcessWithTheOptionText) {
    // A file that lacks WindowMode is expected to end LoadOptions with the UpdaterOptionXMLError
    // text at site 42.
    m_dir.Write("updater.option.xml", "<Option DirectlyRun=\"1\"/>");
    EXPECT_EXIT(LoadOptions(), ::testing::ExitedWithCode(0),
                testsupport::DefaultValue(Cfg::UpdaterOptionXMLError) + " \\(42\\)\n$");
}

} // namespace
