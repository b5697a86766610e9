/*
 * Tests ReadJoinedLines, which reads a file and gives its lines joined with nothing between them,
 * or no value when the path cannot be read as a file.
 */
#include "platform/TextFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempDir.h"

namespace {

TEST(ReadJoinedLines, JoinsLinesWithoutSeparators) {
    testsupport::TempDir dir;
    // Only line feeds, and a carriage return directly before one, are dropped. A lone or trailing
    // carriage return and zero bytes are kept.
    const struct {
        const char* label;
        std::string content;
        std::string joined;
    } cases[] = {
        {"LF lines", "a\nb\nc\n", "abc"},
        {"CRLF lines", "a\r\nb\r\nc", "abc"},
        {"a lone CR stays", "a\rb\n", "a\rb"},
        {"CR at the very end without LF stays", "a\r", "a\r"},
        {"empty file", "", ""},
        {"blank lines", "\n\n\n", ""},
        {"zero bytes are kept", std::string("a\0b\n", 4), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = dir.Write("file.txt", c.content);
        std::optional<std::string> joined = platform::ReadJoinedLines(path);
        ASSERT_TRUE(joined.has_value());
        EXPECT_EQ(*joined, c.joined);
    }
}

// A folder is refused just as a missing file is.
TEST(ReadJoinedLines, MissingFileOrFolderCannotBeRead) {
    testsupport::TempDir dir;
    EXPECT_FALSE(platform::ReadJoinedLines(dir.Path() + "missing.txt").has_value());
    std::filesystem::create_directory(dir.Path() + "folder");
    EXPECT_FALSE(platform::ReadJoinedLines(dir.Path() + "folder").has_value());
}

} // namespace
