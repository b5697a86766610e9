// The graphical player, its window, the notice view and the GTK boxes on a virtual display,
// with small pages of the tests' own.
#include "frontend/WebSkinPlayer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "frontend/GtkMessageBox.h"
#include "frontend/MainLoop.h"
#include "frontend/ScriptText.h"
#include "frontend/WebNotice.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/VirtualDisplay.h"

namespace {

using frontend::CWebSkinPlayer;

constexpr const char* kSkinPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>skin test</title><style>
html, body { margin: 0; }
body { position: relative; width: 400px; height: 300px; }
div { position: absolute; }
#bgtop { left: 0; top: 0; width: 400px; height: 40px; }
#button { left: 10px; top: 50px; width: 100px; height: 40px; background: #c00; }
#plain { left: 200px; top: 50px; width: 100px; height: 40px; background: #0c0; }
#notice { left: 20px; top: 100px; width: 360px; height: 180px; }
</style></head><body>
<div id="bgtop"><span id="status" data-variable="status"></span></div>
<div id="button" data-command="Btn" data-argument="main"></div>
<div id="plain"></div><div id="pm1"></div><div id="notice"></div>
<script>
window.seen = {p1: 0, right: 0, escapes: 0, keys: 0};
document.addEventListener("veltrane:variable", (e) => { if (e.detail.name === "p1") seen.p1++; });
document.addEventListener("mousedown", (e) => { if (e.button === 2) seen.right++; });
document.addEventListener("contextmenu", () => seen.right++);
document.addEventListener("keydown", (e) => { if (e.key === "Escape") seen.escapes++; else seen.keys++; });
</script></body></html>)";

// A remote page would try every way it could find to reach the program.
constexpr const char* kNoticePage = R"(<!DOCTYPE html>
<html><head><title>notice</title></head><body>
<div id="fake" data-command="close">close</div>
<script>
try { window.webkit.messageHandlers.fscommand.postMessage(["close", ""]); } catch (e) {}
try { window.veltrane.fscommand("close"); } catch (e) {}
document.getElementById("fake").click();
document.title = "tried";
</script></body></html>)";

class WebSkinPlayer : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The display outlives every test of the process: GTK ends a process whose display
        // goes away.
        static testsupport::CVirtualDisplay display;
        s_display = display.Name();
        s_ready = display.Started() && gtk_init_check(nullptr, nullptr);
        if (s_ready)
            frontend::AdoptMainThread();
    }

    void SetUp() override {
        if (!s_ready)
            GTEST_SKIP() << "no virtual display";
        m_player = std::make_unique<CWebSkinPlayer>();
        m_player->SetFSCommandHandler([this](const std::string& command, const std::string& arg) {
            m_commands.push_back(command + "|" + arg);
        });
        ASSERT_TRUE(m_player->LoadMovie(0, m_dir.Write("skin.html", kSkinPage)));
    }

    std::string Page(const std::string& expression) {
        return m_player->Evaluate("String(" + expression + ")");
    }

    // Runs the window's loop as the updater does, until the condition holds or time is up.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done() && std::chrono::steady_clock::now() < end)
            m_player->Pump(10);
        return done();
    }
    void PumpFor(int ms) {
        PumpUntil([] { return false; }, ms);
    }

    void ShowAtCorner() {
        m_player->MoveWindow(0, 0, 400, 300);
        m_player->ShowWindow();
        GtkWidget* view = GTK_WIDGET(m_player->View());
        ASSERT_TRUE(PumpUntil([view] { return gtk_widget_get_mapped(view) != 0; }));
        PumpFor(300);
    }

    // Input as a user gives it, through the X server.
    void Xdotool(const std::vector<std::string>& arguments) {
        const testsupport::RUN_RESULT result =
            testsupport::RunProgram("/usr/bin/xdotool", arguments, {{"DISPLAY", s_display}});
        ASSERT_EQ(result.nExitCode, 0) << result.strStderr;
    }

    static inline bool s_ready = false;
    static inline std::string s_display;
    testsupport::TempDir m_dir;
    std::unique_ptr<CWebSkinPlayer> m_player;
    std::vector<std::string> m_commands;
};

