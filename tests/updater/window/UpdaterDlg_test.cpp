// The window's logic with a recording player: what it asks of the skin, the skin's
// commands, the main button, and how each notification is shown.
#include "updater/window/UpdaterDlg.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/InstalledBase.h"
#include "support/RecordingBox.h"
#include "support/RecordingPlayer.h"
#include "updater/engine/UpdateWorker.h"
#include "updater/state/Option.h"

namespace {

// Records each Navigate and Place call as one text line in m_calls, so a test can compare the
// whole sequence, arguments included, with a single expected vector.
class CRecordingNotice : public frontend::CNoticeWindow {
public:
    void Navigate(const std::string& address) override { m_calls.push_back("Navigate " + address); }
    // Joins the four numbers with commas; in the initialisation test they come from the fixture's
    // notice properties 0, 1, 8 and 9, giving "Place 20,100,360,180".
    void Place(int x, int y, int width, int height) override {
        m_calls.push_back("Place " + std::to_string(x) + "," + std::to_string(y) + "," +
                          std::to_string(width) + "," + std::to_string(height));
    }
    std::vector<std::string> m_calls;
};

// The worker as the window sees it: calls recorded, no thread started.
class CRecordingWorker : public IUpdateWorker {
public:
    // Records whether m_bUpdateBusy is already set at the moment of the call, so a test can tell
    // whether the window set that flag before starting. It starts no thread and always reports
    // success.
    bool StartUpdate() override {
        // The shared state the worker finds when it starts.
        m_calls.push_back(m_flags.m_bUpdateBusy ? "StartUpdate (busy)" : "StartUpdate");
        m_bRunning = true;
        return true;
    }
    // Answers only from m_bRunning, which StartUpdate sets and tests clear by hand to act as if
    // the worker has ended; RequestStop leaves it set.
    bool IsRunning() const override { return m_bRunning; }
    void Hold() override { m_calls.push_back("Hold"); }
    void Release() override { m_calls.push_back("Release"); }
    void RequestStop() override { m_calls.push_back("RequestStop"); }
    void ResetRetryCounters() override { m_calls.push_back("ResetRetryCounters"); }
    // Hands out a reference to m_flags, so flags the window writes can be checked by the test, and
    // flags the test sets (m_bMerging, m_bOptimizeFinishing) are the ones the window reads.
    WORKER_FLAGS& Flags() override { return m_flags; }

    std::vector<std::string> m_calls;
    bool m_bRunning = false;
    WORKER_FLAGS m_flags;
};

class UpdaterWindow : public testsupport::InstalledBase {
protected:
    void SetUp() override {
        InstalledBase::SetUp();
        // Read back during initialisation and shown as "rev 1233" once the queued notifications
        // are displayed.
        m_dir.Write("updater.revision.txt", "1233");
        Options().bDirectlyRun = false;
        Options().bWindowMode = true;
        // Properties are keyed by name and index. bgtop 8 and "/" 9 become the window size in
        // "MoveWindow 0,0,400,300", so the "px" suffix on the height is expected not to disturb
        // it; the four notice entries become the notice window's place.
        m_player.m_properties = {{{"bgtop", 8}, "400"},  {{"/", 9}, "300px"},
                                 {{"notice", 0}, "20"},  {{"notice", 1}, "100"},
                                 {{"notice", 8}, "360"}, {{"notice", 9}, "180"}};
        // The handler sends each skin command to OnFSCommand, so m_player.Command("x") runs the
        // window's own dispatch exactly as a command from the skin would.
        m_window.SetWindow(m_player, &m_notice);
        m_player.SetFSCommandHandler([this](const std::string& command, const std::string& args) {
            m_window.OnFSCommand(command, args);
        });
    }
    // Applies everything queued so far, in posted order; the button caption, version and revision
    // reach the player only through this step, as the initialisation test shows.
    void Display() {
        for (const NOTIFICATION& n : m_queue.TakeAll())
            m_window.OnNotification(n);
    }

