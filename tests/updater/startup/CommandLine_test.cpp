/*
 * Tests the two command-line helpers. CommandLineOf joins arguments with single spaces.
 * KeyOfCommandLine returns a plain line as it stands. For a line with the scheme prefix in any
 * letter case, it percent-decodes the rest, keeps it only if it begins with "/", and yields an
 * empty key for malformed escapes or control bytes.
 */
#include "updater/startup/CommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, ArgumentsJoinedWithSingleSpaces) {
    EXPECT_EQ(CommandLineOf({}), "");
    EXPECT_EQ(CommandLineOf({"/key"}), "/key");
    EXPECT_EQ(CommandLineOf({"/key", "with", "spaces"}), "/key with spaces");
    // An empty first argument still contributes its separator, so the line gains a leading space.
    EXPECT_EQ(CommandLineOf({"", "/key"}), " /key");
}

TEST(CommandLine, KeysOfSchemeUrls) {
    const struct {
        const char* line;
        const char* key;
    } cases[] = {
        {"/abc", "/abc"},
        {"/a%20b", "/a%20b"}, // not a URL: as it stands
        {"key", "key"},
        {"veltrane:/abc", "/abc"},
        {"VELTRANE:/abc", "/abc"},
        {"Veltrane:%2Fabc", "/abc"},
        {"veltrane://a", "//a"},
        {"veltrane:/a%20b%2fc", "/a b/c"},
        {"veltrane:/%C3%A9t%C3%A9", "/\xC3\xA9t\xC3\xA9"},
        {"veltrane:/100%25", "/100%"},
        {"veltrane:/a?b=c#d", "/a?b=c#d"},
        {"veltrane:", ""},
        {"veltrane:abc", "abc"}, // decoded, then refused for not beginning with "/"
        // Malformed escapes and control bytes: no key at all.
        {"veltrane:/a%2", ""},
        {"veltrane:/a%", ""},
        {"veltrane:/a%zz", ""},
        {"veltrane:/a%0Ab", ""},
        {"veltrane:/a%00b", ""},
        {"veltrane:/a%7f", ""},
        {"veltrane:/a%1B[2J", ""},
        {"veltrane:/a\tb", ""},
        {"veltrane", "veltrane"},
        {"veltrane-x:/abc", "veltrane-x:/abc"},
    };
    // Each case is traced by its input line, so a failing row names itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(KeyOfCommandLine(c.line), c.key);
    }
}

} // namespace
