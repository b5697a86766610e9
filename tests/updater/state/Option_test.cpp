#include "updater/state/Option.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/ConfigText.h"
#include "support/InstalledBase.h"
#include "support/TempDir.h"
#include "updater/state/BaseDirectory.h"

namespace {

constexpr const char* kBothOff = "\r\n<Option DirectlyRun=\"0\" WindowMode=\"0\" />";

using OptionFile = testsupport::InstalledBase;

TEST_F(OptionFile, Reading) {
    const struct {
        const char* label;
        std::optional<std::string> content; // nullopt: no file
        StateFileSite site;
        bool directlyRun;
        bool windowMode;
    } cases[] = {
        {"no file", std::nullopt, kStateFileOk, false, false},
        {"as written", "\r\r\n<Option DirectlyRun=\"1\" WindowMode=\"1\" />", kStateFileOk, true,
         true},
        {"any root name, 10 counts as on", "<Settings DirectlyRun=\"10\" WindowMode=\"0\"/>",
         kStateFileOk, true, false},
        {"01 on, true off", "<o WindowMode=\"01\" DirectlyRun=\"true\"/>", kStateFileOk, false,
         true},
        {"empty values", "<o DirectlyRun=\"\" WindowMode=\"\"/>", kStateFileOk, false, false},
        {"only DirectlyRun", "<Option DirectlyRun=\"1\"/>", 42, true, false},
        {"empty file", "", 37, false, false},
        {"attributes on a child only", "<o><Option DirectlyRun=\"1\" WindowMode=\"1\"/></o>", 37,
         false, false},
        {"syntax error", "<Option DirectlyRun=\"1\" WindowMode=\"1\"></Opt>", 34, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(m_dir.Path() + "updater.option.xml");
        if (c.content)
            m_dir.Write("updater.option.xml", *c.content);
        Options().bDirectlyRun = !c.directlyRun;
        Options().bWindowMode = !c.windowMode;
        EXPECT_EQ(ReadOptionFile(), c.site);
        EXPECT_EQ(Options().bDirectlyRun, c.directlyRun);
        EXPECT_EQ(Options().bWindowMode, c.windowMode);
        EXPECT_EQ(m_dir.Read("updater.option.xml"), c.content ? *c.content : kBothOff);
    }
}

TEST_F(OptionFile, WritingTheFlags) {
    Options().bDirectlyRun = false;
    Options().bWindowMode = true;
    EXPECT_EQ(WriteOptionFile(), kStateFileOk);
    EXPECT_EQ(m_dir.Read("updater.option.xml"),
              "\r\n<Option DirectlyRun=\"0\" WindowMode=\"1\" />");
    EXPECT_FALSE(Exists("updater.option.xml.temp"));
}

TEST_F(OptionFile, AFolderInThePlaceOfTheFile) {
    std::filesystem::create_directory(m_dir.Path() + "updater.option.xml");
    EXPECT_EQ(ReadOptionFile(), 65);
    EXPECT_EQ(WriteOptionFile(), 65);
    EXPECT_EXIT(LoadOptions(), ::testing::ExitedWithCode(0),
                testsupport::DefaultValue(Cfg::CannotOpenUpdaterOptionXML) + " \\(65\\)\n$");
}

TEST_F(OptionFile, MalformedFilesEndTheProcessWithTheOptionText) {
    m_dir.Write("updater.option.xml", "<Option DirectlyRun=\"1\"/>");
    EXPECT_EXIT(LoadOptions(), ::testing::ExitedWithCode(0),
                testsupport::DefaultValue(Cfg::UpdaterOptionXMLError) + " \\(42\\)\n$");
}

} // namespace