TEST_F(WebSkinPlayer, VariablesShowExactlyAsSet) {
    const std::vector<std::string> values = {
        "plain",
        R"(He said "stop" and 'go')",
        "</script><script>window.bad = 1</script>",
        "back\\slash, new\nline, tab\t",
        "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xE2\x80\xA8 done",
        "${template} `tick`",
        "",
    };
    for (const std::string& value : values) {
        m_player->SetVariable("status", value);
        EXPECT_EQ(Page("document.getElementById('status').textContent"), value);
        EXPECT_EQ(m_player->GetVariable("status"), value);
    }
    EXPECT_EQ(Page("window.bad"), "undefined");
    EXPECT_EQ(m_player->GetVariable("never set"), "");
}

TEST_F(WebSkinPlayer, PropertiesAreTheElementsRectangle) {
    const struct {
        const char* target;
        int property;
        const char* expected;
    } cases[] = {
        {"notice", 0, "20"}, {"notice", 1, "100"}, {"notice", 8, "360"}, {"notice", 9, "180"},
        {"bgtop", 8, "400"}, {"/", 9, "300"},      {"missing", 8, ""},   {"notice", 2, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_player->TGetProperty(c.target, c.property), c.expected)
            << c.target << " " << c.property;
}

TEST_F(WebSkinPlayer, FramesShowOnTheirClips) {
    m_player->TGotoFrame("pm1", 40);
    EXPECT_EQ(Page("document.getElementById('pm1').dataset.frame"), "40");
    EXPECT_EQ(Page("document.getElementById('pm1').style.getPropertyValue('--frame')"), "40");
    m_player->TGotoFrame("pm1", 100);
    EXPECT_EQ(Page("document.getElementById('pm1').dataset.frame"), "100");
}

TEST_F(WebSkinPlayer, AFloodOfValuesReachesThePageAsItsLatest) {
    for (int i = 0; i < 10000; ++i) {
        m_player->SetVariable("p1", std::to_string(i));
        if (i % 100 == 0)
            m_player->Pump(0);
    }
    EXPECT_EQ(m_player->GetVariable("p1"), "9999");
    EXPECT_EQ(m_player->Evaluate("veltrane.variable('p1')"), "9999");
    // At most one update a turn of the loop, and none while the page has not taken the last.
    const int updates = std::stoi(Page("seen.p1"));
    EXPECT_GE(updates, 1);
    EXPECT_LE(updates, 101);
}

TEST_F(WebSkinPlayer, LoadFailsForAMissingSkinAndLeavesNoErrorPage) {
    CWebSkinPlayer player;
    EXPECT_FALSE(player.LoadMovie(0, m_dir.Path() + "missing.html"));
    ASSERT_TRUE(player.LoadMovie(0, m_dir.Path() + "skin.html"));
    EXPECT_EQ(player.Evaluate("document.title"), "skin test");
    EXPECT_EQ(player.TGetProperty("notice", 8), "360");
}

TEST_F(WebSkinPlayer, CommandsArriveAfterAQueryNotInsideIt) {
    // The command's message is on its way while the page still works on the answer.
    const std::string x = m_player->Evaluate(
        "veltrane.fscommand('arrange', 'now'); "
        "for (const end = Date.now() + 50; Date.now() < end;) {} veltrane.measure('notice', 0)");
    EXPECT_EQ(x, "20");
    EXPECT_TRUE(m_commands.empty()) << "raised inside the query";
    EXPECT_TRUE(PumpUntil([this] { return !m_commands.empty(); }));
    EXPECT_EQ(m_commands, (std::vector<std::string>{"arrange|now"}));
}

TEST_F(WebSkinPlayer, ClicksRaiseCommandsAndTheRightButtonAndEscapeAreSwallowed) {
    ShowAtCorner();
    Xdotool({"mousemove", "60", "70", "click", "1"});
    ASSERT_TRUE(PumpUntil([this] { return !m_commands.empty(); }));
    EXPECT_EQ(m_commands, (std::vector<std::string>{"Btn|main"}));

    m_commands.clear();
    Xdotool({"mousemove", "250", "70", "click", "1"}); // no command there
    Xdotool({"mousemove", "60", "70", "click", "3"});
    // A click while the right button is held is lost.
    Xdotool({"mousedown", "3", "click", "1", "mouseup", "3"});
    Xdotool({"key", "Escape", "key", "a"});
    ASSERT_TRUE(PumpUntil([this] { return Page("seen.keys") != "0"; }));
    PumpFor(300);
    EXPECT_TRUE(m_commands.empty());
    EXPECT_EQ(Page("seen.right"), "0");
    EXPECT_EQ(Page("seen.escapes"), "0");
    for (GList* window = gtk_window_list_toplevels(); window; window = window->next)
        EXPECT_FALSE(GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(window->data))) &&
                     gtk_widget_get_visible(GTK_WIDGET(window->data)))
            << "a menu opened";
}

