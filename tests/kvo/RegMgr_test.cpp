/*
 * Tests the registry-style store, which keeps keys as INI sections in a file under
 * XDG_CONFIG_HOME. A key must be created before it can be opened, and values are written only
 * through an opened key. CloseKey reports whether a key was open. A repeated write leaves a single
 * value. A store that cannot be created makes every call return failure without changing what is
 * in the way.
 */
#include "kvo/RegMgr.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "support/TempDir.h"

namespace {

using kvo::CRegMgr;
using kvo::RegRoot;

class RegistryStore : public ::testing::Test {
protected:
    // The store is a shared singleton, so any key left open by an earlier test is closed first.
    // XDG_CONFIG_HOME is pointed at this test's own directory.
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", (m_dir.Path() + "config").c_str(), 1);
        CRegMgr::GetInstance().CloseKey();
    }
    std::string Store() const { return m_dir.Read("config/veltrane/registry.ini"); }

    testsupport::TempDir m_dir;
};

TEST_F(RegistryStore, CreateOpenWriteClose) {
    CRegMgr& registry = CRegMgr::GetInstance();
    EXPECT_EQ(CRegMgr::StorePath(), m_dir.Path() + "config/veltrane/registry.ini");
    // Before CreateKey, the key does not exist, so opening it fails and nothing can be written.
    EXPECT_FALSE(registry.OpenKey(RegRoot::CurrentUser, "Software\\Veltrane"));
    EXPECT_FALSE(registry.WriteStringValue("path", "/x/vx.exe"));
    // With nothing open, CloseKey returns the invalid-handle code instead of success.
    EXPECT_EQ(registry.CloseKey(), kvo::kRegInvalidHandle);

    EXPECT_TRUE(registry.CreateKey(RegRoot::CurrentUser, "Software\\Veltrane"));
    // Creating the key writes its empty section to the file at once.
    EXPECT_EQ(Store(), "[Software\\Veltrane]\n");
    EXPECT_FALSE(registry.WriteStringValue("path", "/x/vx.exe")); // created, not opened
    EXPECT_TRUE(registry.OpenKey(RegRoot::CurrentUser, "Software\\Veltrane"));
    EXPECT_TRUE(registry.WriteStringValue("path", "/x/vx.exe"));
    EXPECT_EQ(registry.CloseKey(), kvo::kRegSuccess);
    EXPECT_EQ(Store(), "[Software\\Veltrane]\npath=/x/vx.exe\n");
}

// The same sequence runs twice with different values. The second value replaces the first, and no
// section is duplicated.
TEST_F(RegistryStore, RunningTwiceLeavesOneValue) {
    CRegMgr& registry = CRegMgr::GetInstance();
    for (const char* value : {"/a/vx.exe", "/b/vx.exe"}) {
        registry.CreateKey(RegRoot::CurrentUser, "Software\\Veltrane Test");
        registry.OpenKey(RegRoot::CurrentUser, "Software\\Veltrane Test");
        registry.WriteStringValue("path", value);
        registry.CloseKey();
    }
    EXPECT_EQ(Store(), "[Software\\Veltrane Test]\npath=/b/vx.exe\n");
    // No registry.ini.temp file is left beside the store after the writes.
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() + "config/veltrane/registry.ini.temp"));
}

TEST_F(RegistryStore, AnUnwritableStoreFailsQuietly) {
    // A file where the store's folder should be: nothing can be created below it.
    m_dir.Write("config", "not a folder");
    CRegMgr& registry = CRegMgr::GetInstance();
    EXPECT_FALSE(registry.CreateKey(RegRoot::CurrentUser, "Software\\Veltrane"));
    EXPECT_FALSE(registry.OpenKey(RegRoot::CurrentUser, "Software\\Veltrane"));
    EXPECT_FALSE(registry.WriteStringValue("path", "/x/vx.exe"));
    EXPECT_EQ(registry.CloseKey(), kvo::kRegInvalidHandle);
    // The file that blocked the store is left exactly as it was.
    EXPECT_EQ(m_dir.Read("config"), "not a folder");
}

} // namespace
