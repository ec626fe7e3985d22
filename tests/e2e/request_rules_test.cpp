#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "engine/engine.h"
#include "policy/policy_image.h"
#include "engine/webkit/request_rules_host.h"
#include "engine/webkit/webkit_backend.h"
#include "os/gtk/gtk_desktop.h"
#include "tests/e2e/glib_wait.h"
#include "tests/e2e/private_hosts.h"
#include "tests/e2e/x_server.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Names the private hosts file maps to 127.0.0.1, where the test's server listens.
const char* const kTestHosts[] = {"allowed.test", "blocked.test", "sub.blocked.test", "open.blocked.test",
                                  "later.test",   "media.test",   "www.youtube.com"};

// Body of every answer to the internal origin; its title "internal" is what tests wait for.
const char* const kInternalEchoPage = "<!doctype html><title>internal</title><p>inside";

// One row per request the site answered, with the host stripped of its port and the path without
// its query.
struct Seen {
    std::string method;
    std::string host;
    std::string path;
    std::string restrict;  // the YouTube-Restrict header as it arrived, "-" when absent
};

// Answers each filtered request itself with the internal page, and keeps the success flag of each
// completed navigation in order.
class Recorder : public engine::ViewDelegate {
public:
    void WebResourceRequested(engine::WebResourceRequest& request) override {
        request.Respond(200, "OK", {{"Content-Type", "text/html"}}, kInternalEchoPage);
    }
    void NavigationCompleted(const engine::NavigationCompletedArgs& args) override { completed.push_back(args.isSuccess); }
    std::vector<bool> completed;
};

// The real engine in this process with our extension, on a private X server; one engine
// environment and one site server for the whole suite.
class RequestRulesTest : public ::testing::Test {
protected:
    // The site server is started before any view, so Url and the page handlers know its port. The
    // objects are raw statics shared by every test and deleted by hand in TearDownTestSuite. The
    // engine environment arrives through a callback and is waited for up to 20 s.
    static void SetUpTestSuite() {
        x_ = new e2e::XServer;
        e2e::UseForEngine(*x_);
        dir_ = new testing_support::TempDir;
        ::setenv("XDG_RUNTIME_DIR", dir_->path().c_str(), 1);
        desktop_ = os::gtk::CreateDesktop().release();
        site_ = new testing_support::LocalHttpServer;
        Serve(site_->server());
        site_->Start();
        window_ = desktop_->CreateTopLevel("rules test", &windowDelegate_).release();
        window_->ShowMaximized(os::Rect{0, 0, 800, 600});
        backend_ = engine::webkit::CreateBackend().release();
        engine::EnvironmentOptions options;
        options.userDataFolder = *dir_ / "engine";
        backend_->CreateEnvironment(options, [](engine::Result, std::unique_ptr<engine::Environment> e) {
            environment_ = e.release();
        });
        RunUntil([] { return environment_ != nullptr; });
    }
    // Environment before backend, window before desktop, X server last.
    static void TearDownTestSuite() {
        delete environment_;
        delete backend_;
        delete window_;
        delete site_;
        delete desktop_;
        delete dir_;
        delete x_;
    }

    // Without the rerun the test names do not resolve, so each test skips rather than fails.
    void SetUp() override {
        ASSERT_NE(environment_, nullptr);
        if (!e2e::HostsMapped()) GTEST_SKIP() << "needs the private hosts file (run as root)";
    }
    // Only the views go; seen_ keeps every request of the suite, so Saw and WaitToSee also see
    // requests made in earlier tests.
    void TearDown() override { views_.clear(); }


    static std::string Url(const std::string& host, const std::string& path, const char* scheme = "http") {
        return std::string(scheme) + "://" + host + ":" + std::to_string(site_->port()) + path;
    }

