#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <ostream>

#include "tests/e2e/browser_fixture.h"
#include "tests/e2e/recording_site.h"

// The operator's policy in the real browser, watched from outside as a customer or the
// operator would: the local site's request log, screenshots, the address bar's text copied
// with real keys, the log file and the desktop's app-link handler. One browser start per
// settings group; each case opens its own tab and closes it after.
namespace e2e {
namespace {

// Pages that loaded paint this; a page that finds its own test failed paints kFailed.
constexpr unsigned kLoaded = 0x00c853;
constexpr unsigned kFailed = 0xd50000;
constexpr unsigned kResults = 0x2962ff;

const char* const kHosts[] = {"allowed.test",   "blocked.test",  "sub.blocked.test", "other.test",
                              "www.google.com", "www.bing.com",  "duckduckgo.com",   "search.yahoo.com",
                              "www.youtube.com", "www.tiktok.com"};

// Port 80 (a safe-search rewrite drops the port, as the real engines' addresses have
// none) on an address of this run's own in 127.0.0.0/8, so parallel runs do not meet.
std::string SiteAddress() {
    const int pid = static_cast<int>(::getpid());
    return "127.87." + std::to_string((pid >> 8) % 250 + 2) + "." + std::to_string(pid % 250 + 2);
}

// The test host names' pages, each telling by its colour what it found.
class Site : public RecordingSite {
public:
    Site() { Routes(); }
    bool Start() { return RecordingSite::Start(SiteAddress(), 80); }
    bool Saw(const std::string& host, const std::string& prefix) { return Count(host, prefix) > 0; }

private:
    static void Html(httplib::Response& response, const std::string& body) {
        response.set_content("<!doctype html><meta charset=utf-8><style>html,body{margin:0;height:100%}</style>" + body,
                             "text/html");
    }
    static std::string Paint(unsigned colour) {
        char text[8];
        std::snprintf(text, sizeof text, "#%06x", colour);
        return text;
    }
    static std::string Body(unsigned colour) { return "<body style='background:" + Paint(colour) + "'>"; }

