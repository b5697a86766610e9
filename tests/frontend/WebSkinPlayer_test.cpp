// The graphical player, its window and the GTK boxes on a virtual display, with a small skin
// page of the tests' own.
#include "frontend/WebSkinPlayer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <thread>

#include "frontend/GtkMessageBox.h"
#include "frontend/ScriptText.h"
#include "frontend/SkinWindowTest.h"

namespace {

using frontend::CWebSkinPlayer;
using WebSkinPlayer = testsupport::SkinWindowTest;

TEST_F(WebSkinPlayer, VariablesShowExactlyAsSet) {
    // The values cover quotes, a closing script tag, backslashes and control characters, UTF-8
    // including the U+2028 line separator, template-literal syntax, and the empty string. Each
    // could break a value pasted into a script.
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
        // The element's text must equal the bytes exactly. That proves the value reached the page
        // as text, not as markup or code.
        EXPECT_EQ(Page("document.getElementById('status').textContent"), value);
        EXPECT_EQ(m_player->GetVariable("status"), value);
    }
    // "undefined" shows that the embedded script tag never ran.
    EXPECT_EQ(Page("window.bad"), "undefined");
    // A name that was never set reads back as an empty string.
    EXPECT_EQ(m_player->GetVariable("never set"), "");
}

TEST_F(WebSkinPlayer, PropertiesAreTheElementsRectangle) {
    // Property 0 is x, 1 is y, 8 is width and 9 is height, as the notice's 20, 100, 360 and 180
    // show.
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
    // A frame is shown both as the data-frame attribute and as the --frame custom property, so the
    // skin's CSS can use either.
    m_player->TGotoFrame("pm1", 40);
    EXPECT_EQ(Page("document.getElementById('pm1').dataset.frame"), "40");
    EXPECT_EQ(Page("document.getElementById('pm1').style.getPropertyValue('--frame')"), "40");
    m_player->TGotoFrame("pm1", 100);
    EXPECT_EQ(Page("document.getElementById('pm1').dataset.frame"), "100");
}

TEST_F(WebSkinPlayer, AFloodOfValuesReachesThePageAsItsLatest) {
    for (int i = 0; i < 10000; ++i) {
        m_player->SetVariable("p1", std::to_string(i));
        // Pump runs at i = 0, 100, …, 9900, which is 100 turns of the loop.
        if (i % 100 == 0)
            m_player->Pump(0);
    }
    EXPECT_EQ(m_player->GetVariable("p1"), "9999");
    // The page itself holds the last value, not only the player's copy.
    EXPECT_EQ(m_player->Evaluate("veltrane.variable('p1')"), "9999");
    // At most one update a turn of the loop, and none while the page has not taken the last.
    const int updates = std::stoi(Page("seen.p1"));
    EXPECT_GE(updates, 1);
    EXPECT_LE(updates, 101);
}

TEST_F(WebSkinPlayer, LoadFailsForAMissingSkinAndLeavesNoErrorPage) {
    // A separate player, so a failed load can be checked on a view that never had a skin.
    CWebSkinPlayer player;
    EXPECT_FALSE(player.LoadMovie(0, m_dir.Path() + "missing.html"));
    ASSERT_TRUE(player.LoadMovie(0, m_dir.Path() + "skin.html"));
    // The good load replaced anything the failed one left behind, so the title is the skin's own.
    EXPECT_EQ(player.Evaluate("document.title"), "skin test");
    EXPECT_EQ(player.TGetProperty("notice", 8), "360");
}

TEST_F(WebSkinPlayer, CommandsArriveAfterAQueryNotInsideIt) {
    // The command's message is on its way while the page still works on the answer.
    const std::string x = m_player->Evaluate(
        "veltrane.fscommand('arrange', 'now'); "
        "for (const end = Date.now() + 50; Date.now() < end;) {} veltrane.measure('notice', 0)");
    EXPECT_EQ(x, "20");
    // Commands are not dispatched while Evaluate is waiting for its answer. They arrive later from
    // the loop, in "name|argument" form.
    EXPECT_TRUE(m_commands.empty()) << "raised inside the query";
    EXPECT_TRUE(PumpUntil([this] { return !m_commands.empty(); }));
    EXPECT_EQ(m_commands, (std::vector<std::string>{"arrange|now"}));
}