    static void Serve(httplib::Server& server) {
        server.set_logger([](const httplib::Request& request, const httplib::Response&) {
            std::lock_guard<std::mutex> lock(seenLock_);
            std::string host = request.get_header_value("Host");
            host = host.substr(0, host.rfind(':'));
            seen_.push_back({request.method, host, request.path,
                             request.has_header("YouTube-Restrict") ? request.get_header_value("YouTube-Restrict")
                                                                     : "-"});
        });
        // Answers the preflight of any cross-origin request, such as the fetch with a
        // YouTube-Restrict header, so the real request follows and gets recorded.
        server.Options(".*", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Access-Control-Allow-Origin", "*");
            response.set_header("Access-Control-Allow-Headers", "*");
        });
        // Asks blocked.test for something in every way a page can: an image under three spellings
        // of the name (plain, upper case, trailing dot), a script, an iframe on a subdomain,
        // fetch, XMLHttpRequest and WebSockets. It also requests open.blocked.test and
        // allowed.test, which the test waits for as evidence that the page ran.
        server.Get("/page.html", [](const httplib::Request& request, httplib::Response& response) {
            const std::string port = std::to_string(site_->port());
            auto at = [&](const std::string& host, const std::string& path, const char* scheme = "http") {
                return std::string(scheme) + "://" + host + ":" + port + path;
            };
            (void)request;
            std::string page = "<!doctype html><title>page</title>";
            page += "<img src='" + at("blocked.test", "/image.png") + "'>";
            page += "<img src='" + at("BLOCKED.TEST", "/upper.png") + "'>";
            page += "<img src='" + at("blocked.test.", "/dot.png") + "'>";
            page += "<img src='" + at("open.blocked.test", "/open.png") + "'>";
            page += "<script src='" + at("blocked.test", "/script.js") + "'></script>";
            page += "<iframe src='" + at("sub.blocked.test", "/frame.html") + "'></iframe>";
            page += "<script>";
            page += "fetch('" + at("blocked.test", "/fetch") + "').catch(() => {});";
            page += "const x = new XMLHttpRequest(); x.open('GET', '" + at("blocked.test", "/xhr") + "'); x.send();";
            page += "try { new WebSocket('" + at("blocked.test", "/socket", "ws") + "'); } catch (e) {}";
            // Reaches the WebSocket constructor through its prototype instead of the global name.
            page += "try { new (WebSocket.prototype.constructor)('" + at("blocked.test", "/socket-by-prototype", "ws") +
                    "'); } catch (e) {}";
            // The global URL is replaced, while the blocked socket is opened, by a function that
            // reports an allowed ws address, then restored; the request must still be refused.
            page += "try { const u = URL; URL = function () { return {href: '" + at("allowed.test", "/x", "ws") +
                    "'}; }; new WebSocket('" + at("blocked.test", "/socket-spoofed-url", "ws") +
                    "'); URL = u; } catch (e) {}";
            page += "try { new WebSocket('" + at("allowed.test", "/socket-allowed", "ws") + "'); } catch (e) {}";
            page += "fetch('" + at("allowed.test", "/fetch-allowed") + "').catch(() => {});";
            page += "</script>";
            response.set_content(page, "text/html");
        });
        // The name parameter tells the two views of the media test apart: the video asks
        // media.test for /stream-<name>, and the relative fetch of /media-page-ran-<name> proves
        // the page's script ran.
        server.Get("/media.html", [](const httplib::Request& request, httplib::Response& response) {
            const std::string port = std::to_string(site_->port());
            const std::string name = request.get_param_value("name");
            response.set_content("<!doctype html><title>media</title><video autoplay muted src='http://media.test:" + port +
                                     "/stream-" + name + "'></video><script>fetch('/media-page-ran-" + name +
                                     "')</script>",
                                 "text/html");
        });
        server.Get("/youtube.html", [](const httplib::Request&, httplib::Response& response) {
            const std::string port = std::to_string(site_->port());
            response.set_content("<!doctype html><title>yt</title><script>fetch('http://www.youtube.com:" + port +
                                     "/youtubei/v1/player', {headers: {'YouTube-Restrict': 'Moderate'}})"
                                     ".catch(() => {});</script>",
                                 "text/html");
        });
        // Registered after the specific pages, so it answers only the other GETs, with "ok" and a
        // CORS header so that cross-origin fetches succeed.
        server.Get(".*", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Access-Control-Allow-Origin", "*");
            response.set_content("ok", "text/plain");
        });
    }

    static bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
        return e2e::RunGlibUntil(condition, limit);
    }
    // Pumps the loop for 1.5 s with a condition that never holds, giving refused requests the time
    // they would have needed to arrive.
    static void Settle() { RunUntil([] { return false; }, 1500ms); }

    // The view's filter for the internal origin is added before the rules. A null settings pointer
    // leaves the view with no rules at all. Views stay in views_ until TearDown.
    engine::View* MakeView(Recorder* recorder, const json* settings) {
        engine::View* made = nullptr;
        environment_->CreateView(window_->Parent(), engine::ViewOptions{}, recorder,
                                 [&](engine::Result, std::unique_ptr<engine::View> view) {
                                     made = view.get();
                                     views_.push_back(std::move(view));
                                 });
        EXPECT_TRUE(RunUntil([&] { return made != nullptr; }));
        made->SetBounds(os::Rect{0, 0, 800, 600});
        (void)made->AddWebResourceRequestedFilter({"https://vandrel.invalid/*", engine::ResourceContext::All});
        if (settings) made->SetRequestRules(*settings);
        return made;
    }

    // Matches the path exactly, on any host and with any method; a query is not part of the
    // recorded path.
    static bool Saw(const std::string& path) {
        std::lock_guard<std::mutex> lock(seenLock_);
        for (const Seen& s : seen_)
            if (s.path == path) return true;
        return false;
    }
    static std::vector<Seen> SeenOf(const std::string& path) {
        std::lock_guard<std::mutex> lock(seenLock_);
        std::vector<Seen> out;
        for (const Seen& s : seen_)
            if (s.path == path) out.push_back(s);
        return out;
    }
    static bool WaitToSee(const std::string& path) { return RunUntil([&] { return Saw(path); }); }

    // Appending ";1" makes the script's last value the number 1 rather than what its final
    // statement yields, such as a fetch's promise; the call then waits for the result callback.
    void Script(engine::View* view, const std::string& script) {
        bool done = false;
        view->ExecuteScript(script + ";1", [&](engine::Result, std::string) { done = true; });
        RunUntil([&] { return done; });
    }

    static e2e::XServer* x_;
    static testing_support::TempDir* dir_;
    static os::Desktop* desktop_;
    static testing_support::LocalHttpServer* site_;
    static inline os::WindowDelegate windowDelegate_;
    static os::Window* window_;
    static engine::Backend* backend_;
    static engine::Environment* environment_;
    static inline std::mutex seenLock_;
    static inline std::vector<Seen> seen_;
    std::vector<std::unique_ptr<engine::View>> views_;
};

