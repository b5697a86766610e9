/*
 * Checks an in-memory INI text editor. Setting a value replaces the key in its section, adds it
 * after the section's last value, or appends a new section. All other text is kept, section and
 * key names match without regard to case, and CRLF line ends come out as LF. Adding a section that
 * already exists, in any case, changes nothing.
 */
#include "kvo/IniText.h"

#include <gtest/gtest.h>

namespace {

TEST(IniText, SetValueKeepsEverythingElse) {
    // Each case gives the text before, the section written, and the exact text after setting
    // path=/g/vx.exe.
    const struct {
        const char* label;
        const char* before;
        const char* section;
        const char* after;
    } cases[] = {
        {"empty store", "", "Software\\Veltrane", "[Software\\Veltrane]\npath=/g/vx.exe\n"},
        {"other sections stay", "[Other]\nx=1\n", "Software\\Veltrane",
         "[Other]\nx=1\n\n[Software\\Veltrane]\npath=/g/vx.exe\n"},
        {"value replaced in place, case of names ignored",
         "[software\\veltrane]\nPATH=/old/vx.exe\nother=2\n[Next]\n", "Software\\Veltrane",
         "[software\\veltrane]\npath=/g/vx.exe\nother=2\n[Next]\n"},
        {"value added after the section's last value", "[Software\\Veltrane]\na=1\n\n[Next]\nb=2\n",
         "Software\\Veltrane", "[Software\\Veltrane]\na=1\npath=/g/vx.exe\n\n[Next]\nb=2\n"},
        {"CRLF lines and comments", "; note\r\n[Software\\Veltrane Test]\r\n", "Software\\Veltrane",
         "; note\n[Software\\Veltrane Test]\n\n[Software\\Veltrane]\npath=/g/vx.exe\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        kvo::CIniText text(c.before);
        // The key name is lower case, so the "PATH" case shows the key is matched without regard
        // to case and then written with the new name.
        text.SetValue(c.section, "path", "/g/vx.exe");
        EXPECT_EQ(text.ToText(), c.after);
        // The section is found afterwards whether it was edited or newly added.
        EXPECT_TRUE(text.HasSection(c.section));
    }
}

TEST(IniText, SectionsAreAddedOnce) {
    kvo::CIniText text("");
    EXPECT_FALSE(text.HasSection("A"));
    text.AddSection("A");
    // "a" matches the existing "A", so nothing is added and the text keeps a single section.
    text.AddSection("a");
    EXPECT_TRUE(text.HasSection("A"));
    EXPECT_EQ(text.ToText(), "[A]\n");
}

} // namespace
