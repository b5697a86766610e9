/*
 * Tests the game launch: the argument list built from the window mode and the key, the key split
 * at spaces without a shell, the game started in its release directory under any letter case, the
 * report when it cannot start, and the environment it receives. The fixture installs a shell
 * script as vx.exe that records what it was given, and Launched waits for that record, because the
 * game may finish after LaunchGame returns.
 */
#include "updater/launch/GameLaunch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Spawn.h"
#include "support/InstalledBase.h"
#include "updater/state/Option.h"

namespace {

TEST(GameArguments, SplitAtSpaces) {
    EXPECT_EQ(
        GameArguments(true, "/key"),
        (std::vector<std::string>{"-SERVICE", "-WINDOWMODE", "1", "-UseMiddle", "-KEY", "/key"}));
    // A run of two spaces gives no empty argument: "/a b  c" becomes "/a", "b", "c".
    EXPECT_EQ(GameArguments(false, "/a b  c"),
              (std::vector<std::string>{"-SERVICE", "-WINDOWMODE", "0", "-UseMiddle", "-KEY", "/a",
                                        "b", "c"}));
}

class GameLaunch : public testsupport::InstalledBase {
protected:
    // A stand-in game: records its working directory and one argument a line, or with
    // "env" its environment.
    void InstallGame(
        const std::string& record = "pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done") {
        // The script writes launched.tmp and then renames it, so Launched never sees a
        // half-written record.
        const std::string game = m_dir.Write(
            "release/vx.exe",
            "#!/bin/sh\n"
            "{ " +
                record +
                "; } "
                "> \"$(dirname \"$0\")/launched.tmp\"\n"
                "mv \"$(dirname \"$0\")/launched.tmp\" \"$(dirname \"$0\")/launched\"\n");
        // Without the execute bit the launch takes the cannot-start path tested below.
        chmod(game.c_str(), 0755);
    }
    std::string Launched() {
        // Polls at most 500 times at 10 ms, about five seconds, before reading whatever is there.
        for (int i = 0; i < 500 && !Exists("release/launched"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string text = m_dir.Read("release/launched");
        // Removing the record makes the next call wait for the next launch rather than return this
        // one again.
        std::filesystem::remove(m_dir.Path() + "release/launched");
        return text;
    }
};

TEST_F(GameLaunch, StartsTheGameWithTheKeyAsPlainArguments) {
    InstallGame();
    const std::string release = m_dir.Path() + "release";
    Options().bWindowMode = true;
    LaunchGame("/key");
    EXPECT_EQ(Launched(), release + "\n-SERVICE\n-WINDOWMODE\n1\n-UseMiddle\n-KEY\n/key\n");

    // Shell characters in the key reach the game as they are; nothing runs them.
    Options().bWindowMode = false;
    LaunchGame("/k;touch pwned $(touch pwned2) `touch pwned3` | x");
    EXPECT_EQ(Launched(), release +
                              "\n-SERVICE\n-WINDOWMODE\n0\n-UseMiddle\n-KEY\n/k;touch\npwned\n"
                              "$(touch\npwned2)\n`touch\npwned3`\n|\nx\n");
    // The game runs in release, so a command run there would leave its file in either place.
    for (const char* file : {"pwned", "pwned2", "pwned3", "release/pwned"})
        EXPECT_FALSE(Exists(file)) << file;
}

TEST_F(GameLaunch, TheGameInAnotherLetterCase) {
    InstallGame();
    std::filesystem::rename(m_dir.Path() + "release/vx.exe", m_dir.Path() + "release/VX.EXE");
    std::filesystem::rename(m_dir.Path() + "release", m_dir.Path() + "Release");
    Options().bWindowMode = false;
    LaunchGame("/key");
    for (int i = 0; i < 500 && !Exists("Release/launched"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(m_dir.Read("Release/launched"),
              m_dir.Path() + "Release\n-SERVICE\n-WINDOWMODE\n0\n-UseMiddle\n-KEY\n/key\n");
}

TEST_F(GameLaunch, AGameThatCannotStart) {
    // No game is installed here; the launch prints the text with code 378 and exits with 0, which
    // EXPECT_EXIT checks in a child process.
    EXPECT_EXIT(LaunchGame("/key"), ::testing::ExitedWithCode(0),
                "^text of CannotRunVx_exe \\(378\\)\n$");
    // Present but neither executable nor a script, it still gets the same report.
    m_dir.Write("release/vx.exe", "not executable");
    EXPECT_EXIT(LaunchGame("/key"), ::testing::ExitedWithCode(0), "\\(378\\)");
    StartOptionProgram(); // missing: ignored
}

// The variables the updater sets for its own libraries stay its own; what the user set
// reaches the game as it was.
TEST_F(GameLaunch, TheGameGetsTheUsersEnvironment) {
    InstallGame("env");
    setenv("VELTRANE_TEST_USERS", "mine", 1);
    platform::SetOwnVariable("VELTRANE_TEST_USERS", "ours");
    platform::SetOwnVariable("VELTRANE_TEST_OWN", "ours");
    EXPECT_STREQ(std::getenv("VELTRANE_TEST_USERS"), "mine");
    EXPECT_STREQ(std::getenv("VELTRANE_TEST_OWN"), "ours");
    LaunchGame("/key");
    // The leading newline lets the first variable match the "\nNAME=" searches too.
    const std::string environment = "\n" + Launched();
    EXPECT_NE(environment.find("\nVELTRANE_TEST_USERS=mine\n"), std::string::npos) << environment;
    EXPECT_EQ(environment.find("VELTRANE_TEST_OWN"), std::string::npos) << environment;
    EXPECT_NE(environment.find("\nPATH="), std::string::npos) << environment;
}

} // namespace