e2e::XServer* RequestRulesTest::x_ = nullptr;
testing_support::TempDir* RequestRulesTest::dir_ = nullptr;
os::Desktop* RequestRulesTest::desktop_ = nullptr;
testing_support::LocalHttpServer* RequestRulesTest::site_ = nullptr;
os::Window* RequestRulesTest::window_ = nullptr;
engine::Backend* RequestRulesTest::backend_ = nullptr;
engine::Environment* RequestRulesTest::environment_ = nullptr;

// Blocks blocked.test with its subdomains, except open.blocked.test, which the allowed list lets
// through.
const json kBlockedSettings = {{"blocked_sites", {"blocked.test"}}, {"allowed_sites", {"open.blocked.test"}}};

// The allowed requests come after the blocked ones in the page's script, so once they are seen the
// blocked ones have been tried; Settle then gives stragglers time. The page itself must have
// loaded.
TEST_F(RequestRulesTest, EveryKindOfRequestToABlockedHostIsRefusedWhileThePageLoads) {
    Recorder recorder;
    engine::View* view = MakeView(&recorder, &kBlockedSettings);
    view->Navigate(Url("allowed.test", "/page.html"));
    ASSERT_TRUE(WaitToSee("/fetch-allowed"));
    ASSERT_TRUE(WaitToSee("/socket-allowed"));
    ASSERT_TRUE(WaitToSee("/open.png")) << "an allowed-list entry wins over its blocked parent";
    Settle();
    for (const char* path : {"/image.png", "/upper.png", "/dot.png", "/script.js", "/frame.html", "/fetch", "/xhr",
                             "/socket", "/socket-by-prototype", "/socket-spoofed-url"})
        EXPECT_FALSE(Saw(path)) << path;
    EXPECT_TRUE(RunUntil([&] { return !recorder.completed.empty(); }));
    EXPECT_TRUE(recorder.completed.front());
}

