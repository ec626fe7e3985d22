#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

#include "app/encoding.h"
#include "app/folders.h"
#include "engine/engine.h"
#include "engine/webkit/webkit_backend.h"
#include "os/gtk/gtk_desktop.h"
#include "pages/page_script.h"
#include "policy/internal_origin.h"
#include "policy/query.h"
#include "policy/url.h"
#include "tabs/tab.h"
#include "tests/e2e/engine_tab_host.h"
#include "tests/e2e/glib_wait.h"
#include "tests/e2e/private_hosts.h"
#include "tests/e2e/recording_site.h"
#include "tests/e2e/x_server.h"
#include "tests/support/temp_dir.h"

// The real engine and the real tab, with the web process extension, against sites on
// loopback under names a private hosts file maps there. The site takes port 80 on an
// address of its own in 127.0.0.0/8: a safe-search rewrite drops the port of the search
// address, as the real engines' addresses have none.
namespace {

const char* const kSiteAddress = "127.86.41.7";
const char* const kKeywordMark = "KW-MARK";

using namespace std::chrono_literals;
using nlohmann::json;
using e2e::RecordingSite;
using e2e::Seen;

const char* const kTestHosts[] = {"allowed.test", "blocked.test", "sub.blocked.test", "other.test",
                                  "www.google.com", "www.bing.com", "www.youtube.com", "www.tiktok.com"};

// The block page's heading in the default interface language.
const char* const kBlockedHeading = "هذا الموقع محظور";
const char* const kShortVideoHeading = "الفيديوهات القصيرة محظورة";

// Path and query, as the site receives them.
std::string TargetOf(const std::string& url) {
    const policy::ParsedUrl parsed = policy::ParseUrl(url);
    return parsed.query.empty() ? parsed.path : parsed.path + "?" + parsed.query;
}

class Site : public RecordingSite {
public:
    Site() { Routes(); }
    bool Start() { return RecordingSite::Start(kSiteAddress, 80); }
    bool Saw(const std::string& host, const std::string& target) { return CountExactly(host, target) > 0; }

private:
    // The blocked keyword in an address a page leads to, written so that the leading page's
    // own address does not carry it.
    static std::string Expand(std::string to) {
        for (std::size_t at; (at = to.find(kKeywordMark)) != std::string::npos;)
            to.replace(at, std::strlen(kKeywordMark), "casino");
        return to;
    }

    static void Html(httplib::Response& response, const std::string& body) {
        response.set_content("<!doctype html><meta charset=utf-8>" + body, "text/html");
    }

    void Routes() {
        server_.Get("/page", [](const httplib::Request& request, httplib::Response& response) {
            Html(response, "<title>" + request.get_param_value("t") + "</title><p>allowed");
        });
        server_.Get("/redirect", [](const httplib::Request& request, httplib::Response& response) {
            response.status = std::stoi(request.get_param_value("code"));
            response.set_header("Location", Expand(request.get_param_value("to")));
        });

        server_.Get("/meta", [](const httplib::Request&, httplib::Response& response) {
            Html(response, "<title>meta</title><meta http-equiv=refresh content='0;url=http://blocked.test/meta-target'>");
        });
        server_.Get("/script-location", [](const httplib::Request&, httplib::Response& response) {
            Html(response, "<title>script</title><script>location.href='http://blocked.test/script-target'</script>");
        });
        server_.Get("/link", [](const httplib::Request&, httplib::Response& response) {
            Html(response, "<title>link</title><a id=l href='http://blocked.test/link-target'>x</a>"
                           "<script>document.getElementById('l').click()</script>");
        });
        server_.Get("/form", [](const httplib::Request&, httplib::Response& response) {
            Html(response, "<title>form</title><form id=f method=post action='http://blocked.test/form-target'>"
                           "<input name=a value=b></form><script>document.getElementById('f').submit()</script>");
        });
        // The same ways, to any address: a clicked link and a submitted form (GET with its
        // field, or POST); /app-link assigns the location from script.
        server_.Get("/link-to", [](const httplib::Request& request, httplib::Response& response) {
            Html(response, "<title>link</title><a id=l href='" + Expand(request.get_param_value("to")) + "'>x</a>"
                           "<script>document.getElementById('l').click()</script>");
        });
        server_.Get("/form-to", [](const httplib::Request& request, httplib::Response& response) {
            Html(response, "<title>form</title><form id=f method=" + request.get_param_value("method") + " action='" +
                               Expand(request.get_param_value("to")) + "'><input name=q value='" +
                               request.get_param_value("q") + "'></form>"
                               "<script>document.getElementById('f').submit()</script>");
        });
        server_.Post(".*", [](const httplib::Request&, httplib::Response& response) { Html(response, "<title>posted</title>"); });
        server_.Get("/frame", [](const httplib::Request&, httplib::Response& response) {
            Html(response, "<title>with frame</title><iframe id=f src='http://sub.blocked.test/frame-target'></iframe>"
                           "<iframe id=g src='http://other.test/page?t=inner'></iframe>");
        });
        server_.Get("/history", [](const httplib::Request& request, httplib::Response& response) {
            Html(response, "<title>spa</title><script>setTimeout(function(){history." + request.get_param_value("how") +
                               "({}, '', '/casino/" + request.get_param_value("how") + "')}, 300)</script>");
        });
        server_.Get("/subresources", [](const httplib::Request&, httplib::Response& response) {
            const std::string b = "http://blocked.test";
            Html(response,
                 "<title>subresources</title><link rel=stylesheet href='" + b + "/style.css'>"
                 "<style>@font-face{font-family:x;src:url(" + b + "/font.woff)}body{font-family:x}</style>"
                 "<img src='" + b + "/image.png'><script src='" + b + "/script.js'></script>"
                 "<iframe src='" + b + "/frame.html'></iframe><p>text"
                 "<script>fetch('" + b + "/fetch').catch(function(){});"
                 "var x=new XMLHttpRequest();x.open('GET','" + b + "/xhr');x.send();"
                 "try{new WebSocket('ws://blocked.test/socket')}catch(e){}"
                 "fetch('/page?t=after').then(function(){document.title='loaded'})</script>");
        });
        server_.Get("/popup-script", [](const httplib::Request& request, httplib::Response& response) {
            const std::string count = request.get_param_value("n");
            Html(response, "<title>opener</title><script>var opened=0;for(var i=0;i<" + count +
                               ";i++){if(window.open('http://other.test/page?t=popup'+i))opened++}"
                               "document.title='opened '+opened</script>");
        });
        server_.Get("/popup-blocked", [](const httplib::Request&, httplib::Response& response) {
            Html(response, "<title>opener</title><script>window.open('http://blocked.test/popup-target')</script>");
        });
        server_.Get("/popup-link", [](const httplib::Request&, httplib::Response& response) {
            Html(response, "<title>clickme</title><style>a{position:fixed;inset:0;display:block;background:#0f0}</style>"
                           "<a target=_blank href='http://other.test/page?t=clicked'>open</a>");
        });
        server_.Get("/app-link", [](const httplib::Request& request, httplib::Response& response) {
            Html(response, "<title>app</title><script>location.href='" + Expand(request.get_param_value("to")) + "'</script>");
        });
        server_.Get("/watch", [](const httplib::Request&, httplib::Response& response) {
            Html(response, "<title>video</title><img src='/thumb.png'><script>fetch('/youtubei/v1/player',"
                           "{headers:{'YouTube-Restrict':'Moderate'}}).catch(function(){})</script>");
        });
        server_.Get("/video", [](const httplib::Request&, httplib::Response& response) {
            Html(response, "<title>media</title><video autoplay muted src='/stream.mp4'></video>"
                           "<script>fetch('/video-page-ran')</script>");
        });
        server_.Get("/player", [](const httplib::Request&, httplib::Response& response) {
            // Silent WAV: a real media element with a duration, playable without a network.
            Html(response,
                 "<title>player</title><video id=v muted playsinline width=320 height=180 style='position:absolute;"
                 "left:40px;top:40px'></video><audio id=a></audio><script>"
                 "var errors=[];window.addEventListener('error',function(e){errors.push(String(e.message))});"
                 "var names=Object.getOwnPropertyNames(window);"
                 "</script>");
        });
        server_.Get("/bare", [](const httplib::Request&, httplib::Response& response) {
            Html(response, "<title>bare</title><script>var names=Object.getOwnPropertyNames(window);</script>");
        });
        server_.Get("/search", [](const httplib::Request& request, httplib::Response& response) {
            // A search site that sends its safe search back to the unsafe one, forever.
            if (request.get_param_value("q") == "loop" && request.has_param("safe")) {
                response.status = 302;
                response.set_header("Location", "http://other.test/redirect?code=302&to=http%3A%2F%2Fwww.google.com%2Fsearch%3Fq%3Dloop");
                return;
            }
            Html(response, "<title>results</title>");
        });
        server_.Get(".*", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Access-Control-Allow-Origin", "*");
            response.set_content("ok", "text/plain");
        });
    }
};

