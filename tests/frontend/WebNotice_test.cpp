// The notice view in the player's window on a virtual display, showing pages of a server on
// 127.0.0.1 that try what a hostile remote page would.
#include "frontend/WebNotice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "frontend/NoticePolicy.h"
#include "frontend/SkinWindowTest.h"
#include "frontend/WebView.h"
#include "support/FaultyHttpServer.h"

namespace {

using testsupport::CFaultyHttpServer;

// Header text passed with each page, each line ending in CRLF as HTTP header lines do, so that the
// view takes the server's body as HTML.
constexpr const char* kHtml = "Content-Type: text/html\r\n";

// A remote page would try every way it could find to reach the program.
constexpr const char* kReachingPage = R"(<!DOCTYPE html>
<html><head><title>notice</title></head><body>
<div id="fake" data-command="close">close</div>
<script>
try { window.webkit.messageHandlers.fscommand.postMessage(["close", ""]); } catch (e) {}
try { window.veltrane.fscommand("close"); } catch (e) {}
document.getElementById("fake").click();
document.title = "tried";
</script></body></html>)";

// Fixture that adds a local HTTP server and one notice view to the player's window. The notice is
// made on first use, so a test may build it itself, connect signals, and only then load a page.
class WebNotice : public testsupport::SkinWindowTest {
protected:
    // The notice in the skin's notice area, showing the server's page at the path.
    void ShowNotice(const std::string& path) {
        // A notice the test has already made is kept, so signals connected to it before the first
        // load still fire.
        if (!m_notice)
            m_notice = std::make_unique<frontend::CWebNotice>(m_player->Window());
        m_notice->Navigate(m_server.Address(path));
        // This is the same rectangle the test skin reports for its notice element: x 20, y 100,
        // 360 wide and 180 high.
        m_notice->Place(20, 100, 360, 180);
        ShowAtCorner();
    }

    std::string Title() const {
        // The title is null until a page has set one, so an empty string stands in for it to keep
        // comparisons simple.
        const char* title = webkit_web_view_get_title(m_notice->View());
        return title ? title : "";
    }
    // The test pages report how far their scripts got by setting document.title, so waiting for a
    // title is waiting for the script. The result is whatever PumpUntil reports.
    bool WaitForTitle(const std::string& title) {
        return PumpUntil([&] { return Title() == title; });
    }

    // Counts the server's recorded requests for exactly this path. Each comparison adds 0 or 1.
    int RequestsFor(const std::string& path) const {
        int count = 0;
        for (const testsupport::HTTP_REQUEST& request : m_server.Requests())
            count += request.strPath == path;
        return count;
    }

    // The user's browser as the desktop would start it, recording what it was given.
    std::string RecordingBrowser() {
        const std::string browser =
            m_dir.Write("bin/xdg-open", "#!/bin/sh\necho \"$1\" >> \"$0.out\"\n");
        // The script must be executable, or a lookup through PATH cannot run it.
        chmod(browser.c_str(), 0755);
        // The temporary directory's path ends with a separator, which is why "bin:" can follow it
        // directly. The last argument of 1 replaces the current PATH.
        setenv("PATH", (m_dir.Path() + "bin:" + std::getenv("PATH")).c_str(), 1);
        return "bin/xdg-open.out";
    }

    // Records every request, which RequestsFor counts to tell whether a page was fetched at all or
    // fetched again.
    CFaultyHttpServer m_server;
    std::unique_ptr<frontend::CWebNotice> m_notice;
};

TEST_F(WebNotice, SitsInItsAreaAndCannotRaiseCommands) {
    m_server.ServeWithHeaders("/notice.html", kReachingPage, kHtml);
    ShowNotice("/notice.html");
    // The title becomes "tried" only after every attempt in the script has run, so the check below
    // comes after all of them.
    ASSERT_TRUE(WaitForTitle("tried"));
    // Gives any message the page posted time to reach the program before the test concludes that
    // no command was raised.
    PumpFor(300);
    EXPECT_TRUE(m_commands.empty());

    // The browser's border lies outside the notice area.
    GtkWidget* view = GTK_WIDGET(m_notice->View());
    int x = 0, y = 0;
    ASSERT_TRUE(gtk_widget_translate_coordinates(view, GTK_WIDGET(m_player->Window().Window()), 0,
                                                 0, &x, &y));
    // The view sits 2 pixels outside the area on each side: 20 − 2 = 18 and 100 − 2 = 98.
    EXPECT_EQ(x, 18);
    EXPECT_EQ(y, 98);
    // It is also 4 pixels larger: 360 + 2×2 = 364 and 180 + 2×2 = 184.
    EXPECT_EQ(gtk_widget_get_allocated_width(view), 364);
    EXPECT_EQ(gtk_widget_get_allocated_height(view), 184);
}