// A refused document still completes a navigation, but the view must not show its URL and the
// server must never be asked for it.
TEST_F(RequestRulesTest, BlockedHostAsTheDocumentIsRefused) {
    Recorder recorder;
    engine::View* view = MakeView(&recorder, &kBlockedSettings);
    view->Navigate(Url("sub.blocked.test", "/blocked-document"));
    ASSERT_TRUE(RunUntil([&] { return !recorder.completed.empty(); }));
    Settle();
    EXPECT_NE(view->Source(), Url("sub.blocked.test", "/blocked-document"));
    EXPECT_FALSE(Saw("/blocked-document"));
}

// The first view's rules have no playback switch, so its stream is requested; the second sets
// block_video_playback, and once its page script is seen running, its stream must not be.
TEST_F(RequestRulesTest, MediaIsRefusedOnlyWithThePlaybackSwitch) {
    Recorder open;
    engine::View* first = MakeView(&open, &kBlockedSettings);
    first->Navigate(Url("allowed.test", "/media.html?name=open"));
    ASSERT_TRUE(WaitToSee("/stream-open")) << "the media element's request is made without the switch";

    const json videoOff = {{"block_video_playback", true}};
    Recorder closed;
    engine::View* second = MakeView(&closed, &videoOff);
    second->Navigate(Url("allowed.test", "/media.html?name=closed"));
    ASSERT_TRUE(WaitToSee("/media-page-ran-closed"));
    Settle();
    EXPECT_FALSE(Saw("/stream-closed"));
}

TEST_F(RequestRulesTest, YouTubeRequestsCarryTheRestrictHeaderReplacingThePagesValue) {
    Recorder recorder;
    const json settings = json::object();
    engine::View* view = MakeView(&recorder, &settings);
    view->Navigate(Url("allowed.test", "/youtube.html"));
    // Only GETs, because the header's preflight OPTIONS requests are recorded too, without the
    // header.
    auto gets = [] {
        std::vector<Seen> out;
        for (const Seen& s : SeenOf("/youtubei/v1/player"))
            if (s.method == "GET") out.push_back(s);
        return out;
    };
    ASSERT_TRUE(RunUntil([&] { return !gets().empty(); }));
    for (const Seen& s : gets()) EXPECT_EQ(s.restrict, "Strict");

    // With safe_search off the header is not added at all, recorded as "-".
    const json off = {{"safe_search", false}};
    view->SetRequestRules(off);
    Script(view, "fetch('" + Url("www.youtube.com", "/unrestricted") + "')");
    ASSERT_TRUE(WaitToSee("/unrestricted"));
    EXPECT_EQ(SeenOf("/unrestricted").front().restrict, "-");
}

// Two views with different rules share one environment and one web context. The first completed
// navigations are awaited so that the fetches run in the loaded documents.
TEST_F(RequestRulesTest, NewSettingsTakeEffectInTheOpenPageAndEachViewKeepsItsOwn) {
    Recorder first;
    engine::View* strict = MakeView(&first, &kBlockedSettings);
    strict->Navigate(Url("allowed.test", "/first-open"));
    const json none = json::object();
    Recorder second;
    engine::View* lenient = MakeView(&second, &none);
    lenient->Navigate(Url("allowed.test", "/second-open"));
    // Scripts run in the loaded documents, not in the blank ones they replace.
    ASSERT_TRUE(RunUntil([&] { return !first.completed.empty() && !second.completed.empty(); }));
    ASSERT_TRUE(first.completed.back() && second.completed.back());

    Script(lenient, "fetch('" + Url("blocked.test", "/from-lenient") + "')");
    Script(strict, "fetch('" + Url("blocked.test", "/from-strict") + "')");
    ASSERT_TRUE(WaitToSee("/from-lenient"));
    Settle();
    EXPECT_FALSE(Saw("/from-strict"));

    // The new settings replace the old ones: blocked.test is no longer listed, so its fetch now
    // goes through, while later.test is refused, all in the page that is already open.
    strict->SetRequestRules({{"blocked_sites", {"later.test"}}});
    Script(strict, "fetch('" + Url("later.test", "/later-refused") + "'); fetch('" +
                       Url("blocked.test", "/now-allowed") + "')");
    ASSERT_TRUE(WaitToSee("/now-allowed"));
    Settle();
    EXPECT_FALSE(Saw("/later-refused"));
}