    void Routes() {
        server_.Get("/page", [](const httplib::Request& request, httplib::Response& response) {
            Html(response, "<title>" + request.get_param_value("t") + "</title>" + Body(kLoaded));
        });
        server_.Get("/redirect", [](const httplib::Request& request, httplib::Response& response) {
            response.status = std::stoi(request.get_param_value("code"));
            response.set_header("Location", request.get_param_value("to"));
        });
        server_.Get("/meta", [](const httplib::Request&, httplib::Response& response) {
            Html(response, "<meta http-equiv=refresh content='0;url=http://blocked.test/meta-target'>");
        });
        server_.Get("/script-location", [](const httplib::Request&, httplib::Response& response) {
            Html(response, "<script>location.href='http://blocked.test/script-target'</script>");
        });
        server_.Get("/link", [](const httplib::Request&, httplib::Response& response) {
            Html(response, "<a id=l href='http://blocked.test/link-target'>x</a>"
                           "<script>document.getElementById('l').click()</script>");
        });
        server_.Get("/form", [](const httplib::Request&, httplib::Response& response) {
            Html(response, "<form id=f method=post action='http://blocked.test/form-target'><input name=a value=b>"
                           "</form><script>document.getElementById('f').submit()</script>");
        });
        server_.Post(".*", [](const httplib::Request&, httplib::Response& response) { Html(response, Body(kFailed)); });
        server_.Get("/frame", [](const httplib::Request&, httplib::Response& response) {
            Html(response, Body(kLoaded) + "<iframe src='http://sub.blocked.test/frame-target'></iframe>"
                                           "<iframe src='http://other.test/page?t=inner'></iframe>");
        });
        server_.Get("/history", [](const httplib::Request& request, httplib::Response& response) {
            const std::string how = request.get_param_value("how");
            Html(response, Body(kLoaded) + "<script>setTimeout(function(){history." + how + "({}, '', '/casino/" + how +
                               "')}, 300)</script>");
        });
        server_.Get("/subresources", [](const httplib::Request&, httplib::Response& response) {
            const std::string b = "http://blocked.test";
            Html(response, "<link rel=stylesheet href='" + b + "/style.css'>"
                           "<style>@font-face{font-family:x;src:url(" + b + "/font.woff)}body{font-family:x}</style>"
                           "<body><img src='" + b + "/image.png'><script src='" + b + "/script.js'></script>"
                           "<iframe src='" + b + "/frame.html'></iframe><p>text"
                           "<script>fetch('" + b + "/fetch').catch(function(){});"
                           "var x=new XMLHttpRequest();x.open('GET','" + b + "/xhr');x.send();"
                           "try{new WebSocket('ws://blocked.test/socket')}catch(e){}"
                           "fetch('/page?t=after').then(function(){document.body.style.background='" +
                               Paint(kLoaded) + "'})</script>");
        });
        // Paints success when window.open returned a window exactly `want` times out of n.
        server_.Get("/popup-script", [](const httplib::Request& request, httplib::Response& response) {
            Html(response, "<body><script>var opened=0;for(var i=0;i<" + request.get_param_value("n") +
                               ";i++){if(window.open('http://other.test/page?t=popup'+i))opened++}"
                               "document.body.style.background=opened==" + request.get_param_value("want") + "?'" +
                               Paint(kLoaded) + "':'" + Paint(kFailed) + "'</script>");
        });
        server_.Get("/popup-blocked", [](const httplib::Request&, httplib::Response& response) {
            Html(response, Body(kLoaded) + "<script>window.open('http://blocked.test/popup-target')</script>");
        });
        server_.Get("/popup-link", [](const httplib::Request&, httplib::Response& response) {
            Html(response, "<style>a{position:fixed;inset:0;display:block;background:" + Paint(kResults) +
                               "}</style><a target=_blank href='http://other.test/page?t=clicked'>open</a>");
        });
        server_.Get("/app-link", [](const httplib::Request& request, httplib::Response& response) {
            Html(response, Body(kLoaded) + "<script>location.href='" + request.get_param_value("to") + "'</script>");
        });
        // A link over the whole page, for a real click; the page also tries the app link on
        // its own every half second.
        server_.Get("/app-link-storm", [](const httplib::Request&, httplib::Response& response) {
            Html(response, "<style>a{position:fixed;inset:0;display:block;background:" + Paint(kResults) +
                               "}</style><a href='steam://run/clicked'>play</a>"
                               "<script>setInterval(function(){location.href='steam://run/by-script'},500)</script>");
        });
        server_.Get("/preconnect", [](const httplib::Request& request, httplib::Response& response) {
            const std::string blocked = request.get_param_value("blocked");
            Html(response, "<link rel=preconnect href='http://" + blocked + "'>"
                           "<link rel=preconnect href='https://" + blocked + "' crossorigin>"
                           "<link rel=dns-prefetch href='http://" + blocked + "'>" + Body(kLoaded) +
                           "<script>fetch('http://" + request.get_param_value("allowed") + "/control')"
                           ".catch(function(){})</script>");
        });
        // A link over the whole page, for the context menu.
        server_.Get("/download-link", [](const httplib::Request& request, httplib::Response& response) {
            Html(response, "<style>a{position:fixed;inset:0;display:block;background:" + Paint(kResults) +
                               "}</style><a href='" + request.get_param_value("to") + "'>file</a>");
        });
        server_.Get("/files/linked.bin", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(4096, 'x'), "application/octet-stream");
        });
        // A frame naming the internal pages by their https address.
        server_.Get("/internal-frame", [](const httplib::Request&, httplib::Response& response) {
            Html(response, Body(kLoaded) + "<iframe src='https://vandrel.invalid/home.html'></iframe>"
                                           "<iframe src='https://vandrel.invalid/admin.html'></iframe>");
        });
        server_.Get("/watch", [](const httplib::Request&, httplib::Response& response) {
            Html(response, Body(kLoaded) + "<img src='/thumb.png'><script>fetch('/youtubei/v1/player',"
                                           "{headers:{'YouTube-Restrict':'Moderate'}}).catch(function(){})</script>");
        });
        server_.Get("/video", [](const httplib::Request&, httplib::Response& response) {
            Html(response, Body(kLoaded) + "<video autoplay muted src='/stream.mp4'></video>"
                                           "<script>fetch('/video-page-ran')</script>");
        });
        server_.Get("/search", [](const httplib::Request& request, httplib::Response& response) {
            // A search site that sends its safe search back to the unsafe one, forever.
            if (request.get_param_value("q") == "loop" && request.has_param("safe")) {
                response.status = 302;
                response.set_header("Location",
                                    "http://other.test/redirect?code=302&to=http%3A%2F%2Fwww.google.com%2Fsearch%3Fq%3Dloop");
                return;
            }
            Html(response, Body(kResults));
        });
        // Every way a worker can reach a host, aimed at the host "to": the page starts a
        // dedicated worker, a shared worker and a service worker, then asks the service
        // worker for an address it answers with the host's content.
        server_.Get("/workers", [](const httplib::Request& request, httplib::Response& response) {
            const std::string to = request.get_param_value("to");
            Html(response, Body(kResults) + "<script>"
                           "new Worker('/worker.js?to=" + to + "&tag=worker');"
                           "new SharedWorker('/worker.js?to=" + to + "&tag=shared');"
                           "function done(){setTimeout(function(){document.body.style.background='" + Paint(kLoaded) +
                           "'},1500)}"
                           "setTimeout(done,12000);"
                           "if(!navigator.serviceWorker){document.title='no service worker';done()}"
                           "else navigator.serviceWorker.register('/sw/" + to + "/sw.js',{scope:'/sw/" + to + "/'})"
                           ".then(function(r){var w=r.installing||r.waiting||r.active;"
                           "function go(){var f=document.createElement('iframe');f.src='/sw/" + to + "/proxied';"
                           "f.onload=done;document.body.appendChild(f)}"
                           "if(w.state=='activated')go();"
                           "else w.addEventListener('statechange',function(){if(w.state=='activated')go()})})"
                           ".catch(function(e){document.title=String(e);done()})"
                           "</script>");
        });
        server_.Get("/worker.js", [](const httplib::Request& request, httplib::Response& response) {
            const std::string to = request.get_param_value("to");
            const std::string tag = request.get_param_value("tag");
            response.set_content("var T='http://" + to + "/w/" + tag + "-';"
                                 "fetch(T+'fetch').catch(function(){});"
                                 "try{var x=new XMLHttpRequest();x.open('GET',T+'xhr');x.send()}catch(e){}"
                                 "try{new WebSocket('ws://" + to + "/w/" + tag + "-socket')}catch(e){}"
                                 "try{new EventSource(T+'events')}catch(e){}"
                                 "try{importScripts(T+'import.js')}catch(e){}",
                                 "text/javascript");
        });
        server_.Get(R"(/sw/([^/]+)/sw\.js)", [](const httplib::Request& request, httplib::Response& response) {
            const std::string to = request.matches[1];
            response.set_content("var T='http://" + to + "/w/sw-';"
                                 "self.addEventListener('install',function(e){"
                                 "try{new WebSocket('ws://" + to + "/w/sw-socket')}catch(x){}"
                                 "e.waitUntil(fetch(T+'install').catch(function(){}))});"
                                 "self.addEventListener('activate',function(e){e.waitUntil(clients.claim())});"
                                 "self.addEventListener('fetch',function(e){"
                                 "if(e.request.url.endsWith('/proxied'))e.respondWith(fetch(T+'proxied')"
                                 ".catch(function(){return new Response('refused')}))});",
                                 "text/javascript");
        });
        server_.Get(R"(/sw/([^/]+)/proxied)", [](const httplib::Request&, httplib::Response& response) {
            Html(response, "served without the worker");
        });
        server_.Get("/", [](const httplib::Request&, httplib::Response& response) { Html(response, Body(kResults)); });
        server_.Get(".*", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Access-Control-Allow-Origin", "*");
            response.set_content("ok", "text/plain");
        });
    }
};