TEST_F(WebNotice, ShowsOnlyWebPages) {
    // The page tries local files and other programs' schemes, then goes on to a web page.
    m_server.ServeWithHeaders("/a.html", R"(<title>A</title><script>
for (const place of ["file:///etc/hostname", "x-veltrane-test:--option", "data:text/html,x"])
    try { location.href = place; } catch (e) {}
setTimeout(() => { location.href = "/b.html"; }, 300);
</script>)",
                              kHtml);
    // This is the only address the page may reach. The script goes there after 300 ms, once its
    // earlier attempts have had their chance.
    m_server.ServeWithHeaders("/b.html", "<title>B</title>", kHtml);
    std::vector<std::string> shown;
    // The notice is built here, not in ShowNotice, so the commit listener is attached before the
    // first load begins.
    m_notice = std::make_unique<frontend::CWebNotice>(m_player->Window());
    // Records the URI of each committed load. The unary + turns the capture-free lambda into a
    // plain function pointer, which G_CALLBACK needs.
    g_signal_connect(m_notice->View(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer list) {
                         if (event == WEBKIT_LOAD_COMMITTED)
                             static_cast<std::vector<std::string>*>(list)->push_back(
                                 webkit_web_view_get_uri(view));
                     }),
                     &shown);
    ShowNotice("/a.html");
    ASSERT_TRUE(WaitForTitle("B"));
    // Only the two HTTP pages ever committed, so the file, custom-scheme and data addresses were
    // all stopped before loading.
    const std::vector<std::string> web = {m_server.Address("/a.html"), m_server.Address("/b.html")};
    EXPECT_EQ(shown, web);

    // Nor does it start at an address of another kind.
    m_notice->Navigate("file:///etc/hostname");
    PumpFor(500);
    EXPECT_EQ(Title(), "B");
    EXPECT_EQ(shown, web);
}

TEST_F(WebNotice, NewWindowsReachTheBrowserOnlyForWebAddresses) {
    // The record file stays empty unless something hands an address to the desktop's browser.
    const std::string opened = RecordingBrowser();
    // Four links, each 40 pixels high, the web address last.
    const char* links[] = {"file:///etc/hostname", "javascript:document.title='ran'",
                           "x-veltrane-test:--option", "https://veltrane.example/news"};
    // With a zero margin, link i covers page y from 40i to 40i + 40.
    std::string page = "<title>links</title><body style='margin:0'>";
    for (const char* link : links)
        page += std::string("<a target='_blank' style='display:block;height:40px' href=\"") + link +
                "\">link</a>";
    // A script's click is no user's.
    page += "<a id='scripted' target='_blank' href='https://veltrane.example/scripted'></a>"
            "<script>document.getElementById('scripted').click()</script>";
    m_server.ServeWithHeaders("/links.html", page, kHtml);
    ShowNotice("/links.html");
    ASSERT_TRUE(WaitForTitle("links"));
    for (int i = 0; i < 4; ++i) {
        // The page starts at window y 100, so y = 100 + 40i + 20 hits the middle of link i. For
        // example, i = 3 gives 240. X 60 lies inside the notice's x range of 20 to 380.
        Xdotool({"mousemove", "60", std::to_string(100 + 40 * i + 20), "click", "1"});
        PumpFor(200);
    }
    // Waits until the recorder has written something, then keeps pumping so that any later,
    // unwanted open would also be recorded.
    EXPECT_TRUE(PumpUntil([&] { return m_dir.Read(opened) != ""; }));
    PumpFor(500);
    // Exactly one line: the https link. The file and custom-scheme links and the scripted click
    // were not passed on.
    EXPECT_EQ(m_dir.Read(opened), "https://veltrane.example/news\n");
    // The title is unchanged, so the javascript: link did not run in the page.
    EXPECT_EQ(Title(), "links");
    EXPECT_TRUE(m_commands.empty());
}

TEST_F(WebNotice, NothingItReceivesIsSaved) {
    const std::string marker = "VELTRANE-SAVED-MARKER";
    const std::string desktop = "[Desktop Entry]\nType=Application\nExec=true " + marker + "\n";
    // The content type and file name of this resource are chosen to be a runnable desktop entry if
    // it were ever saved.
    m_server.ServeWithHeaders("/entry.desktop", desktop,
                              "Content-Type: application/x-desktop\r\n"
                              "Content-Disposition: attachment; filename=\"run.desktop\"\r\n");
    m_server.ServeWithHeaders("/page.txt", marker,
                              "Content-Type: text/plain\r\nContent-Disposition: attachment\r\n");
    m_server.ServeWithHeaders("/blob.bin", marker, "Content-Type: application/octet-stream\r\n");
    // The page offers the marker in three ways: the entry in an iframe, a clicked download link,
    // and a navigation to an attachment after 300 ms.
    m_server.ServeWithHeaders("/offer.html", R"(<title>offer</title>
<iframe src="/entry.desktop"></iframe>
<a id="save" href="/blob.bin" download="run.sh">save</a>
<script>
document.getElementById("save").click();
setTimeout(() => { location.href = "/page.txt"; }, 300);
</script>)",
                              kHtml);
    ShowNotice("/offer.html");
    // The download link's file may be dropped before it is even asked for.
    EXPECT_TRUE(
        PumpUntil([&] { return RequestsFor("/entry.desktop") && RequestsFor("/page.txt"); }));
    // Leaves time for any download that had started to finish writing.
    PumpFor(1000);
    // The title is still "offer", so the attachment navigation did not replace the page.
    EXPECT_EQ(Title(), "offer");
    // Any regular file anywhere under the test home whose bytes contain the marker means something
    // was saved. Files are read in binary so that nothing is altered on the way in.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(s_home)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string content{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(content.find(marker), std::string::npos) << "saved as " << entry.path();
    }
}