// The site server listens on 127.0.0.1, which a dual-stack socket reaches through the
// IPv4-mapped IPv6 address in either spelling.
TEST_F(RequestRulesTest, BlockedAddressWrittenAsIpv6IsNeverReachedTypedOrFetched) {
    const json settings = {{"blocked_sites", {"127.0.0.1"}}};
    Recorder recorder;
    engine::View* view = MakeView(&recorder, &settings);
    // A typed navigation to the mapped address must be refused too; its completion is awaited
    // whatever its result.
    view->Navigate(Url("[::ffff:127.0.0.1]", "/typed-mapped"));
    ASSERT_TRUE(RunUntil([&] { return !recorder.completed.empty(); }));
    view->Navigate(Url("allowed.test", "/v6-page"));
    ASSERT_TRUE(RunUntil([&] { return recorder.completed.size() == 2; }));
    ASSERT_TRUE(recorder.completed.back());
    Script(view, "fetch('" + Url("[::ffff:127.0.0.1]", "/fetch-mapped") + "').catch(() => {});"
                 "fetch('" + Url("[::FFFF:7F00:0001]", "/fetch-mapped-hex") + "').catch(() => {});"
                 "fetch('" + Url("[0:0:0:0:0:ffff:127.0.0.1]", "/fetch-mapped-expanded") + "').catch(() => {});"
                 "try { new WebSocket('" + Url("[::ffff:7f00:1]", "/socket-mapped", "ws") + "'); } catch (e) {}"
                 "fetch('" + Url("allowed.test", "/fetch-control") + "').catch(() => {});");
    ASSERT_TRUE(WaitToSee("/fetch-control"));
    Settle();
    for (const char* path : {"/typed-mapped", "/fetch-mapped", "/fetch-mapped-hex", "/fetch-mapped-expanded",
                             "/socket-mapped"})
        EXPECT_FALSE(Saw(path)) << path;
}

// In allowed-only mode a typed navigation to another host is refused; from the allowed page,
// requests by bare address, to another host or subdomain, by socket or by image are refused, while
// the page's own host and its own socket get through.
TEST_F(RequestRulesTest, WithOnlyAllowedSitesAPageLoadsItsOwnRequestsAndNoOtherHosts) {
    const json settings = {{"allowed_sites_only", true}, {"allowed_sites", {"allowed.test"}}};
    Recorder recorder;
    engine::View* view = MakeView(&recorder, &settings);
    view->Navigate(Url("later.test", "/only-other-document"));
    ASSERT_TRUE(RunUntil([&] { return !recorder.completed.empty(); }));
    view->Navigate(Url("allowed.test", "/only-page"));
    ASSERT_TRUE(RunUntil([&] { return recorder.completed.size() == 2; }));
    ASSERT_TRUE(recorder.completed.back());
    Script(view, "fetch('" + Url("127.0.0.1", "/only-by-address") + "').catch(() => {});"
                 "fetch('" + Url("later.test", "/only-other-host") + "').catch(() => {});"
                 "fetch('" + Url("open.blocked.test", "/only-other-subdomain") + "').catch(() => {});"
                 "try { new WebSocket('" + Url("later.test", "/only-other-socket", "ws") + "'); } catch (e) {}"
                 "document.body.appendChild(document.createElement('img')).src = '" +
                     Url("later.test", "/only-other-image") + "';"
                 "try { new WebSocket('" + Url("allowed.test", "/only-own-socket", "ws") + "'); } catch (e) {}"
                 "fetch('/only-own-host').catch(() => {});");
    ASSERT_TRUE(WaitToSee("/only-own-host"));
    ASSERT_TRUE(WaitToSee("/only-own-socket"));
    Settle();
    for (const char* path : {"/only-other-document", "/only-by-address", "/only-other-host", "/only-other-subdomain",
                             "/only-other-socket", "/only-other-image"})
        EXPECT_FALSE(Saw(path)) << path;
}

// Rules given while the view shows an internal page still hold after it moves to an outside site.
TEST_F(RequestRulesTest, RulesFollowTheViewFromAnInternalPageToASite) {
    Recorder recorder;
    engine::View* view = MakeView(&recorder, &kBlockedSettings);
    view->Navigate("https://vandrel.invalid/inside.html");
    ASSERT_TRUE(RunUntil([&] { return view->DocumentTitle() == "internal"; }));
    view->Navigate(Url("allowed.test", "/page.html"));
    ASSERT_TRUE(WaitToSee("/fetch-allowed"));
    Settle();
    EXPECT_FALSE(Saw("/image.png"));
}