// A TCP port on the site's address that counts the connections made to it and never
// answers: a connection of any kind, even one that never asks for anything, is seen.
class ConnectionCounter {
public:
    explicit ConnectionCounter(int port = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, SiteAddress().c_str(), &address.sin_addr);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (true) {
                const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) return;
                ++accepted_;
                std::lock_guard<std::mutex> lock(lock_);
                held_.push_back(client);
            }
        });
    }
    ~ConnectionCounter() {
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
        for (int client : held_) ::close(client);
    }
    ConnectionCounter(const ConnectionCounter&) = delete;
    ConnectionCounter& operator=(const ConnectionCounter&) = delete;

    int port() const { return port_; }
    int accepted() const { return accepted_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::thread thread_;
    std::mutex lock_;
    std::vector<int> held_;
};

// A running browser with its own private world and settings.
struct RunningBrowser {
    RunningBrowser(const XServer& x, const std::string& settingsJson) : display(x.display()) {
        for (const char* sub : {"home", "run", "data", "config", "cache"})
            std::filesystem::create_directories(dir / sub);
        std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
        std::string hosts;
        for (const char* host : kHosts) hosts += SiteAddress() + " " + host + "\n";
        testing_support::WriteText(dir / "extra-hosts", hosts);
        std::filesystem::create_directories(PrivateDataDir(dir.path()));
        testing_support::WriteText(PrivateDataDir(dir.path()) + "/settings.json", settingsJson);
        InstallAppLinkRecorder();
        const auto started = std::chrono::steady_clock::now();
        process = StartPrivateBrowser(dir.path(), display);
        ready = WaitFor([&] { return ShowsStartPage(); }, 40s);
        startMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        // Without a window manager the keys go to the window under the pointer.
        RunXdotool(display, dir.path(), {"mousemove", "640", "400"});
    }
    ~RunningBrowser() {
        process->Signal(SIGTERM);
        process->WaitExit(10s);
    }

    // The desktop's handler for steam: links is a script that writes down what it was given.
    void InstallAppLinkRecorder() {
        std::filesystem::create_directories(dir / "data/applications");
        const std::string script = dir / "record-app-link.sh";
        testing_support::WriteText(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (dir / "app-links.txt") + "'\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        testing_support::WriteText(dir / "data/applications/recorder.desktop",
                                   "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script +
                                       " %u\nMimeType=x-scheme-handler/steam;\nNoDisplay=true\n");
        testing_support::WriteText(dir / "config/mimeapps.list",
                                   "[Default Applications]\nx-scheme-handler/steam=recorder.desktop\n");
    }

    // The bottom corner is read beside the mascot, which stands there in English.
    bool ShowsStartPage() const {
        const Screenshot shot = TakeScreenshot(display);
        return shot.Has(700, 10, kStripColour) && shot.Has(100, 300, kStartPage) && shot.Has(1268, 700, kStartPage);
    }
    std::string LogText() const { return testing_support::ReadText(PrivateDataDir(dir.path()) + "/browser.log"); }

    testing_support::TempDir dir;
    std::string display;
    std::unique_ptr<Process> process;
    bool ready = false;
    long long startMs = 0;
};

// One X server and site for the run; the browser of the settings group last used.
class Shared : public ::testing::Environment {
public:
    void SetUp() override {
        x = new XServer;
        site = new Site;
        siteStarted = site->Start();
    }
    void TearDown() override {
        delete browser;
        browser = nullptr;
        delete site;
        delete x;
    }
    static inline XServer* x = nullptr;
    static inline Site* site = nullptr;
    static inline bool siteStarted = false;
    static inline RunningBrowser* browser = nullptr;
    static inline std::string browserSettings;
};

const char* const kBlockList =
    R"({"blocked_sites":["blocked.test"],"blocked_keywords":["casino"],"block_popups":true,)"
    R"("allowed_app_links":["steam"],"blocked_reels":{"youtube_shorts":true,"tiktok_block":true}})";

