// The real program's start-up, run from a temporary base directory as a player's browser
// would start it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "platform/InstanceLock.h"
#include "support/BuiltPaths.h"
#include "support/ConfigText.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "updater/startup/Updater.h"

extern char** environ;

namespace {

using testsupport::DefaultValue;

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        m_program =
            testsupport::InstallProgram(testsupport::BuiltPath("UPDATER_PATH"), m_base.Path());
        std::filesystem::create_directories(m_home.Path() + "config");
        std::filesystem::create_directories(m_home.Path() + "run");
        // The runtime folder is the user's own, as a session's is.
        chmod((m_home.Path() + "run").c_str(), 0700);
        std::filesystem::create_directories(m_home.Path() + "bin");
        // xdg-open stand-in, first on PATH: records the address it was asked to open in the
        // file $OPENED, whole once it appears.
        std::string opener =
            m_home.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$*\" > \"$OPENED.tmp\"\n"
                                         "mv \"$OPENED.tmp\" \"$OPENED\"\n");
        chmod(opener.c_str(), 0755);
        WriteConfig({});
    }

    void WriteConfig(const std::map<Cfg, std::string>& values,
                     const std::set<Cfg>& omit = {Cfg::IsTestServer}) {
        std::map<Cfg, std::string> all = {{Cfg::Home, "http://home.example/?a=1&amp;b=2"},
                                          {Cfg::Block_msnshell, "no-such-program.exe"}};
        for (const auto& [key, value] : values)
            all[key] = value;
        m_base.Write("updater.config.xml", testsupport::ConfigText(omit, all));
    }

    std::map<std::string, std::string> Environment() const {
        const char* path = getenv("PATH");
        return {{"OPENED", m_home.Path() + "opened"},
                {"XDG_CONFIG_HOME", m_home.Path() + "config"},
                {"XDG_RUNTIME_DIR", m_home.Path() + "run"},
                {"PATH", m_home.Path() + "bin:" + (path ? path : "/usr/bin:/bin")}};
    }

    testsupport::RUN_RESULT Run(const std::vector<std::string>& arguments) {
        return testsupport::RunProgram(m_program, arguments, Environment());
    }

    std::string Registry() const { return m_home.Read("config/veltrane/registry.ini"); }

    // Waits for the detached opener to have recorded its address.
    std::string OpenedAddress() const {
        for (int i = 0; i < 500 && !std::filesystem::exists(m_home.Path() + "opened"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_home.Read("opened");
    }

    testsupport::TempDir m_base;
    testsupport::TempDir m_home;
    std::string m_program;
};

// Past the checks the window runs the update; the configuration's address names no server.
constexpr const char* kNoServer = "CUpdaterDlg::Run() failed with error 22: Invalid argument\n";

TEST_F(Startup, AValidKeyPassesEveryCheck) {
    // A web page's link hands the scheme handler the key as a URL.
    EXPECT_EQ(Run({"veltrane:%2Fkey"}).strStderr, kNoServer);
    testsupport::RUN_RESULT run = Run({"/key"});
    EXPECT_EQ(run.nExitCode, 22);
    EXPECT_EQ(run.strStderr, kNoServer);
    EXPECT_NE(run.strStdout.find("status: text of Checking\n"), std::string::npos) << run.strStdout;
    EXPECT_EQ(m_base.Read("updater.option.xml"),
              "\r\n<Option DirectlyRun=\"0\" WindowMode=\"0\" />");
    // The lock file of the instance that ran stays behind for the next one to lock.
    EXPECT_FALSE(std::filesystem::is_empty(m_home.Path() + "run"));
}

TEST_F(Startup, RecordsTheGamePathUnderTheChosenKey) {
    const struct {
        const char* label;
        std::optional<std::string> isTestServer;
        const char* key;
    } cases[] = {
        {"False", "False", "Software\\Veltrane"},
        {"false in lower case", "false", "Software\\Veltrane Test"},
        {"absent", std::nullopt, "Software\\Veltrane Test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(m_home.Path() + "config/veltrane/registry.ini");
        if (c.isTestServer)
            WriteConfig({{Cfg::IsTestServer, *c.isTestServer}}, {});
        else
            WriteConfig({});
        testsupport::RUN_RESULT run = Run({"/key"});
        EXPECT_EQ(run.nExitCode, 22);
        EXPECT_EQ(Registry(), std::string("[") + c.key + "]\npath=" + m_base.Path() + "vx.exe\n");
    }
}

TEST_F(Startup, AMissingConfigurationStopsBeforeTheRegistry) {
    std::filesystem::remove(m_base.Path() + "updater.config.xml");
    testsupport::RUN_RESULT run = Run({"/key"});
    EXPECT_EQ(run.strStderr, "There is not a updater.config.xml. Reinstall Veltrane! (91)\n");
    EXPECT_FALSE(std::filesystem::exists(m_home.Path() + "config/veltrane"));
}

TEST_F(Startup, AWrongCommandLineOpensTheHomePage) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"key"},
          std::vector<std::string>{"", "/key"}, std::vector<std::string>{"veltrane:/a%0Ab"},
          std::vector<std::string>{"veltrane:key"}}) {
        SCOPED_TRACE(arguments.size());
        std::filesystem::remove(m_home.Path() + "opened");
        testsupport::RUN_RESULT run = Run(arguments);
        EXPECT_EQ(run.nExitCode, 0);
        EXPECT_EQ(run.strStderr, DefaultValue(Cfg::OpenWithWebBrowser) + "\n");
        EXPECT_EQ(OpenedAddress(), "http://home.example/?a=1&b=2");
        // The registry was written; the option file, the lock and the player were not touched.
        EXPECT_NE(Registry(), "");
        EXPECT_FALSE(std::filesystem::exists(m_base.Path() + "updater.option.xml"));
        EXPECT_TRUE(std::filesystem::is_empty(m_home.Path() + "run"));
    }
}

