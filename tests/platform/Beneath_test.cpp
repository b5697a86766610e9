/*
 * Tests the functions that open, make and replace paths relative to a folder's descriptor without
 * letting a path lead out of that folder. SetUp builds, in a temporary folder, a root folder
 * holding a file, a sibling outside folder, and three symbolic links: one that stays inside, one
 * whose relative target climbs out, and one with an absolute target outside. It then holds root
 * open, and every test resolves paths against that descriptor. Each test checks what a call
 * returns and, through ordinary paths, what it did on disk.
 */
#include "platform/Beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/FileDescriptor.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class Beneath : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.Write("root/a/b.txt", "inside");
        m_dir.Write("outside/secret.txt", "outside");
        fs::create_symlink("a", Root() + "inside-link");
        // From root/a, "../../outside" climbs two levels to the temporary folder, so this link's
        // target lies outside root.
        fs::create_symlink("../../outside", Root() + "a/up-link");
        fs::create_symlink(m_dir.Path() + "outside", Root() + "absolute-link");
        m_root.Reset(open(Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(m_root);
    }
    std::string Root() const { return m_dir.Path() + "root/"; }

    testsupport::TempDir m_dir;
    platform::CFileDescriptor m_root;
};

// Both ways of opening refuse whatever leaves the folder; the kernel's way also follows a
// link that stays inside, the walk follows none.
TEST_F(Beneath, OpensOnlyWhatStaysInside) {
    // The columns differ only where a path needs ".." or a link: the walk refuses both even when
    // the target stays inside. The empty path opens root itself.
    const struct {
        const char* path;
        bool opens;     // with RESOLVE_BENEATH
        bool walkOpens; // by the walk
    } cases[] = {
        {"a/b.txt", true, true},
        {"./a//b.txt", true, true},
        {"", true, true},
        {"a/../a/b.txt", true, false},
        {"../outside/secret.txt", false, false},
        {"a/../../outside/secret.txt", false, false},
        {"/etc/passwd", false, false},
        {"inside-link/b.txt", true, false},
        {"a/up-link/secret.txt", false, false},
        {"absolute-link/secret.txt", false, false},
        {"absolute-link", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        platform::CFileDescriptor fd(platform::OpenBeneath(m_root.Get(), c.path, O_RDONLY));
        EXPECT_EQ(static_cast<bool>(fd), c.opens);
        // errno is saved at once, since the walk below may overwrite it; it is only checked when
        // the kernel's way was expected to fail.
        const int error = errno;
        platform::CFileDescriptor walked(
            platform::OpenBeneathByWalk(m_root.Get(), c.path, O_RDONLY));
        EXPECT_EQ(static_cast<bool>(walked), c.walkOpens);
        if (!c.opens) {
            // A refusal must come as one of these two errors, so a path that is simply missing
            // cannot pass as refused.
            EXPECT_TRUE(error == EXDEV || error == ELOOP) << error;
        }
    }
}

// LeavingLink gives the path up to the first link leading out of root, and an empty string when
// there is none. A missing part, or a link that stays inside, gives empty; the last part counts
// too, as with "absolute-link".
TEST_F(Beneath, NamesTheLinkThatLeads) {
    const struct {
        const char* path;
        const char* link;
    } cases[] = {
        {"a/b.txt", ""},
        {"a/missing/x", ""},
        {"inside-link/b.txt", ""},
        {"a/up-link/secret.txt", "a/up-link"},
        {"absolute-link/new/x.txt", "absolute-link"},
        {"absolute-link", "absolute-link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::LeavingLink(m_root.Get(), c.path), c.link);
    }
}

TEST_F(Beneath, MakesFoldersAndReplacesFilesInside) {
    // Both missing levels, new and new/deep, must be made, and the deepest with mode 0755.
    platform::CFileDescriptor made(platform::OpenFolderBeneath(m_root.Get(), "new/deep", true));
    ASSERT_TRUE(made);
    struct stat info {};
    ASSERT_EQ(stat((Root() + "new/deep").c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    // No folder is made through a link that leads outside.
    EXPECT_FALSE(platform::CFileDescriptor(
        platform::OpenFolderBeneath(m_root.Get(), "absolute-link/made", true)));
    // The disk is checked as well, since a failed return alone would not show that nothing was
    // made outside before failing.
    EXPECT_FALSE(fs::exists(m_dir.Path() + "outside/made"));

    m_dir.Write("root/a/fresh.txt", "fresh");
    // The target's unusual mode lets the test see that replacing keeps the replaced file's
    // permissions.
    chmod((Root() + "a/b.txt").c_str(), 0750);
    ASSERT_TRUE(platform::ReplaceBeneath(m_root.Get(), "a/fresh.txt", "a/b.txt"));
    EXPECT_EQ(m_dir.Read("root/a/b.txt"), "fresh");
    ASSERT_EQ(stat((Root() + "a/b.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    // The destination reaches outside through the absolute link, so the replace is refused and the
    // outside file keeps its text.
    EXPECT_FALSE(platform::ReplaceBeneath(m_root.Get(), "a/b.txt", "absolute-link/secret.txt"));
    EXPECT_EQ(m_dir.Read("outside/secret.txt"), "outside");
}

} // namespace