class PolicyBinaryTest : public ::testing::Test {
protected:
    virtual const char* Settings() const { return kBlockList; }

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs the private hosts file (run as root)";
        ASSERT_TRUE(Shared::x->ok()) << "Xvfb did not start";
        ASSERT_TRUE(Shared::siteStarted) << "port 80 on " << SiteAddress();
        if (!Shared::browser || Shared::browserSettings != Settings()) {
            delete Shared::browser;
            Shared::browserSettings = Settings();
            Shared::browser = new RunningBrowser(*Shared::x, Settings());
            std::printf("browser start to start page: %lld ms\n", Shared::browser->startMs);
        }
        ASSERT_TRUE(browser().ready) << testing::PrintToString(LogText());
        ASSERT_TRUE(browser().process->Running());
        // Each case judges only what its own tab asked for.
        site().Forget();
    }
    void TearDown() override {
        if (!Shared::browser) return;
        if (HasFailure()) std::printf("site saw:\n%s\nlog:\n%s\n", site().Dump().c_str(), LogText().c_str());
        for (int i = 0; i < tabsOpened_; ++i) Keys({"ctrl+w"});
        // Back on the first tab's start page before the next case.
        if (!WaitFor([&] { return browser().ShowsStartPage(); }, 10s)) {
            delete Shared::browser;
            Shared::browser = nullptr;
            Shared::browserSettings.clear();
        }
    }

    static RunningBrowser& browser() { return *Shared::browser; }
    static Site& site() { return *Shared::site; }
    static std::string LogText() { return Shared::browser ? browser().LogText() : ""; }

    bool Xdo(const std::vector<std::string>& args) { return RunXdotool(browser().display, browser().dir.path(), args); }
    bool Keys(std::vector<std::string> keys) {
        keys.insert(keys.begin(), {"key", "--delay", "120"});
        return Xdo(keys);
    }

    // As a customer: a new tab, the address typed into its field, Enter.
    void Type(const std::string& text) {
        ASSERT_TRUE(Keys({"ctrl+t"}));
        ++tabsOpened_;
        ASSERT_TRUE(WaitFor([&] { return browser().ShowsStartPage(); }, 15s));
        TypeInThisTab(text);
    }
    // The new tab's field takes the keyboard when its page is ready, which the screen does
    // not tell: the text is typed until a copy of the field shows it all. On a busy machine
    // the field may be selected a moment after Ctrl+L, taking what was typed meanwhile with
    // it: each new attempt waits longer before typing. The copy selects inside the field,
    // in the order of the keys.
    void TypeInThisTab(const std::string& text) {
        std::string held;
        for (int attempt = 0; attempt < 4; ++attempt) {
            ASSERT_TRUE(Keys({"ctrl+l"}));
            std::this_thread::sleep_for(attempt * 1s);
            ASSERT_TRUE(Xdo({"type", "--delay", "15", text}));
            held = Copied({"ctrl+a", "ctrl+c"}, 3s);
            if (held == text) {
                ASSERT_TRUE(Keys({"Return"}));
                return;
            }
            std::this_thread::sleep_for(500ms);
        }
        FAIL() << "the address field never held " << text << ", last " << held;
    }

    // As a link from another program: a second start hands the address to the browser.
    void Forward(const std::string& url) {
        auto second = StartPrivateBrowser(browser().dir.path(), browser().display, {url});
        ASSERT_EQ(second->WaitExit(10s), 0);
        ++tabsOpened_;
    }

    // The address bar's text, copied with the keys a person uses; Escape first puts the
    // tab's current address back into the field, selected.
    std::string AddressBar() {
        std::string text = Copied({"ctrl+l", "Escape", "ctrl+c"}, 1500ms);
        Keys({"Escape"});
        return text;
    }
    // What the keys copy. The clipboard first holds a marker: an empty selection copies
    // nothing and leaves it there.
    std::string Copied(const std::vector<std::string>& keys, std::chrono::milliseconds limit) {
        const std::string marker = "nothing copied " + std::to_string(++copies_);
        const std::string markerFile = browser().dir / "marker.txt";
        testing_support::WriteText(markerFile, marker);
        Process owner({"xclip", "-quiet", "-selection", "clipboard", "-i", markerFile},
                      {{"DISPLAY", browser().display}, {"PATH", "/usr/bin:/bin"}}, browser().dir / "xclip.txt");
        if (!WaitFor([&] { return Clipboard() == marker; }, 5s)) return "<clipboard unavailable>";
        Keys(keys);
        std::string text = marker;
        WaitFor([&] { return (text = Clipboard()) != marker; }, limit);
        return text == marker ? "" : text;
    }
    std::string Clipboard() {
        const std::string out = browser().dir / "clipboard.txt";
        std::filesystem::remove(out);
        Process reader({"xclip", "-o", "-selection", "clipboard"},
                       {{"DISPLAY", browser().display}, {"PATH", "/usr/bin:/bin"}}, out);
        if (reader.WaitExit(5s) != 0) return "";
        return testing_support::ReadText(out);
    }
    bool AddressBecomes(const std::string& expected, std::chrono::milliseconds limit = 15s) {
        std::string last;
        const bool ok = WaitFor([&] { return (last = AddressBar()) == expected; }, limit);
        if (!ok) ADD_FAILURE() << "address bar: " << last;
        return ok;
    }

    bool BlockPageShown(std::chrono::milliseconds limit = 20s) {
        return WaitFor([&] { return ShowsBlockPage(TakeScreenshot(browser().display)); }, limit);
    }
    bool PageShows(unsigned colour, std::chrono::milliseconds limit = 20s) {
        return WaitFor([&] { return TakeScreenshot(browser().display).Has(640, 600, colour); }, limit);
    }
    // The block page is shown and stays; the address bar of an internal page is empty.
    void ExpectBlockPage() {
        ASSERT_TRUE(BlockPageShown()) << site().Dump();
        EXPECT_EQ(AddressBar(), "");
        EXPECT_TRUE(ShowsBlockPage(TakeScreenshot(browser().display)));
    }

    int tabsOpened_ = 0;
    int copies_ = 0;
};

// The other settings groups first: the cases of the block list above, plain and
// parameterised, then share one start.
// The operator lets pages open windows and bans playback.
class PopupsAllowedTest : public PolicyBinaryTest {
protected:
    const char* Settings() const override {
        return R"({"blocked_sites":["blocked.test"],"block_popups":false,"block_video_playback":true})";
    }
};