TEST_F(Startup, ASecondInstanceIsRefused) {
    // The test holds the lock as a first instance would.
    setenv("XDG_RUNTIME_DIR", (m_home.Path() + "run").c_str(), 1);
    ASSERT_EQ(platform::AcquireInstanceLock(kInstanceMutexName), platform::LockResult::Acquired);
    testsupport::RUN_RESULT run = Run({"/key"});
    EXPECT_EQ(run.nExitCode, 0);
    EXPECT_EQ(run.strStderr, DefaultValue(Cfg::DuplicatedRunImpossible) + " (339)\n");
    EXPECT_EQ(platform::AcquireInstanceLock(kInstanceMutexName),
              platform::LockResult::HeldElsewhere);
    unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(Startup, ALockThatCannotBeMadeIsRefused) {
    setenv("XDG_RUNTIME_DIR", (m_home.Path() + "run").c_str(), 1);
    std::filesystem::create_directories(platform::InstanceLockPath(kInstanceMutexName));
    unsetenv("XDG_RUNTIME_DIR");
    testsupport::RUN_RESULT run = Run({"/key"});
    EXPECT_EQ(run.nExitCode, 0);
    EXPECT_EQ(run.strStderr, DefaultValue(Cfg::DuplicatedRunImpossible) + " (342)\n");
}

// The lock is never in a folder another user could write: a runtime folder that is not the
// user's own 0700 one gives way to the user's configuration folder.
TEST_F(Startup, TheLockLivesInAFolderOfTheUsersOwn) {
    const struct {
        mode_t runtimeMode;
        const char* folder;
    } cases[] = {{0700, "run"}, {0755, "config/veltrane"}, {0777, "config/veltrane"}};
    setenv("XDG_CONFIG_HOME", (m_home.Path() + "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (m_home.Path() + "run").c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        chmod((m_home.Path() + "run").c_str(), c.runtimeMode);
        const std::string path = platform::InstanceLockPath(kInstanceMutexName);
        EXPECT_EQ(std::filesystem::path(path).parent_path(),
                  std::filesystem::path(m_home.Path() + c.folder));
    }
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CONFIG_HOME");
}

// Two updaters on one installation, started with different environments: the second is
// refused and changes nothing.
TEST_F(Startup, OneUpdaterPerInstallation) {
    // The first waits its start pause, then finds no server and ends.
    WriteConfig({{Cfg::Revisions, "http://127.0.0.1:1/"}});
    std::future<testsupport::RUN_RESULT> first =
        std::async(std::launch::async, [this] { return Run({"/key"}); });
    for (int i = 0; i < 200 && std::filesystem::is_empty(m_home.Path() + "run"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto listing = [this] {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_base.Path()))
            files[entry.path().string()] =
                entry.is_regular_file()
                    ? m_base.Read(entry.path().string().substr(m_base.Path().size()))
                    : "";
        return files;
    };
    const auto before = listing();

    std::map<std::string, std::string> other = Environment();
    for (const char* folder : {"run2", "tmp2", "config2"}) {
        std::filesystem::create_directories(m_home.Path() + folder);
        chmod((m_home.Path() + folder).c_str(), 0700);
    }
    other["XDG_RUNTIME_DIR"] = m_home.Path() + "run2";
    other["TMPDIR"] = m_home.Path() + "tmp2";
    other["XDG_CONFIG_HOME"] = m_home.Path() + "config2";
    testsupport::RUN_RESULT second = testsupport::RunProgram(m_program, {"/key"}, other);
    EXPECT_EQ(second.nExitCode, 0);
    EXPECT_EQ(second.strStderr, DefaultValue(Cfg::DuplicatedRunImpossible) + " (339)\n");
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(first.get().strStderr.find("(339)"), std::string::npos);
}

TEST_F(Startup, TheBlockedProgramStopsTheUpdater) {
    // A running program whose name differs from the configured one only in letter case.
    std::string blocker = m_home.Path() + "BlockMe.EXE";
    std::filesystem::copy_file("/bin/sleep", blocker);
    pid_t pid;
    char* argv[] = {blocker.data(), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(posix_spawn(&pid, blocker.c_str(), nullptr, nullptr, argv, environ), 0);
    WriteConfig({{Cfg::Block_msnshell, "blockme.exe"}});
    testsupport::RUN_RESULT run = Run({"/key"});
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(run.nExitCode, 0);
    EXPECT_EQ(run.strStderr, DefaultValue(Cfg::Notice_msnshell) + "\n");
}

TEST_F(Startup, AMalformedOptionFileIsReported) {
    m_base.Write("updater.option.xml", "");
    testsupport::RUN_RESULT run = Run({"/key"});
    EXPECT_EQ(run.nExitCode, 0);
    EXPECT_EQ(run.strStderr, DefaultValue(Cfg::UpdaterOptionXMLError) + " (37)\n");
}

} // namespace