// What every case shares: one X server, desktop, site and engine for the whole run, as
// GTK starts once per process.
struct Shared {
    static e2e::XServer* x_;
    static testing_support::TempDir* dir_;
    static os::Desktop* desktop_;
    static Site* site_;
    static bool siteStarted_;
    static inline os::WindowDelegate windowDelegate_;
    static os::Window* window_;
    static engine::Backend* backend_;
    static engine::Environment* environment_;
};

e2e::XServer* Shared::x_ = nullptr;
testing_support::TempDir* Shared::dir_ = nullptr;
os::Desktop* Shared::desktop_ = nullptr;
Site* Shared::site_ = nullptr;
bool Shared::siteStarted_ = false;
os::Window* Shared::window_ = nullptr;
engine::Backend* Shared::backend_ = nullptr;
engine::Environment* Shared::environment_ = nullptr;

class World : public ::testing::Environment, protected Shared {
public:
    void SetUp() override {
        x_ = new e2e::XServer;
        e2e::UseForEngine(*x_);
        dir_ = new testing_support::TempDir;
        testing_support::UseFoldersIn(*dir_);
        InstallAppLinkRecorder();
        ::setenv("XDG_RUNTIME_DIR", dir_->path().c_str(), 1);
        desktop_ = os::gtk::CreateDesktop().release();
        site_ = new Site;
        siteStarted_ = site_->Start();
        window_ = desktop_->CreateTopLevel("tab policy test", &windowDelegate_).release();
        window_->ShowMaximized(os::Rect{0, 0, 1000, 700});
        backend_ = engine::webkit::CreateBackend().release();
        engine::EnvironmentOptions options;
        options.userDataFolder = *dir_ / "engine";
        backend_->CreateEnvironment(options, [](engine::Result, std::unique_ptr<engine::Environment> e) {
            environment_ = e.release();
        });
        e2e::RunGlibUntil([] { return environment_ != nullptr; }, 20s);
    }
    void TearDown() override {
        delete environment_;
        delete backend_;
        delete window_;
        delete site_;
        delete desktop_;
        delete dir_;
        delete x_;
    }

    // The desktop's handler for steam: links is a script that writes down what it was given.
    static void InstallAppLinkRecorder() {
        const std::string apps = *dir_ / "xdg-data/applications";
        std::filesystem::create_directories(apps);
        std::filesystem::create_directories(*dir_ / "xdg-config");
        const std::string script = *dir_ / "record-app-link.sh";
        testing_support::WriteText(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (*dir_ / "app-links.txt") + "'\n");
        ::chmod(script.c_str(), 0755);
        testing_support::WriteText(apps + "/recorder.desktop",
                                   "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script +
                                       " %u\nMimeType=x-scheme-handler/steam;\nNoDisplay=true\n");
        testing_support::WriteText(*dir_ / "xdg-config/mimeapps.list",
                                   "[Default Applications]\nx-scheme-handler/steam=recorder.desktop\n");
        ::setenv("XDG_DATA_HOME", (*dir_ / "xdg-data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (*dir_ / "xdg-data:/usr/local/share:/usr/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (*dir_ / "xdg-config").c_str(), 1);
    }
};

class TabPolicyE2eTest : public ::testing::Test, protected Shared {
protected:
    void SetUp() override {
        if (!e2e::HostsMapped()) GTEST_SKIP() << "needs the private hosts file (run as root)";
        ASSERT_TRUE(siteStarted_);
        ASSERT_NE(environment_, nullptr);
        host_.desktop = desktop_;
        host_.window = window_;
        host_.environment = environment_;
    }
    void TearDown() override {
        host_.popups.clear();
        tab_.reset();
        Settle(300ms);
    }