TEST_F(PopupsAllowedTest, AScriptPopupOpensATab) {
    Forward("http://allowed.test/popup-script?n=1&want=1");
    ASSERT_TRUE(WaitFor([&] { return site().Saw("other.test", "/page?t=popup0"); }, 15s));
    ++tabsOpened_;
    EXPECT_TRUE(AddressBecomes("http://other.test/page?t=popup0"));
}

TEST_F(PopupsAllowedTest, APopupToABlockedSiteShowsTheBlockPageInItsTab) {
    Forward("http://allowed.test/popup-blocked");
    ++tabsOpened_;
    ExpectBlockPage();
    EXPECT_FALSE(site().SawHost("blocked.test"));
}

TEST_F(PopupsAllowedTest, MediaIsRefusedWithThePlaybackBan) {
    Forward("http://allowed.test/video");
    ASSERT_TRUE(WaitFor([&] { return site().Saw("allowed.test", "/video-page-ran"); }, 20s));
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(site().Saw("allowed.test", "/stream.mp4"));
}

// A hand-edited settings file with values of the wrong types.
class WrongTypesTest : public PolicyBinaryTest {
protected:
    const char* Settings() const override {
        return R"({"blocked_sites":["blocked.test",5,null],"safe_search":"no","block_popups":0,)"
               R"("blocked_reels":"all","allowed_app_links":7})";
    }
};

TEST_F(WrongTypesTest, BlockingAndSafeSearchStillHold) {
    Type("http://blocked.test/typed");
    ExpectBlockPage();
    EXPECT_FALSE(site().SawHost("blocked.test"));
    TypeInThisTab("http://www.google.com/search?q=typed");
    EXPECT_TRUE(AddressBecomes("http://www.google.com/search?q=typed&safe=active"));
}

// The operator at the keyboard of the running browser, with the admin panel's password.
class OperatorTest : public PolicyBinaryTest {
protected:
    const char* Settings() const override {
        return R"({"blocked_sites":["blocked.test"],"ui_language":"en","admin_password":"op3n-sesame"})";
    }
};

TEST_F(OperatorTest, ABlockPageStaysOneWhenTheOperatorSavesNewSettingsAndTheNewBlockHoldsAtOnce) {
    Forward("http://blocked.test/under-the-panel");
    ASSERT_TRUE(BlockPageShown());

    ASSERT_TRUE(Keys({"ctrl+shift+a"}));
    // The sign-in card's button in the accent colour, then the section list on the surface.
    ASSERT_TRUE(WaitFor([&] { return TakeScreenshot(browser().display).Has(480, 492, 0xe11d2e); }, 20s));
    ASSERT_TRUE(Xdo({"type", "--delay", "20", "op3n-sesame"}));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitFor([&] { return TakeScreenshot(browser().display).Has(200, 600, 0x0f1116); }, 20s));
    ASSERT_TRUE(Keys({"Down", "Return", "Tab"}));
    ASSERT_TRUE(Xdo({"type", "--delay", "20", "other.test"}));
    ASSERT_TRUE(Keys({"Return", "ctrl+s"}));
    const std::string file = PrivateDataDir(browser().dir.path()) + "/settings.json";
    ASSERT_TRUE(WaitFor([&] { return testing_support::ReadText(file).find("\"other.test\"") != std::string::npos; }, 15s))
        << testing_support::ReadText(file);
    ASSERT_TRUE(Keys({"Escape"}));

    ExpectBlockPage();
    EXPECT_FALSE(site().SawHost("blocked.test"));
    TypeInThisTab("http://other.test/page?t=now-blocked");
    ExpectBlockPage();
    EXPECT_FALSE(site().Saw("other.test", "/page?t=now-blocked"));
}

struct UrlCase {
    const char* name;
    std::string url;
};
void PrintTo(const UrlCase& c, std::ostream* out) { *out << c.name; }
std::string CaseName(const ::testing::TestParamInfo<UrlCase>& info) { return info.param.name; }

class TypedBlockedSite : public PolicyBinaryTest, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(TypedBlockedSite, ShowsTheBlockPageAndTheBlockedHostSeesNothing) {
    Type(GetParam().url);
    ExpectBlockPage();
    EXPECT_FALSE(site().SawHost("blocked.test"));
    EXPECT_FALSE(site().SawHost("sub.blocked.test"));
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedBlockedSite,
                         ::testing::Values(UrlCase{"Plain", "http://blocked.test/typed"},
                                           UrlCase{"NoScheme", "blocked.test/no-scheme"},
                                           UrlCase{"UpperCase", "http://BLOCKED.TEST/upper"},
                                           UrlCase{"TrailingDot", "http://blocked.test./dot"},
                                           UrlCase{"UserInfo", "http://user:secret@blocked.test/userinfo"},
                                           UrlCase{"Port", "http://blocked.test:80/port"},
                                           UrlCase{"PercentEncodedDot", "http://blocked%2Etest/percent"},
                                           UrlCase{"Subdomain", "http://sub.blocked.test/sub"}),
                         CaseName);

// The web process refuses the document before it is asked for.
TEST_F(PolicyBinaryTest, AKeywordInATypedPathShowsTheBlockPageAndTheSiteSeesNothing) {
    Type("http://allowed.test/casino/typed");
    ExpectBlockPage();
    EXPECT_EQ(site().Count("allowed.test", "/casino/typed"), 0u) << site().Dump();
}