TEST_F(WebNotice, CannotReadTheProgramsStorage) {
    m_server.ServeWithHeaders("/keep.html", R"(<script>
localStorage.setItem("secret", "kept");
document.cookie = "secret=kept; max-age=3600";
document.title = "kept";
</script>)",
                              kHtml);
    m_server.ServeWithHeaders("/read.html", R"(<script>
document.title = "read:" + localStorage.getItem("secret") + "|" + document.cookie;
</script>)",
                              kHtml);
    // A page of the same site in a view with the program's storage keeps a secret there.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitWebView* program = frontend::NewWebView(content, frontend::WebStorage::Shared);
    // Sinks the floating reference, so the test owns the view until the g_object_unref below.
    g_object_ref_sink(program);
    webkit_web_view_load_uri(program, m_server.Address("/keep.html").c_str());
    ASSERT_TRUE(PumpUntil([program] {
        const char* title = webkit_web_view_get_title(program);
        return title && std::string(title) == "kept";
    }));
    ShowNotice("/read.html");
    // "null" from localStorage and an empty cookie string show that the notice sees none of what
    // the shared storage holds.
    EXPECT_TRUE(WaitForTitle("read:null|"));
    g_object_unref(program);
    g_object_unref(content);
}

TEST_F(WebNotice, IsLoadedOnceMoreAfterItsWebProcessEndsThenLeftOut) {
    m_server.ServeWithHeaders("/notice.html", "<title>news</title>", kHtml);
    ShowNotice("/notice.html");
    ASSERT_TRUE(WaitForTitle("news"));
    // The first end of the web process is followed by one more load. It shows as a second request
    // and the title returning.
    webkit_web_view_terminate_web_process(m_notice->View());
    EXPECT_TRUE(PumpUntil([&] { return RequestsFor("/notice.html") == 2 && Title() == "news"; }));
    EXPECT_TRUE(gtk_widget_is_visible(GTK_WIDGET(m_notice->View())));

    // After a second end there is no further request, and the notice is hidden instead of being
    // reloaded.
    webkit_web_view_terminate_web_process(m_notice->View());
    PumpFor(1000);
    EXPECT_EQ(RequestsFor("/notice.html"), 2);
    EXPECT_FALSE(gtk_widget_is_visible(GTK_WIDGET(m_notice->View())));
    // The skin beneath still answers.
    EXPECT_EQ(m_player->TGetProperty("notice", frontend::PROPERTY_WIDTH), "360");
}

TEST(NoticePolicy, WhatTheNoticeMayShowOpenOrSave) {
    // Each address is paired with whether the notice may display it and whether it may be handed
    // to the browser. The table shows the two differ: about:blank may be shown but not opened.
    const struct {
        const char* uri;
        bool show, open;
    } addresses[] = {
        {"http://veltrane.example/", true, true},
        {"HTTPS://veltrane.example/news?a=1", true, true},
        {"about:blank", true, false},
        {"about:config", false, false},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"data:text/html,x", false, false},
        {"x-veltrane-test:--option", false, false},
        {"httpx://veltrane.example/", false, false},
        {"/relative", false, false},
        {"", false, false},
        {nullptr, false, false},
    };
    for (const auto& a : addresses) {
        // A null address is printed as "(none)", because streaming a null char pointer is
        // undefined.
        EXPECT_EQ(frontend::MayShowInNotice(a.uri), a.show) << (a.uri ? a.uri : "(none)");
        EXPECT_EQ(frontend::MayOpenInBrowser(a.uri), a.open) << (a.uri ? a.uri : "(none)");
    }
    // By this table, a disposition counts as an attachment when its type is anything other than
    // inline. Case and surrounding spaces are ignored, and a missing or empty value is not an
    // attachment.
    const struct {
        const char* disposition;
        bool attachment;
    } dispositions[] = {
        {nullptr, false},
        {"inline", false},
        {" Inline ; x=1", false},
        {"attachment", true},
        {"ATTACHMENT; filename=\"a.desktop\"", true},
        {"form-data; name=x", true},
        {"", false},
    };
    for (const auto& d : dispositions)
        EXPECT_EQ(frontend::IsAttachment(d.disposition), d.attachment)
            << (d.disposition ? d.disposition : "(none)");
}

} // namespace