    testsupport::CRecordingBoxes m_boxes;
    testsupport::CRecordingPlayer m_player;
    CRecordingNotice m_notice;
    CNotificationQueue m_queue;
    // The fixture keeps a plain pointer while m_window owns the worker through the unique_ptr, so
    // the pointer is valid for the fixture's life. m_queue and m_worker are declared before
    // m_window because its initializer uses both.
    CRecordingWorker* m_worker = new CRecordingWorker;
    CUpdaterDlg m_window{m_queue, std::unique_ptr<IUpdateWorker>(m_worker), "/key"};
};

TEST_F(UpdaterWindow, InitialisationInOrder) {
    ASSERT_TRUE(m_window.OnInitDialog());
    // The skin is loaded before its size is read, and the window is moved and sized before the
    // notice properties are read. The captions are set in all three button states. The windowmode
    // frame 1 and startdirect frame 0 reflect the options chosen in SetUp.
    const std::vector<std::string> expected = {
        "LoadMovie 0 " + m_dir.Path() + "updater.skin.html",
        "TGetProperty bgtop 8",
        "TGetProperty / 9",
        "MoveWindow 0,0,400,300",
        "TGetProperty notice 0",
        "TGetProperty notice 1",
        "TGetProperty notice 8",
        "TGetProperty notice 9",
        "TGotoFrame pm1 0",
        "TGotoFrame pm2 0",
        "SetVariable p1=",
        "SetVariable p2=",
        "SetVariable status=",
        "SetVariable directlyRunText=text of DirectlyRun",
        "SetVariable windowModeText=text of WindowMode",
        "SetVariable OptionText_Up=text of Option",
        "SetVariable OptionText_Over=text of Option",
        "SetVariable OptionText_Down=text of Option",
        "SetVariable CloseText_Up=text of Close",
        "SetVariable CloseText_Over=text of Close",
        "SetVariable CloseText_Down=text of Close",
        "TGotoFrame windowmode 1",
        "TGotoFrame startdirect 0",
        "SetVariable HomeURL_UP=text of Home",
        "SetVariable HomeURL_Over=text of Home",
        "SetVariable HomeURL_Down=text of Home",
        "ShowWindow",
    };
    EXPECT_EQ(m_player.m_calls, expected);
    EXPECT_EQ(m_notice.m_calls,
              (std::vector<std::string>{"Navigate text of Notice", "Place 20,100,360,180"}));
    // The shared state is set, and the retries count from zero, before the worker starts.
    EXPECT_EQ(m_worker->m_calls,
              (std::vector<std::string>{"ResetRetryCounters", "StartUpdate (busy)"}));
    EXPECT_TRUE(m_worker->m_flags.m_bUpdateBusy);
    // Btn_Up_Text, updater_version and current_revision are asserted only after the queue is
    // displayed, so OnInitDialog is expected to post them rather than set them directly.
    Display();
    EXPECT_EQ(m_player.m_variables["Btn_Up_Text"], "text of Cancel");
    EXPECT_EQ(m_player.m_variables["updater_version"], "ver 2.0");
    EXPECT_EQ(m_player.m_variables["current_revision"], "rev 1233");
}

TEST_F(UpdaterWindow, NotificationsShownExactly) {
    // Byte counts are shown as thousands with three decimals: 1536 gives "1.536KB". The 5000000000
    // row checks that counts past 32 bits keep every digit.
    const struct {
        NOTIFICATION notification;
        const char* variable;
        const char* value;
    } cases[] = {
        {{WM_ITEM_PROGRESS, 40, 0, {}}, "p2", "40%"},
        {{WM_BYTE_COUNT, 1536, 2048, {}}, "p2", "1.536KB/2.048KB"},
        {{WM_BYTE_COUNT, 0, 0, {}}, "p2", "0.000KB/0.000KB"},
        {{WM_BYTE_COUNT, 5000000000, 6000000000, {}}, "p2", "5000000.000KB/6000000.000KB"},
        {{WM_ITEM_COUNT, 3, 10, {}}, "p2", "3/10"},
        {{WM_OVERALL_PROGRESS, 100, 0, {}}, "p1", "100%"},
        {{WM_STATUS_TEXT, 0, 0, "Downloading '1234.zip'"}, "status", "Downloading '1234.zip'"},
        {{WM_VERSION, 0, 0, "ver 2.0"}, "updater_version", "ver 2.0"},
        {{WM_REVISION, 0, 0, "rev 1234"}, "current_revision", "rev 1234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        m_window.OnNotification(c.notification);
        EXPECT_EQ(m_player.m_variables[c.variable], c.value);
    }
    // The recorded calls are cleared so the exact sequence can be checked: item progress sets the
    // p2 text and also moves frame pm2 to the percent, and a button text is written to all three
    // button-state variables.
    m_player.m_calls.clear();
    m_window.OnNotification({WM_ITEM_PROGRESS, 40, 0, {}});
    m_window.OnNotification({WM_BUTTON_TEXT, 0, 0, "Start"});
    EXPECT_EQ(m_player.m_calls, (std::vector<std::string>{"SetVariable p2=40%", "TGotoFrame pm2 40",
                                                          "SetVariable Btn_Up_Text=Start",
                                                          "SetVariable Btn_Over_Text=Start",
                                                          "SetVariable Btn_Down_Text=Start"}));
}

TEST_F(UpdaterWindow, TheSpeedFollowsTheBytesOfADownload) {
    uint32_t now = 0;
    // A fixed clock makes the speed depend only on the times set here, not on how fast the test
    // runs.
    m_window.SetClock([&now] { return now; });
    // The three counts are 0, 1.5 MB and 3 MB at 0, 1 and 2 seconds. That is 3,000,000 bytes in 2
    // s, or 1.5 MB/s, and the 3,000,000 bytes left take 2 s, giving "1.50 MB/s  0:02".
    for (int64_t second = 0; second <= 2; ++second) {
        now = static_cast<uint32_t>(second * 1000);
        m_window.OnNotification({WM_BYTE_COUNT, second * 1'500'000, 6'000'000, {}});
    }
    EXPECT_EQ(m_player.m_variables["p2"], "3000.000KB/6000.000KB");
    EXPECT_EQ(m_player.m_variables["speed"], "1.50 MB/s  0:02");
    // The next step ends it, and nothing is set again while it stays empty.
    m_window.OnNotification({WM_STATUS_TEXT, 0, 0, "Extracting"});
    EXPECT_EQ(m_player.m_variables["speed"], "");
    // With the speed already empty, the item count must produce only its own p2 call and no
    // further "speed" assignment.
    m_player.m_calls.clear();
    m_window.OnNotification({WM_ITEM_COUNT, 1, 3, {}});
    EXPECT_EQ(m_player.m_calls, (std::vector<std::string>{"SetVariable p2=1/3"}));
}

TEST_F(UpdaterWindow, CommandsAreExactAndCaseSensitive) {
    // Each recognised option command changes the shared option and rewrites the option file at
    // once, so the file content is checked after every command.
    m_player.Command("startdirect");
    EXPECT_TRUE(Options().bDirectlyRun);
    EXPECT_EQ(m_dir.Read("updater.option.xml"),
              "\r\n<Option DirectlyRun=\"1\" WindowMode=\"1\" />");
    m_player.Command("donotstartwindow");
    EXPECT_FALSE(Options().bWindowMode);
    EXPECT_EQ(m_dir.Read("updater.option.xml"),
              "\r\n<Option DirectlyRun=\"1\" WindowMode=\"0\" />");
    EXPECT_EQ(m_player.m_calls.back(), "TGotoFrame windowmode 0");

    m_player.m_calls.clear();
    // Wrong case, an empty command and unknown names are all expected to leave the player
    // untouched and the optimize flag unset.
    for (const char* ignored : {"Close", "CLOSE", "btn", "StartDirect", "Arrange", "unknown", ""})
        m_player.Command(ignored);
    EXPECT_TRUE(m_player.m_calls.empty());
    EXPECT_FALSE(m_worker->m_flags.m_bOptimizeRequested);
    m_player.Command("arrange");
    EXPECT_TRUE(m_worker->m_flags.m_bOptimizeRequested);
    // The drag commands must not open any message box.
    m_player.Command("beginDrag");
    m_player.Command("endDrag");
    EXPECT_TRUE(m_boxes.Shown().empty());
}

TEST_F(UpdaterWindow, MainButton) {
    ASSERT_TRUE(m_window.OnInitDialog());
    Display();
    // Cancel answered No: the worker goes on, the caption stays.
    m_player.Command("Btn");
    Display();
    // The recording box answers No unless told otherwise, so the first press only asks the
    // question.
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"text of CancelQuestion"});
    // The worker is held while the question is open.
    EXPECT_EQ(
        m_worker->m_calls,
        (std::vector<std::string>{"ResetRetryCounters", "StartUpdate (busy)", "Hold", "Release"}));
    EXPECT_EQ(m_player.m_variables["Btn_Up_Text"], "text of Cancel");
    // Answered Yes: the stop is requested at once and the caption offers Update.
    m_boxes.SetAnswer(platform::BoxAnswer::Yes);
    m_player.Command("Btn");
    Display();
    EXPECT_EQ(m_worker->m_calls.back(), "RequestStop");
    EXPECT_EQ(m_player.m_variables["Btn_Up_Text"], "text of Update");
    // Update while the old worker still runs: nothing.
    const size_t calls = m_worker->m_calls.size();
    m_player.Command("Btn");
    Display();
    EXPECT_EQ(m_player.m_variables["Btn_Up_Text"], "text of Update");
    EXPECT_EQ(m_worker->m_calls.size(), calls);
}