TEST_F(WebSkinPlayer, ClicksRaiseCommandsAndTheRightButtonAndEscapeAreSwallowed) {
    ShowAtCorner();
    // With the window at the corner, 60,70 is over the skin's main button.
    Xdotool({"mousemove", "60", "70", "click", "1"});
    ASSERT_TRUE(PumpUntil([this] { return !m_commands.empty(); }));
    EXPECT_EQ(m_commands, (std::vector<std::string>{"Btn|main"}));

    m_commands.clear();
    Xdotool({"mousemove", "250", "70", "click", "1"}); // no command there
    // A right click on that same button raises nothing.
    Xdotool({"mousemove", "60", "70", "click", "3"});
    // A click while the right button is held is lost.
    Xdotool({"mousedown", "3", "click", "1", "mouseup", "3"});
    // The trailing "a" acts as a marker. Once the page has counted a key, the Escape sent before
    // it has had its chance to arrive.
    Xdotool({"key", "Escape", "key", "a"});
    ASSERT_TRUE(PumpUntil([this] { return Page("seen.keys") != "0"; }));
    PumpFor(300);
    EXPECT_TRUE(m_commands.empty());
    EXPECT_EQ(Page("seen.right"), "0");
    EXPECT_EQ(Page("seen.escapes"), "0");
    // No visible toplevel may hold a GtkMenu, so no context menu opened from the right clicks.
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
    // Escape goes down in the player's window and comes up in the other window, so the player
    // never sees the release.
    Xdotool({"keydown", "Escape"});
    PumpFor(200);
    focus("elsewhere");
    Xdotool({"keyup", "Escape"});
    PumpFor(200);
    focus("Veltrane");
    // A click that still raises the command shows the window forgot the held Escape when it lost
    // focus.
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
    // Waits until the window's origin is no longer 0,0, meaning the drag has been applied.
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
    // 400 by 300 matches the skin's bgtop width and the page's height from the property table.
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    // A close request is sent while the skin is showing.
    gtk_window_close(window);
    PumpFor(200);
    // The window stays visible, so the request was ignored.
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
}

TEST_F(WebSkinPlayer, TheFaceComesBackWithItsValuesAfterItsWebProcessEnds) {
    ShowAtCorner();
    m_player->SetVariable("status", "downloading");
    m_player->TGotoFrame("pm1", 40);
    ASSERT_EQ(Page("document.getElementById('status').textContent"), "downloading");
    // Ends the page's web process while the player holds a variable and a frame.
    webkit_web_view_terminate_web_process(m_player->View());
    // Set while the page is away.
    m_player->SetVariable("status", "extracting");
    EXPECT_TRUE(PumpUntil(
        [this] { return Page("document.getElementById('status').textContent") == "extracting"; }));
    // The frame set before the end is restored as well.
    EXPECT_EQ(Page("document.getElementById('pm1').dataset.frame"), "40");
    EXPECT_EQ(m_player->TGetProperty("notice", frontend::PROPERTY_WIDTH), "360");
    Xdotool({"mousemove", "60", "70", "click", "1"});
    EXPECT_TRUE(PumpUntil([this] { return !m_commands.empty(); }));
    EXPECT_EQ(m_commands, (std::vector<std::string>{"Btn|main"}));
}

TEST_F(WebSkinPlayer, AfterASecondEndThePlayerGoesOnWithoutAFace) {
    ShowAtCorner();
    // Queries notice x once while the page is alive, so the player has an answer on record.
    ASSERT_EQ(m_player->TGetProperty("notice", frontend::PROPERTY_X), "20");
    webkit_web_view_terminate_web_process(m_player->View());
    // The first end is followed by a reload, which shows the skin's title again. The second end is
    // not.
    ASSERT_TRUE(PumpUntil([this] { return Page("document.title") == "skin test"; }));
    webkit_web_view_terminate_web_process(m_player->View());
    PumpFor(300);

    // Measurements answer at once with what the page told; values are still kept.
    const auto start = std::chrono::steady_clock::now();
    // With no page, notice x is answered from the value recorded before. bgtop width was never
    // asked while the page lived, so it is empty.
    EXPECT_EQ(m_player->TGetProperty("notice", frontend::PROPERTY_X), "20");
    EXPECT_EQ(m_player->TGetProperty("bgtop", frontend::PROPERTY_WIDTH), "");
    EXPECT_EQ(m_player->Evaluate("document.title"), "");
    // None of these calls waits on the missing page.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    m_player->SetVariable("status", "done");
    EXPECT_EQ(m_player->GetVariable("status"), "done");

    // The window's close request stands in for the skin's close button.
    gtk_window_close(m_player->Window().Window());
    EXPECT_TRUE(PumpUntil([this] { return !m_commands.empty(); }));
    EXPECT_EQ(m_commands, (std::vector<std::string>{"close|"}));
}