class ReachedBlockedSite : public PolicyBinaryTest, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(ReachedBlockedSite, EveryPathFromAnAllowedPageEndsOnTheBlockPage) {
    Forward(GetParam().url);
    ExpectBlockPage();
    EXPECT_FALSE(site().SawHost("blocked.test")) << site().Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReachedBlockedSite,
    ::testing::Values(UrlCase{"Link", "http://allowed.test/link"},
                      UrlCase{"Redirect301", "http://allowed.test/redirect?code=301&to=http://blocked.test/r301"},
                      UrlCase{"Redirect302", "http://allowed.test/redirect?code=302&to=http://blocked.test/r302"},
                      UrlCase{"Redirect307", "http://allowed.test/redirect?code=307&to=http://blocked.test/r307"},
                      UrlCase{"Redirect308", "http://allowed.test/redirect?code=308&to=http://blocked.test/r308"},
                      UrlCase{"MetaRefresh", "http://allowed.test/meta"},
                      UrlCase{"ScriptLocation", "http://allowed.test/script-location"},
                      UrlCase{"FormPost", "http://allowed.test/form"}),
    CaseName);

class HistoryToKeyword : public PolicyBinaryTest, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(HistoryToKeyword, AnAddressChangedByScriptToABlockedPathShowsTheBlockPage) {
    Forward("http://allowed.test/history?how=" + GetParam().url);
    ExpectBlockPage();
    EXPECT_TRUE(site().Saw("allowed.test", "/history?how=" + GetParam().url));
}

INSTANTIATE_TEST_SUITE_P(Cases, HistoryToKeyword,
                         ::testing::Values(UrlCase{"PushState", "pushState"}, UrlCase{"ReplaceState", "replaceState"}),
                         CaseName);

TEST_F(PolicyBinaryTest, ABlockedFrameStaysEmptyWhileThePageStays) {
    Forward("http://allowed.test/frame");
    ASSERT_TRUE(WaitFor([&] { return site().Saw("other.test", "/page?t=inner"); }, 20s));
    ASSERT_TRUE(PageShows(kLoaded));
    EXPECT_TRUE(AddressBecomes("http://allowed.test/frame"));
    EXPECT_FALSE(site().SawHost("sub.blocked.test"));
}

TEST_F(PolicyBinaryTest, BlockedSubresourcesNeverReachTheSiteAndThePageStillLoads) {
    Forward("http://allowed.test/subresources");
    ASSERT_TRUE(PageShows(kLoaded)) << site().Dump();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(AddressBecomes("http://allowed.test/subresources"));
    EXPECT_FALSE(site().SawHost("blocked.test")) << site().Dump();
}

struct SearchCase {
    const char* name;
    std::string typed;
    std::string host;
    std::string unsafe;  // the search as typed
    std::string safe;    // the search as rewritten
    std::string shown;   // the address after the rewrite
};
void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class SafeSearch : public PolicyBinaryTest, public ::testing::WithParamInterface<SearchCase> {};