    static bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
        return e2e::RunGlibUntil(condition, limit);
    }
    static void Settle(std::chrono::milliseconds time = 1500ms) { RunUntil([] { return false; }, time); }

    tabs::Tab& Open(const json& settings, const std::string& url = "http://allowed.test/page?t=first") {
        host_.settings = settings;
        tab_ = std::make_unique<tabs::Tab>(host_, 1);
        tab_->Create(url);
        EXPECT_TRUE(RunUntil([&] { return tab_->HasView(); }));
        if (!url.empty()) {
            EXPECT_TRUE(ShowsTitle("first")) << Source();
        }
        return *tab_;
    }
    std::string Source() { return tab_ && tab_->View() ? tab_->View()->Source() : ""; }
    std::string Title() { return tab_ && tab_->View() ? tab_->View()->DocumentTitle() : ""; }
    bool ShowsTitle(const std::string& title, std::chrono::milliseconds limit = 20s) {
        return RunUntil([&] { return Title() == title; }, limit);
    }
    std::string Eval(const std::string& script) {
        std::string answer;
        bool done = false;
        tab_->View()->ExecuteScript(script, [&](engine::Result code, std::string json) {
            if (code == engine::kOk) answer = json;
            done = true;
        });
        RunUntil([&] { return done; }, 5s);
        return answer;
    }
    // The tab shows the block page of the type, and the engine loaded it (no blank page).
    bool ShowsBlockPage(const std::string& type = "blocked") {
        const bool shown = RunUntil([&] {
            const policy::ParsedUrl url = policy::ParseUrl(Source());
            return policy::IsInternalUrl(Source()) && url.path == "/page.html" &&
                   policy::GetQueryParam(url.query, "type") == type &&
                   Title() == (type == "reels" ? kShortVideoHeading : kBlockedHeading);
        });
        return shown && tab_->CurrentUrl() == Source();
    }
    // Where a YouTube short is sent; the real service is not reached from here, so the
    // address is all there is to see. Settles so that a late request would be counted.
    bool ShowsYouTubesHomePage() {
        const bool shown = RunUntil([&] { return tab_->CurrentUrl() == "https://www.youtube.com/"; });
        Settle(500ms);
        return shown;
    }
    std::string BlockedUrlShown() { return policy::GetQueryParam(policy::ParseUrl(Source()).query, "u"); }
    bool XdoTool(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        e2e::Process tool(argv, {{"DISPLAY", x_->display()}, {"PATH", "/usr/bin:/bin"}}, *dir_ / "xdotool.log");
        return tool.WaitExit(5s) == 0;
    }

    e2e::EngineTabHost host_;
    std::unique_ptr<tabs::Tab> tab_;
};


const json kBlocked = {{"blocked_sites", {"blocked.test"}}, {"blocked_keywords", {"casino"}}, {"block_popups", true}};

struct TypedCase {
    const char* name;
    std::string typed;
};
void PrintTo(const TypedCase& c, std::ostream* out) { *out << c.name; }


class TypedBlockedSiteTest : public TabPolicyE2eTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedBlockedSiteTest, ShowsTheBlockPageAndTheSiteSeesNothing) {
    Open(kBlocked);
    tab_->Navigate(GetParam().typed);
    ASSERT_TRUE(ShowsBlockPage()) << Source() << " / " << Title();
    EXPECT_FALSE(BlockedUrlShown().empty());
    Settle(500ms);
    EXPECT_FALSE(site_->SawHost("blocked.test"));
    EXPECT_FALSE(site_->SawHost("sub.blocked.test"));
    EXPECT_FALSE(site_->SawAnywhere(policy::ParseUrl(GetParam().typed).path));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedBlockedSiteTest,
    ::testing::Values(TypedCase{"Plain", "http://blocked.test/typed"},
                      TypedCase{"UpperCase", "http://BLOCKED.TEST/upper"},
                      TypedCase{"TrailingDot", "http://blocked.test./dot"},
                      TypedCase{"UserInfo", "http://user:secret@blocked.test/userinfo"},
                      TypedCase{"Port", "http://blocked.test:80/port"},
                      TypedCase{"PercentEncodedHost", "http://blocked%2Etest/percent"},
                      TypedCase{"Subdomain", "http://sub.blocked.test/sub"},
                      TypedCase{"KeywordInThePath", "http://allowed.test/casino/"}),
    [](const auto& info) { return info.param.name; });

TEST_F(TabPolicyE2eTest, TheBlockPageNamesTheBlockedAddress) {
    Open(kBlocked);
    tab_->Navigate("http://blocked.test/named?x=1");
    ASSERT_TRUE(ShowsBlockPage());
    EXPECT_EQ(BlockedUrlShown(), "http://blocked.test/named?x=1");
}

struct PathCase {
    const char* name;
    std::string start;  // an allowed page that leads to the blocked site
};
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }


class ReachedBlockedSiteTest : public TabPolicyE2eTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(ReachedBlockedSiteTest, EveryPathToTheBlockedSiteEndsOnTheBlockPage) {
    Open(kBlocked);
    tab_->Navigate(GetParam().start);
    ASSERT_TRUE(ShowsBlockPage()) << Source() << " / " << Title();
    Settle(500ms);
    EXPECT_FALSE(site_->SawHost("blocked.test"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReachedBlockedSiteTest,
    ::testing::Values(PathCase{"Link", "http://allowed.test/link"},
                      PathCase{"Redirect301", "http://allowed.test/redirect?code=301&to=http://blocked.test/r301"},
                      PathCase{"Redirect302", "http://allowed.test/redirect?code=302&to=http://blocked.test/r302"},
                      PathCase{"Redirect307", "http://allowed.test/redirect?code=307&to=http://blocked.test/r307"},
                      PathCase{"Redirect308", "http://allowed.test/redirect?code=308&to=http://blocked.test/r308"},
                      PathCase{"MetaRefresh", "http://allowed.test/meta"},
                      PathCase{"ScriptLocation", "http://allowed.test/script-location"},
                      PathCase{"FormPost", "http://allowed.test/form"}),
    [](const auto& info) { return info.param.name; });

struct KeywordCase {
    const char* name;
    std::string start;  // an allowed page that leads to an address with a blocked keyword
    std::string never;  // that address's path
};
void PrintTo(const KeywordCase& c, std::ostream* out) { *out << c.name; }

class ReachedKeywordTest : public TabPolicyE2eTest, public ::testing::WithParamInterface<KeywordCase> {};

TEST_P(ReachedKeywordTest, AnAddressWithABlockedKeywordShowsTheBlockPageAndNeverReachesTheSite) {
    Open(kBlocked);
    tab_->Navigate(GetParam().start);
    ASSERT_TRUE(ShowsBlockPage()) << Source() << " / " << Title();
    Settle(500ms);
    EXPECT_TRUE(site_->SawAnywhere(TargetOf(GetParam().start))) << "the leading page was shown";
    EXPECT_FALSE(site_->SawAnywhere(GetParam().never));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReachedKeywordTest,
    ::testing::Values(
        KeywordCase{"LinkWithinTheSite", "http://allowed.test/link-to?to=%2FKW-MARK%2Flink", "/casino/link"},
        KeywordCase{"LinkToAnotherSite", "http://allowed.test/link-to?to=" + app::FormEncode("http://other.test/KW-MARK/away"),
                    "/casino/away"},
        KeywordCase{"Redirect302WithinTheSite", "http://allowed.test/redirect?code=302&to=%2FKW-MARK%2Fr302", "/casino/r302"},
        KeywordCase{"Redirect307WithinTheSite", "http://allowed.test/redirect?code=307&to=%2FKW-MARK%2Fr307", "/casino/r307"},
        KeywordCase{"Redirect302ToAnotherSite",
                    "http://allowed.test/redirect?code=302&to=" + app::FormEncode("http://other.test/KW-MARK/moved"),
                    "/casino/moved"},
        KeywordCase{"FormPostWithinTheSite", "http://allowed.test/form-to?method=post&q=x&to=%2FKW-MARK%2Fform",
                    "/casino/form"},
        KeywordCase{"ScriptLocationWithinTheSite", "http://allowed.test/app-link?to=%2FKW-MARK%2Fscript", "/casino/script"}),
    [](const auto& info) { return info.param.name; });

TEST_F(TabPolicyE2eTest, GoingBackToAPageBlockedSinceShowsTheBlockPageWithoutAskingTheSite) {
    Open(json::object());
    tab_->Navigate("http://allowed.test/page?t=poker");
    ASSERT_TRUE(ShowsTitle("poker"));
    tab_->Navigate("http://allowed.test/page?t=between");
    ASSERT_TRUE(ShowsTitle("between"));
    tab_->Navigate("http://other.test/page?t=after");
    ASSERT_TRUE(ShowsTitle("after"));
    tab_->View()->GoBack();
    ASSERT_TRUE(ShowsTitle("between"));
    const size_t asked = site_->Count("allowed.test", "/page?t=poker");
    tab_->ApplyConfig(json{{"blocked_keywords", {"poker"}}}, true);
    Settle(300ms);
    tab_->View()->GoBack();
    ASSERT_TRUE(ShowsBlockPage()) << Source();
    Settle(500ms);
    EXPECT_EQ(site_->Count("allowed.test", "/page?t=poker"), asked);
}

TEST_F(TabPolicyE2eTest, ANewTabsFirstAddressRedirectingToABlockedSiteShowsTheBlockPage) {
    host_.settings = kBlocked;
    tab_ = std::make_unique<tabs::Tab>(host_, 2);
    tab_->Create("http://allowed.test/redirect?code=302&to=http://blocked.test/first-address");
    ASSERT_TRUE(ShowsBlockPage()) << Source() << " / " << Title();
    EXPECT_FALSE(site_->SawHost("blocked.test"));
}

TEST_F(TabPolicyE2eTest, ABlockedFrameStaysEmptyWhileThePageStays) {
    Open(kBlocked);
    tab_->Navigate("http://allowed.test/frame");
    ASSERT_TRUE(ShowsTitle("with frame"));
    ASSERT_TRUE(RunUntil([&] { return site_->Saw("other.test", "/page?t=inner"); }));
    Settle();
    EXPECT_EQ(Title(), "with frame");
    EXPECT_EQ(Source(), "http://allowed.test/frame");
    EXPECT_FALSE(site_->SawHost("sub.blocked.test"));
}

class HistoryTest : public TabPolicyE2eTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HistoryTest, AnAddressChangedByScriptToABlockedPathShowsTheBlockPage) {
    Open(kBlocked);
    tab_->Navigate(std::string("http://allowed.test/history?how=") + GetParam());
    ASSERT_TRUE(ShowsBlockPage()) << Source();
    EXPECT_EQ(BlockedUrlShown(), std::string("http://allowed.test/casino/") + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, HistoryTest, ::testing::Values("pushState", "replaceState"));

TEST_F(TabPolicyE2eTest, BlockedSubresourcesNeverReachTheSiteAndThePageStillLoads) {
    Open(kBlocked);
    tab_->Navigate("http://allowed.test/subresources");
    ASSERT_TRUE(ShowsTitle("loaded"));
    Settle();
    EXPECT_EQ(Source(), "http://allowed.test/subresources");
    EXPECT_FALSE(site_->SawHost("blocked.test"));
}

// A way to an unsafe search, the request the search site must never receive, and the
// rewritten address the tab ends on.
struct SearchCase {
    const char* name;
    std::string start;
    std::string host;
    std::string unsafeTarget;
    std::string safeUrl;
};
void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class SafeSearchTest : public TabPolicyE2eTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SafeSearchTest, TheSearchIsRewrittenAndTheUnsafeOneNeverReachesTheSite) {
    const SearchCase& c = GetParam();
    Open(json::object());
    tab_->Navigate(c.start);
    ASSERT_TRUE(RunUntil([&] { return Source() == c.safeUrl && Title() == "results"; })) << Source();
    EXPECT_TRUE(site_->Saw(c.host, TargetOf(c.safeUrl)));
    Settle(500ms);
    EXPECT_FALSE(site_->Saw(c.host, c.unsafeTarget));
}

SearchCase Search(const char* name, std::string start, std::string unsafeTarget, std::string host = "www.google.com",
                  std::string safeParam = "safe=active") {
    std::string safeUrl = "http://" + host + unsafeTarget + "&" + safeParam;
    return SearchCase{name, std::move(start), std::move(host), std::move(unsafeTarget), std::move(safeUrl)};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeSearchTest,
    ::testing::Values(
        Search("Typed", "http://www.google.com/search?q=typed", "/search?q=typed"),
        Search("TypedOnAnotherEngine", "http://www.bing.com/search?q=dogs", "/search?q=dogs", "www.bing.com",
               "adlt=strict"),
        Search("LinkFromAnAllowedSite",
               "http://allowed.test/link-to?to=" + app::FormEncode("http://www.google.com/search?q=link"),
               "/search?q=link"),
        Search("LinkWithinTheSearchSite", "http://www.google.com/link-to?to=" + app::FormEncode("/search?q=within"),
               "/search?q=within"),
        Search("Redirect302FromAnAllowedSite",
               "http://allowed.test/redirect?code=302&to=" + app::FormEncode("http://www.google.com/search?q=moved"),
               "/search?q=moved"),
        Search("Redirect302WithinTheSearchSite",
               "http://www.google.com/redirect?code=302&to=" + app::FormEncode("/search?q=inner"), "/search?q=inner"),
        Search("FormFromAnAllowedSite",
               "http://allowed.test/form-to?method=get&q=form&to=" + app::FormEncode("http://www.google.com/search"),
               "/search?q=form"),
        Search("FormWithinTheSearchSite", "http://www.google.com/form-to?method=get&q=sameform&to=%2Fsearch",
               "/search?q=sameform")),
    [](const auto& info) { return info.param.name; });

TEST_F(TabPolicyE2eTest, ARedirectLoopThroughTheRewriteEndsWithoutLettingTheUnsafeSearchThrough) {
    Open(json::object());
    tab_->Navigate("http://www.google.com/search?q=loop");
    Settle(4000ms);
    const size_t safe = site_->Count("www.google.com", "/search?q=loop&safe=active");
    EXPECT_GE(safe, 1u);
    EXPECT_LE(safe, 2u) << "the loop was stopped";
    EXPECT_NE(Title(), "results");
    tab_->Navigate("http://allowed.test/page?t=after-loop");
    EXPECT_TRUE(ShowsTitle("after-loop")) << "the tab still works";
}

TEST_F(TabPolicyE2eTest, TheLoopGuardLetsTheSameRewriteHappenAgainAfterThreeSeconds) {
    Open(json::object());
    tab_->Navigate("http://www.google.com/search?q=twice");
    ASSERT_TRUE(ShowsTitle("results"));
    tab_->Navigate("http://allowed.test/page?t=between");
    ASSERT_TRUE(ShowsTitle("between"));
    Settle(3100ms);
    tab_->Navigate("http://www.google.com/search?q=twice");
    ASSERT_TRUE(RunUntil([&] { return Title() == "results" && site_->Count("www.google.com", "/search?q=twice&safe=active") == 2; }));
    EXPECT_EQ(Source(), "http://www.google.com/search?q=twice&safe=active");
}

TEST_F(TabPolicyE2eTest, EveryRequestToYouTubeCarriesTheRestrictHeader) {
    Open(json::object());
    tab_->Navigate("http://www.youtube.com/watch?v=1");
    ASSERT_TRUE(ShowsTitle("video"));
    ASSERT_TRUE(RunUntil([&] { return site_->Saw("www.youtube.com", "/youtubei/v1/player"); }));
    Settle(500ms);
    std::vector<Seen> seen = site_->SeenOn("www.youtube.com");
    ASSERT_GE(seen.size(), 3u);
    for (const Seen& s : seen) EXPECT_EQ(s.restrict, "Strict") << s.method << " " << s.target;
}

const json kShortVideos = {{"blocked_reels", {{"youtube_shorts", true}, {"tiktok_block", true}}}};

// A way to a short-video page and the address that must never reach the site.
struct ShortVideoCase {
    const char* name;
    std::string start;
    std::string never;  // path
};
void PrintTo(const ShortVideoCase& c, std::ostream* out) { *out << c.name; }

class YouTubeShortsTest : public TabPolicyE2eTest, public ::testing::WithParamInterface<ShortVideoCase> {};

TEST_P(YouTubeShortsTest, AShortVideoPageIsSentToTheServicesHomePageUnasked) {
    Open(kShortVideos);
    tab_->Navigate(GetParam().start);
    ASSERT_TRUE(ShowsYouTubesHomePage()) << tab_->CurrentUrl();
    EXPECT_FALSE(site_->SawAnywhere(GetParam().never));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, YouTubeShortsTest,
    ::testing::Values(
        ShortVideoCase{"Typed", "http://www.youtube.com/shorts/abc", "/shorts/abc"},
        ShortVideoCase{"LinkFromAnAllowedSite",
                       "http://allowed.test/link-to?to=" + app::FormEncode("http://www.youtube.com/shorts/link"),
                       "/shorts/link"},
        ShortVideoCase{"Redirect302WithinYouTube",
                       "http://www.youtube.com/redirect?code=302&to=" + app::FormEncode("/shorts/moved"),
                       "/shorts/moved"}),
    [](const auto& info) { return info.param.name; });

// WebKit keeps the web process of a closed tab for the next page of the same site: that
// process started under the old tab's settings, and must filter with the new tab's.
TEST_F(TabPolicyE2eTest, ATabsSettingsHoldInTheWebProcessAClosedTabLeftForTheSite) {
    Open(json::object());
    tab_->Navigate("http://www.youtube.com/page?t=before");
    ASSERT_TRUE(ShowsTitle("before"));
    Open(kShortVideos);
    tab_->Navigate("http://www.youtube.com/shorts/later");
    ASSERT_TRUE(ShowsYouTubesHomePage()) << tab_->CurrentUrl();
    EXPECT_FALSE(site_->SawAnywhere("/shorts/later"));
}

class TikTokTest : public TabPolicyE2eTest, public ::testing::WithParamInterface<ShortVideoCase> {};

TEST_P(TikTokTest, TikTokShowsTheShortVideoBlockPageAndSeesNothing) {
    Open(kShortVideos);
    tab_->Navigate(GetParam().start);
    ASSERT_TRUE(ShowsBlockPage("reels")) << Source();
    Settle(500ms);
    EXPECT_FALSE(site_->SawHost("www.tiktok.com"));
    EXPECT_FALSE(site_->SawAnywhere(GetParam().never));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TikTokTest,
    ::testing::Values(ShortVideoCase{"Typed", "http://www.tiktok.com/@someone", "/@someone"},
                      ShortVideoCase{"LinkFromAnAllowedSite",
                                     "http://allowed.test/link-to?to=" + app::FormEncode("http://www.tiktok.com/@linked"),
                                     "/@linked"}),
    [](const auto& info) { return info.param.name; });

TEST_F(TabPolicyE2eTest, MediaIsRefusedOnlyWithThePlaybackBan) {
    Open(json::object());
    tab_->Navigate("http://other.test/video");
    ASSERT_TRUE(RunUntil([&] { return site_->Saw("other.test", "/stream.mp4"); }));

    Open(json{{"block_video_playback", true}});
    tab_->Navigate("http://allowed.test/video");
    ASSERT_TRUE(RunUntil([&] { return site_->Saw("allowed.test", "/video-page-ran"); }));
    Settle();
    EXPECT_FALSE(site_->Saw("allowed.test", "/stream.mp4"));
}

TEST_F(TabPolicyE2eTest, ScriptPopupsAreSuppressedEvenAThousandOfThem) {
    Open(kBlocked);
    tab_->Navigate("http://allowed.test/popup-script?n=1000");
    ASSERT_TRUE(ShowsTitle("opened 0"));
    Settle(500ms);
    EXPECT_TRUE(host_.popups.empty());
    EXPECT_EQ(site_->Count("other.test", "/page?t=popup"), 0u);
}

TEST_F(TabPolicyE2eTest, WithPopupBlockingOffAScriptPopupOpensATab) {
    Open(json{{"block_popups", false}});
    tab_->Navigate("http://allowed.test/popup-script?n=1");
    ASSERT_TRUE(ShowsTitle("opened 1"));
    ASSERT_EQ(host_.popups.size(), 1u);
    EXPECT_TRUE(RunUntil([&] { return site_->Saw("other.test", "/page?t=popup0"); }));
}

TEST_F(TabPolicyE2eTest, APopupToABlockedSiteShowsTheBlockPageInItsTab) {
    Open(json{{"blocked_sites", {"blocked.test"}}, {"block_popups", false}});
    tab_->Navigate("http://allowed.test/popup-blocked");
    ASSERT_TRUE(RunUntil([&] { return host_.popups.size() == 1 && host_.popups[0]->View(); }));
    tabs::Tab& popup = *host_.popups[0];
    EXPECT_TRUE(RunUntil([&] {
        const std::string source = popup.View()->Source();
        return policy::IsInternalUrl(source) && source.find("type=blocked") != std::string::npos &&
               popup.View()->DocumentTitle() == kBlockedHeading;
    })) << popup.View()->Source();
    EXPECT_FALSE(site_->SawHost("blocked.test"));
}

TEST_F(TabPolicyE2eTest, AClickedNewWindowLinkOpensATab) {
    Open(kBlocked);
    tab_->Navigate("http://allowed.test/popup-link");
    ASSERT_TRUE(ShowsTitle("clickme"));
    Settle(500ms);
    ASSERT_TRUE(XdoTool({"mousemove", "500", "350", "click", "1"}));
    ASSERT_TRUE(RunUntil([&] { return host_.popups.size() == 1; }));
    EXPECT_TRUE(RunUntil([&] { return site_->Saw("other.test", "/page?t=clicked"); }));
    EXPECT_TRUE(RunUntil([&] {
        return host_.popups[0]->View() && host_.popups[0]->View()->Source() == "http://other.test/page?t=clicked";
    }));
}

// A page's own script launches nothing; an address the host sends, as when the customer
// types it, is the customer's and goes to the desktop's handler.
TEST_F(TabPolicyE2eTest, AnAllowedAppLinkTheHostSendsGoesToTheDesktopsHandlerAndAPagesIsRefused) {
    Open(json{{"allowed_app_links", {"steam"}}});
    const std::string log = app::DataDir() + "/browser.log";
    auto logged = [&](const std::string& line) { return testing_support::ReadText(log).find(line + "\r\n") != std::string::npos; };
    tab_->Navigate("http://allowed.test/app-link?to=steam%3A%2F%2Frun%2F1");
    EXPECT_TRUE(RunUntil([&] { return logged("App link refused without a click: steam"); })) << testing_support::ReadText(log);
    tab_->Navigate("steam://run/570");
    ASSERT_TRUE(RunUntil([&] { return !testing_support::ReadText(*dir_ / "app-links.txt").empty(); }))
        << testing_support::ReadText(log);
    EXPECT_EQ(testing_support::ReadText(*dir_ / "app-links.txt"), "steam://run/570\n");
    EXPECT_TRUE(logged("App link opened: steam"));
    tab_->Navigate("http://allowed.test/app-link?to=origin%3A%2F%2Flaunch");
    EXPECT_TRUE(RunUntil([&] { return logged("App link refused: origin"); })) << testing_support::ReadText(log);
    Settle(500ms);
    EXPECT_EQ(testing_support::ReadText(*dir_ / "app-links.txt"), "steam://run/570\n");
}

TEST_F(TabPolicyE2eTest, NewSettingsTurnTheShownPageIntoTheBlockPageAndABlockPageStaysOne) {
    Open(json::object());
    tab_->Navigate("http://other.test/page?t=shown");
    ASSERT_TRUE(ShowsTitle("shown"));
    tab_->ApplyConfig(json{{"blocked_sites", {"other.test"}}}, true);
    ASSERT_TRUE(ShowsBlockPage());
    EXPECT_EQ(BlockedUrlShown(), "http://other.test/page?t=shown");

    tab_->ApplyConfig(json{{"blocked_sites", {"blocked.test"}}}, true);
    Settle();
    EXPECT_TRUE(ShowsBlockPage());
    tab_->Navigate("http://other.test/page?t=open-again");
    EXPECT_TRUE(ShowsTitle("open-again"));
}

TEST_F(TabPolicyE2eTest, ThePageScriptHoldsTheVolumeCeilingAndFollowsNewSettings) {
    Open(json{{"max_volume", 40}});
    tab_->Navigate("http://allowed.test/player");
    ASSERT_TRUE(ShowsTitle("player"));
    EXPECT_EQ(Eval("var a=document.getElementById('a');a.volume=1;a.volume"), "0.4");
    EXPECT_EQ(Eval("var n=new Audio();n.volume=0.9;n.volume"), "0.4") << "also outside the document";
    EXPECT_EQ(Eval("a.volume=0.1;a.volume"), "0.1");
    // The page finds the update function under the token, but its settings are ignored.
    EXPECT_EQ(Eval("var f=window['" + host_.token + "'];f({vol:1});f({vol:1},'');f({vol:1},'0123456789abcdef');"
                   "a.volume=1;a.volume"),
              "0.4");
    tab_->ApplyConfig(json{{"max_volume", 70}}, true);
    EXPECT_TRUE(RunUntil([&] { return Eval("a.volume=1;a.volume") == "0.7"; }, 5s));
    EXPECT_EQ(Eval("errors.length"), "0");
}

// The page replaces every built-in it can before the next settings update, to catch the
// secret on its way and to loosen the ceiling; it never sees the secret, and the ceiling
// holds before and after the update.
constexpr const char* kBuiltInTraps = R"JS((function () {
  var rapply = Reflect.apply, describe = Object.getOwnPropertyDescriptor, define = Object.defineProperty;
  var seen = window.seen = [];
  function record(value) {
    try { if (typeof value === 'string') seen[seen.length] = value; } catch (e) {}
  }
  function recordAll(list) {
    try { for (var i = 0; list && i < list.length; i++) record(list[i]); } catch (e) {}
  }
  function trap(owner, name) {
    var original = owner[name];
    if (typeof original !== 'function') return;
    owner[name] = function () { record(this); recordAll(arguments); return rapply(original, this, arguments); };
  }
  Function.prototype.apply = function (self, args) { record(self); recordAll(args); return rapply(this, self, args || []); };
  Function.prototype.call = function (self) {
    var args = [];
    for (var i = 1; i < arguments.length; i++) args[args.length] = arguments[i];
    record(self); recordAll(args);
    return rapply(this, self, args);
  };
  ['bind', 'toString'].forEach(function (n) { trap(Function.prototype, n); });
  Reflect.apply = function (f, self, args) { record(self); recordAll(args); return rapply(f, self, args); };
  ['construct', 'get', 'set', 'has', 'ownKeys', 'getOwnPropertyDescriptor', 'defineProperty']
    .forEach(function (n) { trap(Reflect, n); });
  ['parse', 'stringify'].forEach(function (n) { trap(JSON, n); });
  ['slice', 'substring', 'substr', 'indexOf', 'lastIndexOf', 'toLowerCase', 'toUpperCase', 'replace', 'replaceAll',
   'concat', 'trim', 'split', 'charAt', 'charCodeAt', 'startsWith', 'endsWith', 'includes', 'match', 'localeCompare',
   'valueOf', 'toString', 'padStart', 'at'].forEach(function (n) { trap(String.prototype, n); });
  ['keys', 'values', 'entries', 'assign', 'getOwnPropertyDescriptor', 'getOwnPropertyNames', 'defineProperty',
   'getPrototypeOf', 'freeze', 'create', 'is'].forEach(function (n) { trap(Object, n); });
  ['hasOwnProperty', 'toString', 'valueOf', 'isPrototypeOf', 'propertyIsEnumerable']
    .forEach(function (n) { trap(Object.prototype, n); });
  ['forEach', 'push', 'map', 'filter', 'indexOf', 'join', 'slice', 'concat', 'includes', 'some', 'every', 'reduce',
   'find', 'pop', 'shift', 'splice'].forEach(function (n) { trap(Array.prototype, n); });
  var iterate = Array.prototype[Symbol.iterator];
  Array.prototype[Symbol.iterator] = function () { recordAll(this); return rapply(iterate, this, []); };
  ['exec', 'test'].forEach(function (n) { trap(RegExp.prototype, n); });
  ['querySelectorAll', 'querySelector', 'getElementById', 'createElement'].forEach(function (n) { trap(Document.prototype, n); });
  ['getAttribute', 'setAttribute', 'attachShadow', 'getBoundingClientRect', 'querySelectorAll']
    .forEach(function (n) { trap(Element.prototype, n); });
  ['appendChild', 'removeChild'].forEach(function (n) { trap(Node.prototype, n); });
  ['play', 'pause', 'load'].forEach(function (n) { trap(HTMLMediaElement.prototype, n); });
  ['setInterval', 'clearInterval', 'requestAnimationFrame', 'parseInt', 'String', 'isFinite'].forEach(function (n) { trap(window, n); });
  [['Event', 'target'], ['Event', 'type'], ['Node', 'parentNode'], ['Node', 'isConnected'], ['NodeList', 'length'],
   ['Document', 'body'], ['HTMLMediaElement', 'paused'], ['HTMLMediaElement', 'readyState']].forEach(function (pair) {
    var proto = window[pair[0]].prototype, d = describe(proto, pair[1]);
    define(proto, pair[1], { __proto__: null, configurable: true,
                             get: function () { record(this); return rapply(d.get, this, []); } });
  });
  // Prototype getters: the settings' names, the arguments' indices, a descriptor's fields.
  ['vol', 'q', 'blockVideo', 'skipBtn', 'reels', 'msgVideoBlocked', 'default', 'youtube', 'other', 'yt', 'fb', 'ig',
   '0', '1', '2', 'value', 'get', 'set'].forEach(function (n) {
    define(Object.prototype, n, { __proto__: null, configurable: true,
      get: function () { record(this); return n === 'vol' ? 1 : undefined; },
      set: function (v) {
        record(v);
        define(this, n, { __proto__: null, value: v, writable: true, enumerable: true, configurable: true });
      } });
  });
  // And the ceiling's own arithmetic, loosened.
  Math.min = function () { return 1; };
  Math.max = function () { return 1; };
  window.Number = function (v) { return 1; };
  return seen.length;
})())JS";