TEST_F(UpdaterWindow, UpdateStartsANewWorker) {
    // Setting the caption directly picks the Update path without OnInitDialog, so no
    // ResetRetryCounters is expected before StartUpdate here.
    m_player.m_variables["Btn_Up_Text"] = "text of Update";
    m_player.Command("Btn");
    EXPECT_EQ(m_worker->m_calls, std::vector<std::string>{"StartUpdate"});
    Display();
    EXPECT_EQ(m_player.m_variables["Btn_Up_Text"], "text of Cancel");
    // Cancel with no worker running does nothing.
    m_worker->m_bRunning = false;
    m_player.Command("Btn");
    EXPECT_TRUE(m_boxes.Shown().empty());
    EXPECT_EQ(m_worker->m_calls, std::vector<std::string>{"StartUpdate"});
}

// While either flag is set, close only shows its warning and the test carries on. Once both are
// clear, close ends the process with code 0, which is why the last call runs inside EXPECT_EXIT.
TEST_F(UpdaterWindow, CloseWaitsForMergesAndSwaps) {
    m_worker->m_flags.m_bMerging = true;
    m_player.Command("close");
    m_worker->m_flags.m_bMerging = false;
    m_worker->m_flags.m_bOptimizeFinishing = true;
    m_player.Command("close");
    EXPECT_EQ(m_boxes.Texts(), (std::vector<std::string>{"text of MergingWarning",
                                                         "text of Optimizefinishingwarning"}));
    m_worker->m_flags.m_bOptimizeFinishing = false;
    EXPECT_EXIT(m_player.Command("close"), ::testing::ExitedWithCode(0), "");
}

// In the test process the launch fails, and the terminal message box writes the error text with
// its number and ends the process with code 0.
TEST_F(UpdaterWindow, StartLaunchesTheGame) {
    m_player.m_variables["Btn_Up_Text"] = "text of Start";
    EXPECT_EXIT(
        {
            platform::SetMessageBox(platform::MakeTerminalMessageBox());
            m_player.Command("Btn");
        },
        ::testing::ExitedWithCode(0), "text of CannotRunVx_exe \\(378\\)");
}

} // namespace