// Escape pressed in the window and released while another window has the focus does not
// leave the window deaf: its state is not remembered across a change of focus.
TEST_F(WebSkinPlayer, AnEscapeReleasedElsewhereLeavesTheWindowAnswering) {
    ShowAtCorner();
    GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(other), "elsewhere");
    gtk_window_move(GTK_WINDOW(other), 500, 400);
    gtk_widget_show(other);
    ASSERT_TRUE(PumpUntil([other] { return gtk_widget_get_mapped(other) != 0; }));
    // xdotool waits for the focus to arrive; the window's loop runs meanwhile on its own.
    auto focus = [this](const char* title) {
        std::thread user([this, title] {
            Xdotool({"search", "--name", std::string("^") + title + "$", "windowfocus", "--sync",
                     "%1"});
        });
        PumpFor(300);
        user.join();
        PumpFor(100);
    };
    focus("Veltrane");
    Xdotool({"keydown", "Escape"});
    PumpFor(200);
    focus("elsewhere");
    Xdotool({"keyup", "Escape"});
    PumpFor(200);
    focus("Veltrane");
    Xdotool({"mousemove", "60", "70", "click", "1"});
    EXPECT_TRUE(PumpUntil([this] { return !m_commands.empty(); }));
    EXPECT_EQ(m_commands, (std::vector<std::string>{"Btn|main"}));
    gtk_widget_destroy(other);
}

TEST_F(WebSkinPlayer, DraggingWithTheLeftButtonMovesTheWindow) {
    ShowAtCorner();
    // Each step reaches the window before the next is made, as a hand's would.
    for (const std::vector<std::string>& step : {std::vector<std::string>{"mousemove", "250", "70"},
                                                 {"mousedown", "1"},
                                                 {"mousemove", "260", "80"},
                                                 {"mousemove", "300", "120"},
                                                 {"mouseup", "1"}}) {
        Xdotool(step);
        PumpFor(100);
    }
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_player->Window().Window()));
    int x = 0, y = 0;
    EXPECT_TRUE(PumpUntil([&] {
        gdk_window_get_origin(window, &x, &y);
        return x != 0 || y != 0;
    }));
    // The window follows the mouse from where the first move with the button held began.
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 40);
}

TEST_F(WebSkinPlayer, TheWindowIsFramelessTitledAndIgnoresCloseRequests) {
    ShowAtCorner();
    GtkWindow* window = m_player->Window().Window();
    EXPECT_STREQ(gtk_window_get_title(window), "Veltrane");
    EXPECT_FALSE(gtk_window_get_decorated(window));
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    gtk_window_close(window);
    PumpFor(200);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
}

TEST_F(WebSkinPlayer, TheNoticeSitsInItsAreaAndCannotRaiseCommands) {
    frontend::CWebNotice notice(m_player->Window());
    gchar* uri =
        g_filename_to_uri(m_dir.Write("notice.html", kNoticePage).c_str(), nullptr, nullptr);
    notice.Navigate(uri);
    g_free(uri);
    notice.Place(20, 100, 360, 180);
    ShowAtCorner();
    ASSERT_TRUE(PumpUntil([&notice] {
        const char* title = webkit_web_view_get_title(notice.View());
        return title && std::string(title) == "tried";
    }));
    PumpFor(300);
    EXPECT_TRUE(m_commands.empty());

    // The browser's border lies outside the notice area.
    GtkWidget* view = GTK_WIDGET(notice.View());
    int x = 0, y = 0;
    ASSERT_TRUE(gtk_widget_translate_coordinates(view, GTK_WIDGET(m_player->Window().Window()), 0,
                                                 0, &x, &y));
    EXPECT_EQ(x, 18);
    EXPECT_EQ(y, 98);
    EXPECT_EQ(gtk_widget_get_allocated_width(view), 364);
    EXPECT_EQ(gtk_widget_get_allocated_height(view), 184);
}

