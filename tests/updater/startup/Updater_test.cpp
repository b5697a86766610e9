/*
 * Tests how CUpdaterApp::EnsureSkinPlayer decides on the player. Each app is built with a front
 * end that makes a recording player reporting a chosen version. Versions 0x70001 and 0x80000 need
 * nothing. For 0x70000, the library copied to "flash.ocx" is expected to be registered. A missing
 * library, a library without the entry point, or no player at all each end the process with their
 * own text and site.
 */
#include "updater/startup/Updater.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "support/BuiltPaths.h"
#include "support/ConfigText.h"
#include "support/InstalledBase.h"
#include "support/RecordingPlayer.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "updater/state/BaseDirectory.h"

namespace {

using testsupport::DefaultValue;

// The player check with a player of a given version, and "flash.ocx" in the base directory
// when the test puts one there.
class PlayerCheck : public testsupport::InstalledBase {
protected:
    void SetUp() override {
        InstalledBase::SetUp();
        // The marker path is set before any player check. Registration becomes visible as a file,
        // which Registered() reads back.
        setenv("VELTRANE_TEST_MARKER", (m_dir.Path() + "registered").c_str(), 1);
    }
    void InstallLibrary(const char* built) {
        std::filesystem::copy_file(testsupport::BuiltPath(built), m_dir.Path() + "flash.ocx");
    }
    CUpdaterApp AppWithPlayerVersion(int32_t version) {
        return CUpdaterApp(frontend::FRONT_END{
            [version] { return std::make_unique<testsupport::CRecordingPlayer>(version); }, {}});
    }
    bool Registered() const { return m_dir.Read("registered") == "registered"; }
};

TEST_F(PlayerCheck, ARecentPlayerNeedsNothingElse) {
    InstallLibrary("FAKEPLAYER_PATH");
    // Both versions are above 0x70000 and must leave no marker, even with a library present.
    for (int32_t version : {0x70001, 0x80000}) {
        AppWithPlayerVersion(version).EnsureSkinPlayer();
        EXPECT_FALSE(Registered());
    }
}

TEST_F(PlayerCheck, AnOldPlayerGetsTheLibraryRegistered) {
    InstallLibrary("FAKEPLAYER_PATH");
    AppWithPlayerVersion(0x70000).EnsureSkinPlayer();
    EXPECT_TRUE(Registered());
}

TEST_F(PlayerCheck, AnOldPlayerWithoutALibrary) {
    EXPECT_EXIT(AppWithPlayerVersion(0x70000).EnsureSkinPlayer(), ::testing::ExitedWithCode(0),
                DefaultValue(Cfg::CannotOpenFlashOCX) + " \\(81\\)\n$");
}

TEST_F(PlayerCheck, ALibraryWithoutTheEntryPoint) {
    InstallLibrary("NOENTRYPLAYER_PATH");
    // A library is present here, so the failure must come from the missing entry point (85), not
    // from opening the library (81).
    EXPECT_EXIT(AppWithPlayerVersion(0x60000).EnsureSkinPlayer(), ::testing::ExitedWithCode(0),
                DefaultValue(Cfg::FailedFlashPlayerInit) + " \\(85\\)\n$");
}

TEST_F(PlayerCheck, APlayerThatCannotStart) {
    CUpdaterApp app(
        frontend::FRONT_END{[] { return std::unique_ptr<frontend::CSkinPlayer>(); }, {}});
    EXPECT_EXIT(app.EnsureSkinPlayer(), ::testing::ExitedWithCode(0),
                DefaultValue(Cfg::FailedFlashPlayerInit) + " \\(70\\)\n$");
}

} // namespace