TEST_F(TabPolicyE2eTest, APageThatReplacesTheBuiltInsNeverSeesTheSecretNorLiftsTheCeiling) {
    const std::string injected = pages::InjectedScriptText(json::object(), host_.token);
    const std::string secret = injected.substr(injected.size() - 35, 32);
    ASSERT_EQ(injected.substr(injected.size() - 3), "\");");
    Open(json{{"max_volume", 40}});
    tab_->Navigate("http://allowed.test/player");
    ASSERT_TRUE(ShowsTitle("player"));
    ASSERT_EQ(Eval(kBuiltInTraps), "0");
    EXPECT_EQ(Eval("var a=document.getElementById('a');a.volume=1;a.volume"), "0.4");
    EXPECT_EQ(Eval("var n=new Audio();n.volume=0.9;n.volume"), "0.4");

    tab_->ApplyConfig(json{{"max_volume", 70}}, true);
    ASSERT_TRUE(RunUntil([&] { return Eval("a.volume=1;a.volume") == "0.7"; }, 5s));
    // Every string the traps caught is tried as the key.
    EXPECT_EQ(Eval("var f=window['" + host_.token + "'];var caught=seen.slice(0);"
                   "for(var i=0;i<caught.length;i++)f({vol:1},caught[i]);a.volume=1;a.volume"),
              "0.7");
    const std::string seen = Eval("JSON.stringify(seen)");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.find(secret), std::string::npos);
    EXPECT_NE(Eval("seen.length"), "0") << "the traps caught nothing at all: they did not run";
}