TEST_F(WebSkinPlayer, ASkinThatCannotComeBackLeavesTheWindowWithoutAFace) {
    ShowAtCorner();
    ASSERT_EQ(m_player->TGetProperty("notice", frontend::PROPERTY_X), "20");
    // With the skin file gone, the reload after the end cannot succeed.
    std::remove((m_dir.Path() + "skin.html").c_str());
    webkit_web_view_terminate_web_process(m_player->View());
    gtk_window_close(m_player->Window().Window());
    // The close request is repeated on every turn. A request handled before the player has given
    // up on the face would be ignored, as it is while a skin is showing.
    EXPECT_TRUE(PumpUntil([this] {
        if (m_commands.empty())
            gtk_window_close(m_player->Window().Window());
        return !m_commands.empty();
    }));
    EXPECT_EQ(m_commands.front(), "close|");
    // Notice x, recorded earlier, still answers.
    EXPECT_EQ(m_player->TGetProperty("notice", frontend::PROPERTY_X), "20");
}

// What a user sees of a box and how they answer it. The box runs its own loop on the
// window's thread, so the user's part is played from inside that loop.
struct BOX_USER {
    // The answer the simulated user gives to the box.
    gint response = GTK_RESPONSE_NONE;
    // Set once a box has been answered. It stops the polling and tells the test that a box
    // appeared.
    bool bAnswered = false;
    std::string strTitle, strText;
    bool bModal = false;
    GtkWindow* pOwner = nullptr;

    // Runs as a GLib timeout on the window's main context, so it also fires inside the box's own
    // nested loop. It records the first visible message dialog's title, text, modality and owner,
    // then answers it. It keeps polling until it has answered.
    static gboolean LookForTheBox(gpointer data) {
        auto* user = static_cast<BOX_USER*>(data);
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w && !user->bAnswered; w = w->next) {
            if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data)))
                continue;
            GtkWindow* box = GTK_WINDOW(w->data);
            user->strTitle = gtk_window_get_title(box);
            gchar* text = nullptr;
            // The text property is returned as a copy, which is freed after it has been stored.
            g_object_get(box, "text", &text, nullptr);
            user->strText = text ? text : "";
            g_free(text);
            user->bModal = gtk_window_get_modal(box);
            user->pOwner = gtk_window_get_transient_for(box);
            user->bAnswered = true;
            gtk_dialog_response(GTK_DIALOG(box), user->response);
        }
        // Frees only the list, not the windows in it.
        g_list_free(windows);
        return user->bAnswered ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }
};

TEST_F(WebSkinPlayer, BoxesOfOtherThreadsShowOnTheWindowsThreadAndWaitForTheAnswer) {
    ShowAtCorner();
    // The previous box maker is kept so it can be restored at the end.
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
        // Polls every 20 ms on the window's main context.
        const guint looking = g_timeout_add(20, BOX_USER::LookForTheBox, &user);
        // The box is requested from another thread, which blocks until the window's thread has
        // shown it and it has been answered.
        std::future<platform::BoxAnswer> answer = std::async(std::launch::async, [&c] {
            return platform::ShowMessageBox("updater", "Stop the update?",
                                            platform::BoxIcon::Question, c.buttons);
        });
        // This thread must keep pumping, or the box request could never reach the window's loop.
        EXPECT_TRUE(PumpUntil([&answer] {
            return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
        // If no box was found, the timeout is removed so it cannot touch user after the loop
        // iteration ends.
        if (!user.bAnswered)
            g_source_remove(looking);
        ASSERT_TRUE(user.bAnswered) << "no box appeared";
        EXPECT_EQ(user.strTitle, "updater");
        EXPECT_EQ(user.strText, "Stop the update?");
        EXPECT_TRUE(user.bModal);
        // The box is owned by the player's window, not a free-standing window.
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