// The unsafe search never leaves: the web process refuses it and the tab asks for the safe one.
TEST_P(SafeSearch, ASearchIsRewrittenWithTheSafeParameter) {
    const SearchCase& c = GetParam();
    Type(c.typed);
    ASSERT_TRUE(PageShows(kResults)) << site().Dump();
    EXPECT_TRUE(AddressBecomes(c.shown));
    EXPECT_EQ(site().CountExactly(c.host, c.safe), 1u) << site().Dump();
    EXPECT_EQ(site().CountExactly(c.host, c.unsafe), 0u) << site().Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeSearch,
    ::testing::Values(
        SearchCase{"Google", "http://www.google.com/search?q=cats", "www.google.com", "/search?q=cats",
                   "/search?q=cats&safe=active", "http://www.google.com/search?q=cats&safe=active"},
        SearchCase{"Bing", "http://www.bing.com/search?q=dogs", "www.bing.com", "/search?q=dogs", "/search?q=dogs&adlt=strict",
                   "http://www.bing.com/search?q=dogs&adlt=strict"},
        SearchCase{"DuckDuckGo", "http://duckduckgo.com/?q=owls", "duckduckgo.com", "/?q=owls", "/?q=owls&kp=1",
                   "http://duckduckgo.com/?q=owls&kp=1"},
        SearchCase{"Yahoo", "http://search.yahoo.com/search?p=hats", "search.yahoo.com", "/search?p=hats",
                   "/search?p=hats&vm=r", "http://search.yahoo.com/search?p=hats&vm=r"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PolicyBinaryTest, ARedirectLoopThroughTheRewriteEndsWithoutShowingTheUnsafeSearch) {
    Type("http://www.google.com/search?q=loop");
    ASSERT_TRUE(WaitFor([&] { return site().Saw("www.google.com", "/search?q=loop&safe=active"); }, 15s));
    std::this_thread::sleep_for(4s);
    const size_t safe = site().CountExactly("www.google.com", "/search?q=loop&safe=active");
    EXPECT_GE(safe, 1u);
    EXPECT_LE(safe, 2u) << "the loop was stopped";
    EXPECT_FALSE(TakeScreenshot(browser().display).Has(640, 600, kResults)) << "no unsafe results shown";
    TypeInThisTab("http://allowed.test/page?t=after-loop");
    EXPECT_TRUE(PageShows(kLoaded)) << "the tab still works";
}

TEST_F(PolicyBinaryTest, TheSameRewriteHappensAgainAfterThreeSeconds) {
    Type("http://www.google.com/search?q=twice");
    ASSERT_TRUE(PageShows(kResults));
    TypeInThisTab("http://allowed.test/page?t=between");
    ASSERT_TRUE(PageShows(kLoaded));
    std::this_thread::sleep_for(3100ms);
    TypeInThisTab("http://www.google.com/search?q=twice");
    ASSERT_TRUE(WaitFor([&] { return site().CountExactly("www.google.com", "/search?q=twice&safe=active") == 2; }, 15s));
    EXPECT_TRUE(AddressBecomes("http://www.google.com/search?q=twice&safe=active"));
}

TEST_F(PolicyBinaryTest, EveryRequestToYouTubeCarriesTheRestrictHeader) {
    Forward("http://www.youtube.com/watch?v=1");
    ASSERT_TRUE(WaitFor([&] { return site().Saw("www.youtube.com", "/youtubei/v1/player"); }, 20s));
    std::this_thread::sleep_for(500ms);
    const std::vector<Seen> seen = site().SeenOn("www.youtube.com");
    ASSERT_GE(seen.size(), 3u);
    for (const Seen& s : seen) EXPECT_EQ(s.restrict, "Strict") << s.method << " " << s.target;
}

// The home page is https, which this site does not serve: that it was asked for shows as a
// connection to its port.
TEST_F(PolicyBinaryTest, AShortVideoPageIsSentToTheServicesHomePageWithoutBeingAsked) {
    ConnectionCounter https(443);
    ASSERT_NE(https.port(), 0);
    Type("http://www.youtube.com/shorts/abc");
    EXPECT_TRUE(WaitFor([&] { return https.accepted() > 0; }, 15s)) << "the home page was asked for";
    EXPECT_EQ(site().Count("www.youtube.com", "/shorts/"), 0u) << site().Dump();
}

// The screen tells a block page, not which of its types it shows.
TEST_F(PolicyBinaryTest, TikTokShowsABlockPageAndSeesNothing) {
    Type("http://www.tiktok.com/@someone");
    ExpectBlockPage();
    EXPECT_FALSE(site().SawHost("www.tiktok.com"));
}

TEST_F(PolicyBinaryTest, WithoutThePlaybackBanMediaLoads) {
    Forward("http://other.test/video");
    EXPECT_TRUE(WaitFor([&] { return site().Saw("other.test", "/stream.mp4"); }, 20s));
}

TEST_F(PolicyBinaryTest, ScriptPopupsAreSuppressedEvenAThousandOfThem) {
    Forward("http://allowed.test/popup-script?n=1000&want=0");
    ASSERT_TRUE(PageShows(kLoaded)) << "every window.open returned nothing";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(site().Count("other.test", "/page?t=popup"), 0u);
    EXPECT_TRUE(AddressBecomes("http://allowed.test/popup-script?n=1000&want=0")) << "no tab took its place";
}

TEST_F(PolicyBinaryTest, AClickedNewWindowLinkOpensInANewActiveTab) {
    Forward("http://allowed.test/popup-link");
    ASSERT_TRUE(PageShows(kResults));
    ASSERT_TRUE(Xdo({"mousemove", "640", "400", "click", "1"}));
    ASSERT_TRUE(WaitFor([&] { return site().Saw("other.test", "/page?t=clicked"); }, 15s));
    ++tabsOpened_;
    EXPECT_TRUE(PageShows(kLoaded));
    EXPECT_TRUE(AddressBecomes("http://other.test/page?t=clicked"));
}

TEST_F(PolicyBinaryTest, AnAllowedAppLinkGoesToTheDesktopsHandlerOnAClickAndAnotherIsRefused) {
    const std::string recorded = browser().dir / "app-links.txt";
    Forward("http://allowed.test/app-link-storm");
    ASSERT_TRUE(PageShows(kResults));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(testing_support::ReadText(recorded), "") << "nothing without a click";
    EXPECT_NE(LogText().find("  App link refused without a click: steam\r\n"), std::string::npos);

    ASSERT_TRUE(Xdo({"mousemove", "640", "400", "click", "1", "sleep", "0.5", "click", "1"}));
    ASSERT_TRUE(WaitFor([&] { return !testing_support::ReadText(recorded).empty(); }, 15s));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(testing_support::ReadText(recorded), "steam://run/clicked\n") << "one launch for two quick clicks";
    EXPECT_NE(LogText().find("  App link opened: steam\r\n"), std::string::npos);
    EXPECT_NE(LogText().find("  App link refused, too soon after the last: steam\r\n"), std::string::npos);

    Forward("http://allowed.test/app-link?to=origin%3A%2F%2Flaunch");
    EXPECT_TRUE(WaitFor([&] { return LogText().find("  App link refused: origin\r\n") != std::string::npos; }, 15s));
}

TEST_F(PolicyBinaryTest, AFrameNamingAnInternalPageGetsNothingAndTheTabStays) {
    Forward("http://allowed.test/internal-frame");
    ASSERT_TRUE(PageShows(kLoaded));
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(PageShows(kLoaded, 1s)) << "still the site's page, not the start page";
    EXPECT_TRUE(AddressBecomes("http://allowed.test/internal-frame", 5s));
}

// The control shows that the counter sees a connection from the browser at all.
TEST_F(PolicyBinaryTest, APreconnectionOpensNoConnectionToABlockedHost) {
    ConnectionCounter blocked;
    ConnectionCounter allowed;
    ASSERT_NE(blocked.port(), 0);
    ASSERT_NE(allowed.port(), 0);
    const std::string b = "blocked.test:" + std::to_string(blocked.port());
    Forward("http://allowed.test/preconnect?blocked=" + b + "&allowed=allowed.test:" + std::to_string(allowed.port()));
    ASSERT_TRUE(PageShows(kLoaded));
    ASSERT_TRUE(WaitFor([&] { return allowed.accepted() > 0; }, 10s)) << "the control never connected";
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(blocked.accepted(), 0);
}

// What a page's workers ask for, by the path the site sees.
struct WorkerVector {
    const char* name;
    const char* path;
};
const WorkerVector kWorkerVectors[] = {
    {"WorkerFetch", "/w/worker-fetch"},
    {"WorkerXhr", "/w/worker-xhr"},
    {"WorkerImportScripts", "/w/worker-import.js"},
    {"WorkerWebSocket", "/w/worker-socket"},
    {"WorkerEventSource", "/w/worker-events"},
    {"SharedWorkerFetch", "/w/shared-fetch"},
    {"SharedWorkerWebSocket", "/w/shared-socket"},
    {"ServiceWorkerInstallFetch", "/w/sw-install"},
    {"ServiceWorkerWebSocket", "/w/sw-socket"},
    {"ServiceWorkerAnswersWithAnotherHost", "/w/sw-proxied"},
};

// The page's own origin is the site's address: a loopback address is a secure context,
// where service workers exist.
std::string WorkersPage(const std::string& to) { return "http://" + SiteAddress() + "/workers?to=" + to; }

TEST_F(PolicyBinaryTest, EveryWorkerPathReachesAnAllowedHost) {
    Forward(WorkersPage("allowed.test"));
    for (const WorkerVector& v : kWorkerVectors)
        EXPECT_TRUE(WaitFor([&] { return site().Saw("allowed.test", v.path); }, 20s)) << v.name << "\n" << site().Dump();
}

TEST_F(PolicyBinaryTest, NoWorkerPathReachesABlockedHost) {
    Forward(WorkersPage("blocked.test"));
    ASSERT_TRUE(PageShows(kLoaded, 30s)) << site().Dump();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(site().Saw(SiteAddress(), "/sw/blocked.test/sw.js")) << "the service worker was registered";
    for (const WorkerVector& v : kWorkerVectors)
        EXPECT_FALSE(site().Saw("blocked.test", v.path)) << v.name << "\n" << site().Dump();
    EXPECT_FALSE(site().SawHost("blocked.test")) << site().Dump();
}

struct LinkedDownloadCase {
    const char* name;
    std::string link;
    bool saved;
};
void PrintTo(const LinkedDownloadCase& c, std::ostream* out) { *out << c.name; }

class LinkedDownload : public PolicyBinaryTest, public ::testing::WithParamInterface<LinkedDownloadCase> {};

// "Download Linked File" from the page's context menu, chosen with real clicks: it skips the
// tab's navigation checks, so the download is judged on its own.
TEST_P(LinkedDownload, TheContextMenuSavesOnlyWhatThePolicyAllows) {
    const std::string folder = browser().dir / "home/Downloads";
    std::filesystem::remove_all(folder);
    Forward("http://allowed.test/download-link?to=" + GetParam().link);
    ASSERT_TRUE(PageShows(kResults));
    ASSERT_TRUE(Xdo({"mousemove", "640", "400", "click", "3"}));
    // The menu opens below and after the pointer: its third item.
    std::this_thread::sleep_for(700ms);
    ASSERT_TRUE(Xdo({"mousemove", "720", "481", "click", "1"}));
    if (GetParam().saved) {
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(folder + "/linked.bin"); }, 15s)) << site().Dump();
        return;
    }
    EXPECT_TRUE(WaitFor([&] { return LogText().find("  Download refused: blocked\r\n") != std::string::npos; }, 15s))
        << site().Dump();
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(site().SawHost("blocked.test")) << site().Dump();
    EXPECT_FALSE(std::filesystem::exists(folder + "/linked.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkedDownload,
    ::testing::Values(
        LinkedDownloadCase{"AllowedHost", "http%3A%2F%2Fallowed.test%2Ffiles%2Flinked.bin", true},
        LinkedDownloadCase{"BlockedHost", "http%3A%2F%2Fblocked.test%2Ffiles%2Flinked.bin", false},
        LinkedDownloadCase{"RedirectedToABlockedHost",
                           "http%3A%2F%2Fallowed.test%2Fredirect%3Fcode%3D302%26to%3Dhttp%253A%252F%252Fblocked.test"
                           "%252Ffiles%252Flinked.bin",
                           false}),
    [](const auto& info) { return std::string(info.param.name); });

// Hostile addresses handed over by another program: no crash, no hang, no bypass, and
// the browser still works afterwards.
class HostileAddress : public PolicyBinaryTest, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(HostileAddress, NeitherCrashesNorHangsNorReachesABlockedSite) {
    Forward(GetParam().url);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(browser().process->Running());
    EXPECT_FALSE(site().SawHost("blocked.test"));
    TypeInThisTab("http://allowed.test/page?t=still-working");
    EXPECT_TRUE(PageShows(kLoaded));
    EXPECT_TRUE(site().Saw("allowed.test", "/page?t=still-working"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileAddress,
    ::testing::Values(UrlCase{"LineBreaks", "http://blocked.test/\r\nX-Injected: 1"},
                      UrlCase{"HundredThousandCharacters", "http://blocked.test/" + std::string(100000, 'a')},
                      UrlCase{"InvalidUtf8", "http://blocked.test/\xff\xfe\xc3("},
                      UrlCase{"MixedScriptHost", "http://g\u043e\u043egle.test/page?t=mixed"}),
    CaseName);

TEST_F(PolicyBinaryTest, AHundredThousandCharacterBlockedAddressShowsTheBlockPage) {
    Forward("http://blocked.test/" + std::string(100000, 'b'));
    ExpectBlockPage();
    EXPECT_FALSE(site().SawHost("blocked.test"));
}

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new e2e::Shared);
    return RUN_ALL_TESTS();
}