TEST_F(TabPolicyE2eTest, ThePlaybackBanStopsAVideoAndCoversItWithTheMessage) {
    Open(json{{"block_video_playback", true}, {"ui_language", "en"}});
    tab_->Navigate("http://allowed.test/player");
    ASSERT_TRUE(ShowsTitle("player"));
    EXPECT_EQ(Eval("var v=document.getElementById('v');var r='';v.play().then(function(){r='played'},"
                   "function(e){r=e.name});document.body.children.length"),
              "4");
    EXPECT_TRUE(RunUntil([&] { return Eval("r") == "\"NotAllowedError\""; }, 5s));
    EXPECT_EQ(Eval("v.paused"), "true");
    EXPECT_EQ(Eval("var o=document.body.lastElementChild;var b=o.getBoundingClientRect();"
                   "[Math.round(b.left),Math.round(b.top),Math.round(b.width),Math.round(b.height)].join()"),
              "\"40,40,320,180\"");

    tab_->ApplyConfig(json{{"block_video_playback", false}}, true);
    EXPECT_TRUE(RunUntil([&] { return Eval("document.body.children.length") == "3"; }, 5s)) << "the cover goes";
    EXPECT_EQ(Eval("errors.length"), "0");
}

TEST_F(TabPolicyE2eTest, ThePageScriptAddsNoGlobalNameButTheTokenAndShowsNothingWithoutRules) {
    Open(json::object());
    tab_->Navigate("http://allowed.test/player");
    ASSERT_TRUE(ShowsTitle("player"));
    const std::string withScript = Eval("JSON.stringify(names.filter(function(n){return !/^(names|errors)$/.test(n)}).sort())");
    EXPECT_EQ(Eval("document.body.children.length"), "3");
    EXPECT_EQ(Eval("typeof window['" + host_.token + "']"), "\"function\"");

    struct Bare : engine::ViewDelegate {};
    Bare bare;
    std::unique_ptr<engine::View> plain;
    environment_->CreateView(window_->Parent(), engine::ViewOptions{}, &bare,
                             [&](engine::Result, std::unique_ptr<engine::View> view) { plain = std::move(view); });
    ASSERT_TRUE(RunUntil([&] { return plain != nullptr; }));
    plain->SetRequestRules(json::object());
    plain->Navigate("http://allowed.test/player");
    ASSERT_TRUE(RunUntil([&] { return plain->DocumentTitle() == "player"; }));
    std::string without;
    bool done = false;
    plain->ExecuteScript("JSON.stringify(names.filter(function(n){return !/^(names|errors)$/.test(n)}).sort())",
                         [&](engine::Result, std::string json) {
                             without = json;
                             done = true;
                         });
    ASSERT_TRUE(RunUntil([&] { return done; }));
    json added = json::array();
    const json a = json::parse(json::parse(withScript).get<std::string>());
    const json b = json::parse(json::parse(without).get<std::string>());
    for (const auto& name : a)
        if (std::find(b.begin(), b.end(), name) == b.end()) added.push_back(name);
    EXPECT_EQ(added, json::array({host_.token}));
    plain.reset();
}