// With no rules set, an outside navigation is refused and the view does not end on its URL, while
// the internal origin still loads.
TEST_F(RequestRulesTest, ViewWithoutRulesRefusesOutsideRequestsButShowsInternalPages) {
    Recorder recorder;
    engine::View* view = MakeView(&recorder, nullptr);
    view->Navigate(Url("allowed.test", "/before-rules"));
    ASSERT_TRUE(RunUntil([&] { return !recorder.completed.empty(); }));
    Settle();
    EXPECT_NE(view->Source(), Url("allowed.test", "/before-rules"));
    EXPECT_FALSE(Saw("/before-rules"));

    view->Navigate("https://vandrel.invalid/inside.html");
    EXPECT_TRUE(RunUntil([&] { return view->DocumentTitle() == "internal"; }));
    EXPECT_EQ(view->Source(), "https://vandrel.invalid/inside.html");
}

// Builds the same image the engine wrote for these settings, finds its file by name, the checksum
// as 16 hex digits plus ".rules", and flips one bit in its middle byte. The rename replaces the
// file in one step. A navigation afterwards must not reach the server, while internal pages still
// load.
TEST_F(RequestRulesTest, RulesFileDamagedOnDiskIsNotTrustedByANewWebProcess) {
    const json settings = {{"blocked_sites", {"damaged-rules.example"}}};
    Recorder recorder;
    engine::View* view = MakeView(&recorder, &settings);
    const std::string bytes = policy::PolicyImage::Build(settings);
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.rules",
                  static_cast<unsigned long long>(policy::PolicyImage::Open(bytes)->checksum()));
    std::string path;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_->path()))
        if (entry.path().filename() == name) path = entry.path();
    ASSERT_FALSE(path.empty());
    std::string damaged = bytes;
    damaged[damaged.size() / 2] ^= 0x20;
    testing_support::WriteText(path + ".new", damaged);
    std::filesystem::permissions(path + ".new", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::rename(path + ".new", path);

    view->Navigate(Url("allowed.test", "/with-damaged-rules"));
    ASSERT_TRUE(RunUntil([&] { return !recorder.completed.empty(); }));
    Settle();
    EXPECT_FALSE(Saw("/with-damaged-rules"));
    view->Navigate("https://vandrel.invalid/inside.html");
    EXPECT_TRUE(RunUntil([&] { return view->DocumentTitle() == "internal"; }));
}

// Drives RequestRulesHost directly on a fresh context: equal settings are compiled once into one
// file, different settings add a compilation and a file, and a file is removed once Forget has
// dropped the last view that used it. g_object_ref_sink takes ownership of each view, which the
// later unref releases. The block ends the host before the context goes.
TEST_F(RequestRulesTest, EqualSettingsAreCompiledOnceAndTheirFileGoesWithTheLastView) {
    WebKitWebContext* context = webkit_web_context_new();
    {
        engine::webkit::RequestRulesHost host(context);
        ASSERT_FALSE(host.folder().empty());
        WebKitWebView* a = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr)));
        WebKitWebView* b = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr)));
        host.SetRules(a, kBlockedSettings);
        host.SetRules(b, kBlockedSettings);
        EXPECT_EQ(host.compilations(), 1);
        auto files = [&] {
            int n = 0;
            for (const auto& entry : std::filesystem::directory_iterator(host.folder())) n += entry.is_regular_file();
            return n;
        };
        EXPECT_EQ(files(), 1);
        host.SetRules(a, json::object());
        EXPECT_EQ(host.compilations(), 2);
        EXPECT_EQ(files(), 2);
        host.Forget(b);
        EXPECT_EQ(files(), 1);
        host.Forget(a);
        EXPECT_EQ(files(), 0);
        g_object_unref(a);
        g_object_unref(b);
    }
    g_object_unref(context);
}

}  // namespace

// As root, the suite reruns itself with the test's names mapped to 127.0.0.1.
int main(int argc, char** argv) {
    std::string hosts;
    for (const char* host : kTestHosts) hosts += std::string("127.0.0.1 ") + host + "\n";
    e2e::RerunWithPrivateHosts(argc, argv, hosts);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