TEST_F(WebSkinPlayer, ALinkOfTheNoticeForANewWindowOpensTheBrowser) {
    // The user's browser, as the desktop would start it.
    const std::string browser =
        m_dir.Write("bin/xdg-open", "#!/bin/sh\necho \"$1\" > \"$0.out\"\n");
    chmod(browser.c_str(), 0755);
    setenv("PATH", (m_dir.Path() + "bin:" + std::getenv("PATH")).c_str(), 1);
    frontend::CWebNotice notice(m_player->Window());
    gchar* uri = g_filename_to_uri(
        m_dir
            .Write("links.html", "<body style='margin:0'><a target='_blank' "
                                 "href='https://veltrane.example/news' style='display:block;"
                                 "height:100px'>news</a></body>")
            .c_str(),
        nullptr, nullptr);
    notice.Navigate(uri);
    g_free(uri);
    notice.Place(20, 100, 360, 180);
    ShowAtCorner();
    ASSERT_TRUE(PumpUntil([&notice] { return !webkit_web_view_is_loading(notice.View()); }));
    Xdotool({"mousemove", "60", "130", "click", "1"});
    EXPECT_TRUE(PumpUntil([this] { return m_dir.Read("bin/xdg-open.out") != ""; }));
    EXPECT_EQ(m_dir.Read("bin/xdg-open.out"), "https://veltrane.example/news\n");
    EXPECT_TRUE(m_commands.empty());
}

// What a user sees of a box and how they answer it. The box runs its own loop on the
// window's thread, so the user's part is played from inside that loop.
struct BOX_USER {
    gint response = GTK_RESPONSE_NONE;
    bool bAnswered = false;
    std::string strTitle, strText;
    bool bModal = false;
    GtkWindow* pOwner = nullptr;

    static gboolean LookForTheBox(gpointer data) {
        auto* user = static_cast<BOX_USER*>(data);
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w && !user->bAnswered; w = w->next) {
            if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data)))
                continue;
            GtkWindow* box = GTK_WINDOW(w->data);
            user->strTitle = gtk_window_get_title(box);
            gchar* text = nullptr;
            g_object_get(box, "text", &text, nullptr);
            user->strText = text ? text : "";
            g_free(text);
            user->bModal = gtk_window_get_modal(box);
            user->pOwner = gtk_window_get_transient_for(box);
            user->bAnswered = true;
            gtk_dialog_response(GTK_DIALOG(box), user->response);
        }
        g_list_free(windows);
        return user->bAnswered ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }
};

TEST_F(WebSkinPlayer, BoxesOfOtherThreadsShowOnTheWindowsThreadAndWaitForTheAnswer) {
    ShowAtCorner();
    auto previous = platform::SetMessageBox(frontend::MakeGtkMessageBox());
    const struct {
        gint response;
        platform::BoxButtons buttons;
        platform::BoxAnswer expected;
    } cases[] = {
        {GTK_RESPONSE_YES, platform::BoxButtons::YesNo, platform::BoxAnswer::Yes},
        {GTK_RESPONSE_NO, platform::BoxButtons::YesNo, platform::BoxAnswer::No},
        {GTK_RESPONSE_DELETE_EVENT, platform::BoxButtons::YesNo, platform::BoxAnswer::No},
        {GTK_RESPONSE_OK, platform::BoxButtons::Ok, platform::BoxAnswer::Ok},
    };
    for (const auto& c : cases) {
        BOX_USER user;
        user.response = c.response;
        const guint looking = g_timeout_add(20, BOX_USER::LookForTheBox, &user);
        std::future<platform::BoxAnswer> answer = std::async(std::launch::async, [&c] {
            return platform::ShowMessageBox("updater", "Stop the update?",
                                            platform::BoxIcon::Question, c.buttons);
        });
        EXPECT_TRUE(PumpUntil([&answer] {
            return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
        if (!user.bAnswered)
            g_source_remove(looking);
        ASSERT_TRUE(user.bAnswered) << "no box appeared";
        EXPECT_EQ(user.strTitle, "updater");
        EXPECT_EQ(user.strText, "Stop the update?");
        EXPECT_TRUE(user.bModal);
        EXPECT_EQ(user.pOwner, m_player->Window().Window());
        EXPECT_EQ(answer.get(), c.expected);
    }
    platform::SetMessageBox(std::move(previous));
}

TEST(ScriptString, KeepsEveryTextOneStringLiteral) {
    const struct {
        std::string bytes;
        std::string literal;
    } cases[] = {
        {"plain", R"("plain")"},
        {R"(a"b\c)", R"("a\"b\\c")"},
        {"</script>", R"("\u003c/script\u003e")"},
        {"line\nbreak\r\t", R"("line\u000abreak\u000d\u0009")"},
        {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frontend::ScriptString(c.bytes), c.literal) << c.bytes;
}

} // namespace