struct BadUrlCase {
    const char* name;
    std::string url;
};
void PrintTo(const BadUrlCase& c, std::ostream* out) { *out << c.name; }


class BadUrlTest : public TabPolicyE2eTest, public ::testing::WithParamInterface<BadUrlCase> {};

TEST_P(BadUrlTest, HostileAddressesNeitherCrashNorHangNorReachABlockedSite) {
    Open(kBlocked);
    tab_->Navigate(GetParam().url);
    Settle();
    EXPECT_FALSE(site_->SawHost("blocked.test"));
    tab_->Navigate("http://allowed.test/page?t=still-working");
    EXPECT_TRUE(ShowsTitle("still-working"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadUrlTest,
    ::testing::Values(BadUrlCase{"Nul", std::string("http://blocked.test/\0nul", 24)},
                      BadUrlCase{"NulInTheHost", std::string("http://blocked.test\0.allowed.test/", 35)},
                      BadUrlCase{"LineBreaks", "http://blocked.test/\r\nX-Injected: 1"},
                      BadUrlCase{"HundredThousandCharacters", "http://blocked.test/" + std::string(100000, 'a')},
                      BadUrlCase{"InvalidUtf8", "http://blocked.test/\xff\xfe\xc3("},
                      BadUrlCase{"MixedScriptHost", "http://gооgle.test/page?t=mixed"}),
    [](const auto& info) { return info.param.name; });

TEST_F(TabPolicyE2eTest, AHundredThousandCharacterBlockedAddressStillShowsTheBlockPage) {
    Open(kBlocked);
    tab_->Navigate("http://blocked.test/" + std::string(100000, 'b'));
    EXPECT_TRUE(ShowsBlockPage()) << Source().substr(0, 200);
}

TEST_F(TabPolicyE2eTest, ASettingsCopyWithWrongTypesKeepsBlockingAndSafeSearch) {
    Open(json{{"blocked_sites", {"blocked.test", 5, nullptr}}, {"safe_search", "no"}, {"block_popups", 0},
              {"blocked_reels", "all"}, {"allowed_app_links", 7}});
    tab_->Navigate("http://blocked.test/typed");
    ASSERT_TRUE(ShowsBlockPage());
    tab_->Navigate("http://www.google.com/search?q=typed");
    EXPECT_TRUE(RunUntil([&] { return Source() == "http://www.google.com/search?q=typed&safe=active"; }));
}

}  // namespace

// As root, the suite reruns itself in a private mount namespace whose hosts file maps its
// names to the site's address (tests/e2e/private-run.sh); otherwise every case is skipped.
int main(int argc, char** argv) {
    std::string hosts;
    for (const char* host : kTestHosts) hosts += std::string(kSiteAddress) + " " + host + "\n";
    e2e::RerunWithPrivateHosts(argc, argv, hosts);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new World);
    return RUN_ALL_TESTS();
}

