/*
 * Drives the WebKit backend through the WebkitBackendTest fixture against a local HTTP server and
 * checks the events a view delegate receives. These cover pop-ups, outside schemes, process exits,
 * downloads, navigation flags, keys and page state, and also what clearing data and renewing the
 * network session leave behind. Each test registers handlers on server() before StartServer and
 * makes views with a Recorder. It then drives them by navigation, by script through Eval or by
 * real input through XdoTool, and waits with RunUntil or RunFor. Server handlers run on the
 * server's threads, so the values they write are atomics or are guarded by a mutex.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/files.h"
#include "tests/e2e/webkit_fixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

void Html(httplib::Response& response, const std::string& body) { response.set_content(body, "text/html"); }

// The length is checked first, so a tail longer than the text returns false before compare is
// reached.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The web processes working for this test process (the sandbox puts launchers between).
std::vector<pid_t> WebProcesses() {
    // Reads the parent from the two fields after the last ')' in stat, which are the state and
    // then the parent. Returns 0 when the file can't be read or parsed, and that ends the walk
    // below.
    auto parentOf = [](pid_t pid) -> pid_t {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos) return 0;
        char state;
        int parent = 0;
        return std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
    };
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        // comm holds the process name cut to 15 characters, hence the shortened prefix.
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("WebKitWebProces", 0) != 0) continue;
        // A web process counts only if this test process is among its ancestors, so processes from
        // other runs are ignored. The walk stops at pid 1 or at an entry it can't read.
        for (pid_t up = parentOf(pid); up > 1; up = parentOf(up)) {
            if (up == ::getpid()) {
                found.push_back(pid);
                break;
            }
        }
    }
    ::closedir(proc);
    return found;
}

// A loopback port nothing listens on.
int ClosedPort() {
    // Binding to port 0 lets the kernel pick a free loopback port, and getsockname reads back
    // which one. The socket is closed without listening, so connections to that port are refused.
    // Returns 0 when bind or getsockname fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

TEST_F(WebkitBackendTest, PopUpFromAClickIsHandedToANewViewAndATimerPopUpLeftUnansweredNeverLoads) {
    std::atomic<int> clickHits{0}, timerHits{0};
    // The button fills the 800 by 600 view, so a click at its centre lands on it. The timer opens
    // a second pop-up 50 ms after load, without any user gesture.
    server().Get("/opener", [](const httplib::Request&, httplib::Response& res) {
        Html(res, "<body style='margin:0'><button style='position:fixed;left:0;top:0;width:800px;height:600px' "
                  "onclick=\"window.open('/popup-click')\">open</button>"
                  "<script>setTimeout(() => window.open('/popup-timer'), 50)</script>");
    });
    server().Get("/popup-click", [&](const httplib::Request&, httplib::Response& res) {
        ++clickHits;
        Html(res, "<title>clicked popup</title>");
    });
    server().Get("/popup-timer", [&](const httplib::Request&, httplib::Response& res) {
        ++timerHits;
        Html(res, "<title>timer popup</title>");
    });
    StartServer();
    Recorder recorder;
    std::shared_ptr<engine::NewWindowDeferral> clicked;
    // Called for both pop-ups, the timer's first. Taking a deferral holds the pop-up back until
    // the deferral is completed.
    recorder.onNewWindow = [&](engine::NewWindowRequestedArgs& args) {
        auto deferral = args.GetDeferral();
        // The timer's deferral is dropped unanswered; the click's is kept.
        if (args.isUserInitiated) clicked = deferral;
    };
    engine::View* view = MakeView({}, &recorder);
    ASSERT_TRUE(LoadAndWait(view, recorder, Url("/opener")));
    // So far only the timer pop-up has been requested, so it is the single entry and is not
    // user-initiated.
    ASSERT_TRUE(RunUntil([&] { return recorder.newWindows.size() == 1; }));
    EXPECT_TRUE(EndsWith(recorder.newWindows[0].uri, "/popup-timer"));
    EXPECT_FALSE(recorder.newWindows[0].userInitiated);

    // Real pointer input at 400,300 presses the button, which counts as a user gesture.
    ASSERT_TRUE(XdoTool({"mousemove", "400", "300", "click", "1"}));
    ASSERT_TRUE(RunUntil([&] { return clicked != nullptr; }));
    EXPECT_TRUE(EndsWith(recorder.newWindows.back().uri, "/popup-click"));
    EXPECT_TRUE(recorder.newWindows.back().userInitiated);
    // The 300 ms wait gives the pop-up's request time to go out, if it were loaded before the host
    // answered.
    RunFor(300ms);
    EXPECT_EQ(clickHits, 0);  // held back until the host's view exists

    Recorder popupRecorder;
    engine::ViewOptions options;
    // Passing the stored deferral makes the new view the pop-up's target. Complete then lets its
    // load go ahead, and the reset drops the test's hold on the deferral.
    options.newWindow = clicked;
    engine::View* popup = MakeView(options, &popupRecorder);
    ASSERT_NE(popup, nullptr);
    clicked->Complete(popup);
    clicked.reset();
    ASSERT_TRUE(RunUntil([&] { return popup->DocumentTitle() == "clicked popup"; }));
    EXPECT_TRUE(EndsWith(popup->Source(), "/popup-click"));
    EXPECT_EQ(clickHits, 1);
    ASSERT_FALSE(popupRecorder.starting.empty());
    EXPECT_TRUE(EndsWith(popupRecorder.starting.back().uri, "/popup-click"));
    // The timer pop-up's deferral was never completed, so its page was never fetched.
    EXPECT_EQ(timerHits, 0);
}

TEST_F(WebkitBackendTest, RefusedPopUpOpensNothing) {
    std::atomic<int> hits{0};
    server().Get("/opener", [](const httplib::Request&, httplib::Response& res) {
        Html(res, "<script>setTimeout(() => { window.__w = window.open('/target'); }, 50)</script>");
    });
    server().Get("/target", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        Html(res, "target");
    });
    StartServer();
    Recorder recorder;
    // Completing with no view refuses the pop-up.
    recorder.onNewWindow = [](engine::NewWindowRequestedArgs& args) { args.GetDeferral()->Complete(nullptr); };
    engine::View* view = MakeView({}, &recorder);
    ASSERT_TRUE(LoadAndWait(view, recorder, Url("/opener")));
    ASSERT_TRUE(RunUntil([&] { return !recorder.newWindows.empty(); }));
    RunFor(500ms);
    // Eval returns JSON text, so window.open giving the page null shows up as true.
    EXPECT_EQ(Eval(view, "window.__w === null"), "true");
    EXPECT_EQ(hits, 0);
}

TEST_F(WebkitBackendTest, KilledWebProcessIsReportedAsAnExitedRenderProcess) {
    server().Get("/page", [](const httplib::Request&, httplib::Response& res) { Html(res, "<title>alive</title>"); });
    StartServer();
    Recorder recorder;
    engine::View* view = MakeView({}, &recorder);
    ASSERT_TRUE(LoadAndWait(view, recorder, Url("/page")));
    // Every web process below this test process is killed, so the view's own renderer is among
    // them however many there are.
    std::vector<pid_t> processes = WebProcesses();
    ASSERT_FALSE(processes.empty());
    for (pid_t pid : processes) ::kill(pid, SIGKILL);
    ASSERT_TRUE(RunUntil([&] { return !recorder.processFailures.empty(); }));
    EXPECT_EQ(recorder.processFailures[0], engine::ProcessFailedKind::RenderProcessExited);
}

TEST_F(WebkitBackendTest, AppLinkRaisesTheLaunchEventAndLoadsNothing) {
    server().Get("/page", [](const httplib::Request&, httplib::Response& res) { Html(res, "<title>page</title>"); });
    StartServer();
    Recorder recorder;
    engine::View* view = MakeView({}, &recorder);
    ASSERT_TRUE(LoadAndWait(view, recorder, Url("/page")));
    const size_t startedBefore = recorder.starting.size();
    // The timer lets Eval return before the page navigates away to the outside scheme.
    Eval(view, "setTimeout(() => { location.href = 'steam://run/42'; }, 0); 1");
    ASSERT_TRUE(RunUntil([&] { return !recorder.launches.empty(); }));
    EXPECT_EQ(recorder.launches[0].uri, "steam://run/42");
    RunFor(300ms);
    // No new navigation start is reported, and the page's address and title are unchanged.
    EXPECT_EQ(recorder.starting.size(), startedBefore);
    EXPECT_TRUE(EndsWith(view->Source(), "/page"));
    EXPECT_EQ(view->DocumentTitle(), "page");
}

TEST_F(WebkitBackendTest, AccountKindsClearingLeavesNoCookieLocalStorageOrIndexedDbEntry) {
    std::mutex mutex;
    std::vector<std::string> cookieHeaders;
    // One cookie comes from the response header and one from script. The page also writes
    // localStorage and an IndexedDB store, and it sets its title only when the transaction
    // completes, which is what the test waits for.
    server().Get("/store", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "server=1; Max-Age=3600; Path=/");
        Html(res, R"(<script>
document.cookie = 'page=1; max-age=3600; path=/';
localStorage.setItem('k', 'v');
const open = indexedDB.open('db', 1);
open.onupgradeneeded = () => open.result.createObjectStore('s');
open.onsuccess = () => {
  const tx = open.result.transaction('s', 'readwrite');
  tx.objectStore('s').put('v', 'k');
  tx.oncomplete = () => { open.result.close(); document.title = 'stored'; };
};
</script>)");
    });
    // Records the Cookie header of each /read request, so the checks below expect exactly two: one
    // before clearing and one after.
    server().Get("/read", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex);
        cookieHeaders.push_back(req.get_header_value("Cookie"));
        Html(res, R"(<script>
indexedDB.databases().then((list) => {
  window.__read = {cookie: document.cookie, local: localStorage.length, databases: list.map((d) => d.name)};
});
</script>)");
    });
    StartServer();
    Recorder recorder;
    engine::View* view = MakeView({}, &recorder);
    view->Navigate(Url("/store"));
    ASSERT_TRUE(RunUntil([&] { return view->DocumentTitle() == "stored"; }));
    // indexedDB.databases() answers asynchronously, so read polls until window.__read exists.
    // Until then Eval gives the text null.
    auto read = [&] {
        EXPECT_TRUE(LoadAndWait(view, recorder, Url("/read")));
        std::string json;
        RunUntil([&] { return (json = Eval(view, "window.__read || null")) != "null"; });
        return nlohmann::json::parse(json, nullptr, false);
    };
    const nlohmann::json before = read();
    EXPECT_NE(before["cookie"].get<std::string>().find("page=1"), std::string::npos);
    EXPECT_EQ(before["local"], 1);
    EXPECT_EQ(before["databases"], nlohmann::json::array({"db"}));

    engine::Profile* profile = view->GetProfile();
    ASSERT_NE(profile, nullptr);
    std::optional<engine::Result> cleared;
    // cleared stays empty until the clear ends and its callback reports the result.
    ASSERT_EQ(profile->ClearBrowsingData(0xBEE0, [&](engine::Result r) { cleared = r; }), engine::kOk);
    ASSERT_TRUE(RunUntil([&] { return cleared.has_value(); }));
    EXPECT_EQ(*cleared, engine::kOk);

    const nlohmann::json after = read();
    // After the clear the page sees no cookie, no localStorage item and no database, and the
    // second request carried an empty Cookie header.
    EXPECT_EQ(after["cookie"], "");
    EXPECT_EQ(after["local"], 0);
    EXPECT_EQ(after["databases"], nlohmann::json::array());
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(cookieHeaders.size(), 2u);
    EXPECT_NE(cookieHeaders[0].find("server=1"), std::string::npos);
    EXPECT_EQ(cookieHeaders[1], "");
}

TEST_F(WebkitBackendTest, CookieSurvivesARestartOfTheEnvironment) {
    std::mutex mutex;
    std::string seen;
    server().Get("/set", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "keep=1; Max-Age=86400; Path=/");
        Html(res, "set");
    });
    server().Get("/get", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex);
        seen = req.get_header_value("Cookie");
        Html(res, "get");
    });
    StartServer();
    {
        Recorder recorder;
        engine::View* view = MakeView({}, &recorder);
        ASSERT_TRUE(LoadAndWait(view, recorder, Url("/set")));
        // The view and then the environment are destroyed before the check, which expects the
        // cookie database in the user data folder once the environment is gone.
        DestroyView(view);
    }
    environment_.reset();
    EXPECT_TRUE(app::IsFile(dir_ / "engine/data/cookies.sqlite"));
    // A new environment on the same folder must send the stored cookie when /get is loaded.
    environment_ = MakeEnvironment(dir_ / "engine");
    ASSERT_NE(environment_, nullptr);
    Recorder recorder;
    engine::View* view = MakeView({}, &recorder);
    ASSERT_TRUE(LoadAndWait(view, recorder, Url("/get")));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(seen, "keep=1");
}

TEST_F(WebkitBackendTest, DownloadIsOfferedToTheDelegateAndLandsAtTheChosenPath) {
    // A 200 KiB body, compared in full with the written file at the end.
    const std::string body(200 * 1024, 'd');
    server().Get("/report", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"report.bin\"");
        res.set_content(body, "application/octet-stream");
    });
    StartServer();
    const std::string target = dir_ / "chosen.bin";
    Recorder recorder;
    std::shared_ptr<engine::DownloadOperation> operation;
    std::vector<engine::DownloadState> states;
    // Setting resultFilePath and handled takes the download over. The state listener is added
    // inside the starting event, so no change can come before it.
    recorder.onDownload = [&](engine::DownloadStartingArgs& args) {
        operation = args.operation;
        args.resultFilePath = target;
        args.handled = true;
        operation->AddStateChanged([&] { states.push_back(operation->State()); });
    };
    engine::View* view = MakeView({}, &recorder);
    view->Navigate(Url("/report"));
    ASSERT_TRUE(RunUntil([&] { return !states.empty(); }));
    // Exactly one state change is expected, and it goes straight to Completed.
    EXPECT_EQ(states, std::vector<engine::DownloadState>{engine::DownloadState::Completed});
    ASSERT_EQ(recorder.downloads.size(), 1u);
    EXPECT_EQ(recorder.downloads[0].resultFilePath, target);
    EXPECT_EQ(operation->Uri(), Url("/report"));
    EXPECT_EQ(operation->MimeType(), "application/octet-stream");
    EXPECT_EQ(operation->BytesReceived(), static_cast<int64_t>(body.size()));
    EXPECT_EQ(operation->ResultFilePath(), target);
    EXPECT_EQ(testing_support::ReadText(target), body);
}

TEST_F(WebkitBackendTest, CancelledDownloadEndsInterruptedByTheUser) {
    server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"slow.bin\"");
        // Fifty 64 KiB chunks, each after a 50 ms pause, keep the response going for about 2.5 s,
        // so the download is still running when it is cancelled.
        res.set_content_provider(50 * 65536, "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                     const std::string chunk(65536, 's');
                                     std::this_thread::sleep_for(50ms);
                                     return sink.write(chunk.data(), chunk.size());
                                 });
    });
    StartServer();
    Recorder recorder;
    std::shared_ptr<engine::DownloadOperation> operation;
    bool ended = false;
    recorder.onDownload = [&](engine::DownloadStartingArgs& args) {
        operation = args.operation;
        args.resultFilePath = dir_ / "slow.bin";
        // Cancels on the first bytes-received change. ended is set once the state leaves
        // InProgress.
        operation->AddBytesReceivedChanged([&] { operation->Cancel(); });
        operation->AddStateChanged([&] { ended = operation->State() != engine::DownloadState::InProgress; });
    };
    engine::View* view = MakeView({}, &recorder);
    view->Navigate(Url("/slow"));
    ASSERT_TRUE(RunUntil([&] { return ended; }));
    EXPECT_EQ(operation->State(), engine::DownloadState::Interrupted);
    EXPECT_EQ(operation->InterruptReason(), engine::kInterruptUserCanceled);
}

TEST_F(WebkitBackendTest, ViewClosedWhileItsDownloadIsStartingRaisesNothingAndWritesNothing) {
    std::mutex mutex;
    std::condition_variable changed;
    bool requested = false, closed = false;
    // The handler holds its response until the test sets closed or 5 s pass, so the view is gone
    // before the download could start.
    server().Get("/late", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock<std::mutex> lock(mutex);
        requested = true;
        changed.wait_for(lock, 5s, [&] { return closed; });
        res.set_header("Content-Disposition", "attachment; filename=\"late.bin\"");
        res.set_content("late", "application/octet-stream");
    });
    StartServer();
    Recorder recorder;
    engine::View* view = MakeView({}, &recorder);
    view->Navigate(Url("/late"));
    ASSERT_TRUE(RunUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return requested;
    }));
    // The view is destroyed while the server still holds the response, and only then is the
    // handler released.
    DestroyView(view);
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
    }
    changed.notify_all();
    // One second gives a download event time to arrive, if one were raised.
    RunFor(1s);
    EXPECT_TRUE(recorder.downloads.empty());
    // The engine is still whole: a new view loads.
    Recorder next;
    engine::View* another = MakeView({}, &next);
    // closed is already true, so the handler answers this second request at once.
    ASSERT_TRUE(LoadAndWait(another, next, Url("/late")));
}

TEST_F(WebkitBackendTest, NoCompletionOrEventAfterTheViewIsDestroyed) {
    server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
        // The title changes every 10 ms, so the view keeps raising events until it is destroyed.
        Html(res, "<title>p</title><script>setInterval(() => { document.title = String(Date.now()); }, 10)</script>");
    });
    StartServer();
    auto recorder = std::make_unique<Recorder>();
    engine::View* view = MakeView({}, recorder.get());
    ASSERT_TRUE(LoadAndWait(view, *recorder, Url("/page")));
    bool scriptDone = false, documentScriptDone = false, clearDone = false;
    // A script that resolves after 200 ms, a document-created script and a disk-cache clear are
    // all pending when the view is destroyed.
    view->ExecuteScript("new Promise((resolve) => setTimeout(() => resolve(1), 200))",
                        [&](engine::Result, std::string) { scriptDone = true; });
    view->AddScriptToExecuteOnDocumentCreated("1", [&](engine::Result, std::string) { documentScriptDone = true; });
    ASSERT_EQ(view->GetProfile()->ClearBrowsingData(engine::kDataDiskCache, [&](engine::Result) { clearDone = true; }),
              engine::kOk);
    DestroyView(view);
    // Events are counted after destruction. The 800 ms that follow must add none and must fire
    // none of the three callbacks.
    const size_t events = recorder->EventCount();
    RunFor(800ms);
    EXPECT_FALSE(scriptDone);
    EXPECT_FALSE(documentScriptDone);
    EXPECT_FALSE(clearDone);
    EXPECT_EQ(recorder->EventCount(), events);
}

TEST_F(WebkitBackendTest, RedirectsHostNavigationsAndPageNavigationsCarryTheirFlags) {
    server().Get("/redirect", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect("/target"); });
    server().Get("/target", [](const httplib::Request&, httplib::Response& res) { Html(res, "target"); });
    server().Get("/auto", [](const httplib::Request&, httplib::Response& res) {
        Html(res, "<script>setTimeout(() => { location.href = '/target?auto'; }, 20)</script>");
    });
    StartServer();
    Recorder recorder;
    engine::View* view = MakeView({}, &recorder);

    // The host navigated to /redirect, so the reported start is for the redirected /target,
    // flagged both as a redirect and as user-initiated.
    ASSERT_TRUE(LoadAndWait(view, recorder, Url("/redirect")));
    ASSERT_FALSE(recorder.starting.empty());
    EXPECT_EQ(recorder.starting.back().uri, Url("/target"));
    EXPECT_TRUE(recorder.starting.back().isRedirect);
    EXPECT_TRUE(recorder.starting.back().isUserInitiated);

    // /auto itself is a host navigation: user-initiated, a new document and not a redirect.
    ASSERT_TRUE(LoadAndWait(view, recorder, Url("/auto")));
    EXPECT_FALSE(recorder.starting.back().isRedirect);
    EXPECT_TRUE(recorder.starting.back().isUserInitiated);
    EXPECT_EQ(recorder.starting.back().kind, engine::NavigationKind::NewDocument);
    // The page's own move to /target?auto follows 20 ms later and is not user-initiated.
    ASSERT_TRUE(RunUntil([&] { return recorder.starting.back().uri == Url("/target?auto"); }));
    EXPECT_FALSE(recorder.starting.back().isUserInitiated);
    // CanGoBack confirms that /auto is in the history before going back.
    ASSERT_TRUE(RunUntil([&] {
        return view->Source() == Url("/target?auto") && recorder.completed.back().isSuccess && view->CanGoBack();
    }));

    // Back to /auto, whose page may navigate on by itself again when it is not restored
    // from the cache: look for its start among those that follow.
    const size_t startedBefore = recorder.starting.size();
    const size_t completedBefore = recorder.completed.size();
    view->GoBack();
    // Returns the first /auto start recorded after GoBack, or null while none has arrived.
    auto back = [&]() -> const engine::NavigationStartingArgs* {
        for (size_t i = startedBefore; i < recorder.starting.size(); ++i)
            if (recorder.starting[i].uri == Url("/auto")) return &recorder.starting[i];
        return nullptr;
    };
    ASSERT_TRUE(RunUntil([&] { return back() != nullptr; }));
    EXPECT_EQ(back()->kind, engine::NavigationKind::BackOrForward);
    EXPECT_TRUE(back()->isUserInitiated);
    ASSERT_TRUE(RunUntil([&] { return recorder.completed.size() > completedBefore; }));
    // before is read after Reload is called. The reload's start arrives asynchronously, so it
    // still counts as new.
    view->Reload();
    const size_t before = recorder.starting.size();
    ASSERT_TRUE(RunUntil([&] { return recorder.starting.size() > before; }));
    EXPECT_EQ(recorder.starting.back().kind, engine::NavigationKind::Reload);
}

TEST_F(WebkitBackendTest, HeadersOfAHostNavigationAreSeenAtItsStart) {
    std::mutex mutex;
    std::string header;
    server().Get("/yt", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex);
        header = req.get_header_value("YouTube-Restrict");
        Html(res, "yt");
    });
    StartServer();
    Recorder recorder;
    engine::View* view = MakeView({}, &recorder);
    // The start is matched against the header name in lower case while the header was sent mixed
    // case, and the server must receive its value.
    ASSERT_EQ(view->NavigateWithHeaders(Url("/yt"), {{"YouTube-Restrict", "Strict"}}), engine::kOk);
    ASSERT_TRUE(RunUntil([&] { return !recorder.completed.empty(); }));
    ASSERT_FALSE(recorder.starting.empty());
    EXPECT_TRUE(recorder.starting.back().HasRequestHeader("youtube-restrict"));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(header, "Strict");
}

// WebKit shows an address asked for at once, before its load has even started. Reported
// as an address moved inside the document, it would be judged and acted on while its own
// navigation is still on the way.
TEST_F(WebkitBackendTest, AnAddressOnItsWayIsReportedOnlyWhenItsDocumentCommits) {
    // Serves both /one and /two, each with a link to /three.
    server().Get("/(one|two)", [](const httplib::Request&, httplib::Response& res) {
        Html(res, "<a id='next' href='/three'>next</a>");
    });
    server().Get("/three", [](const httplib::Request&, httplib::Response& res) { Html(res, "three"); });
    StartServer();
    Recorder recorder;
    engine::View* view = MakeView({}, &recorder);
    ASSERT_TRUE(LoadAndWait(view, recorder, Url("/one")));
    // sourceChanges holds one flag for each address change: true for a new document and false for
    // a move within the same document.
    const size_t before = recorder.sourceChanges.size();

    ASSERT_TRUE(LoadAndWait(view, recorder, Url("/two")));
    ASSERT_EQ(view->Source(), Url("/two"));
    const size_t completed = recorder.completed.size();
    Eval(view, "document.getElementById('next').click(); 1");
    ASSERT_TRUE(RunUntil([&] { return recorder.completed.size() > completed && view->Source() == Url("/three"); }));
    ASSERT_GT(recorder.sourceChanges.size(), before);
    // Every change reported from the /two load through the click to /three must be for a new
    // document.
    for (size_t i = before; i < recorder.sourceChanges.size(); ++i)
        EXPECT_TRUE(recorder.sourceChanges[i]) << "change " << i - before << " reported as moved inside a document";

    Eval(view, "history.pushState({}, '', '/four'); 1");
    // pushState moves within the document, so its change is reported as false.
    ASSERT_TRUE(RunUntil([&] { return !recorder.sourceChanges.back(); }));
}

TEST_F(WebkitBackendTest, MainDocumentRefusedBeforeAnyResponseSurfacesAsACancelledNavigation) {
    StartServer();
    // ClosedPort gives a port that refuses connections.
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/refused";
    Recorder recorder;
    // Only the first address is cancelled; the second is let through.
    recorder.onNavigationStarting = [&](engine::NavigationStartingArgs& args) { args.cancel = args.uri == closed; };
    engine::View* view = MakeView({}, &recorder);
    view->Navigate(closed);
    ASSERT_TRUE(RunUntil([&] { return !recorder.completed.empty(); }));
    ASSERT_EQ(recorder.starting.size(), 1u);
    EXPECT_EQ(recorder.starting[0].uri, closed);
    EXPECT_TRUE(recorder.starting[0].isUserInitiated);
    EXPECT_FALSE(recorder.completed[0].isSuccess);
    // A cancelled navigation completes unsuccessfully with the operation-cancelled status, after
    // exactly one reported start.
    EXPECT_EQ(recorder.completed[0].webErrorStatus, engine::kWebErrorOperationCanceled);

    // Let through, it fails as a connection would, and the engine's error page that
    // follows is no navigation of its own.
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/let-through";
    view->Navigate(refused);
    ASSERT_TRUE(RunUntil([&] { return recorder.completed.size() == 2; }));
    // The extra second gives an error-page load time to report a start or a completion of its own,
    // and neither may appear.
    RunFor(1s);
    ASSERT_EQ(recorder.starting.size(), 2u);
    EXPECT_EQ(recorder.starting[1].uri, refused);
    ASSERT_EQ(recorder.completed.size(), 2u);
    EXPECT_FALSE(recorder.completed[1].isSuccess);
    EXPECT_EQ(recorder.completed[1].webErrorStatus, engine::kWebErrorCannotConnect);
}

TEST_F(WebkitBackendTest, AcceleratorKeysReachTheDelegateAndHandledOnesNeverReachThePage) {
    server().Get("/keys", [](const httplib::Request&, httplib::Response& res) {
        Html(res, "<body style='margin:0;height:600px'><script>window.__keys = [];"
                  "addEventListener('keydown', (e) => window.__keys.push(e.key));</script>");
    });
    StartServer();
    Recorder recorder;
    // Returning true marks F12 and Ctrl+U as handled, and that must keep them from the page.
    recorder.handleKey = [](const engine::AcceleratorKeyPressedArgs& args) {
        return args.virtualKey == engine::kVkF12 || (args.modifiers.ctrl && args.virtualKey == 'U');
    };
    engine::View* view = MakeView({}, &recorder);
    ASSERT_TRUE(LoadAndWait(view, recorder, Url("/keys")));
    // The click and Focus put keyboard focus in the page before any key is sent.
    ASSERT_TRUE(XdoTool({"mousemove", "400", "300", "click", "1"}));
    view->Focus();
    RunFor(200ms);
    ASSERT_TRUE(XdoTool({"key", "F12", "ctrl+u", "x", "alt+Left"}));
    // Waits for at least seven key records. pressed then finds the first record of each key.
    ASSERT_TRUE(RunUntil([&] { return recorder.keys.size() >= 7; }));
    auto pressed = [&](engine::VirtualKey key) -> const engine::AcceleratorKeyPressedArgs* {
        for (const auto& args : recorder.keys)
            if (args.virtualKey == key) return &args;
        return nullptr;
    };
    ASSERT_NE(pressed(engine::kVkF12), nullptr);
    EXPECT_EQ(pressed(engine::kVkF12)->kind, engine::KeyEventKind::KeyDown);
    ASSERT_NE(pressed('U'), nullptr);
    EXPECT_TRUE(pressed('U')->modifiers.ctrl);
    // Plain x is recorded as the virtual key for uppercase X, with Ctrl clear.
    ASSERT_NE(pressed('X'), nullptr);
    EXPECT_FALSE(pressed('X')->modifiers.ctrl);
    ASSERT_NE(pressed(engine::kVkLeft), nullptr);
    // Alt with an arrow key arrives as a system key-down with alt set.
    EXPECT_EQ(pressed(engine::kVkLeft)->kind, engine::KeyEventKind::SystemKeyDown);
    EXPECT_TRUE(pressed(engine::kVkLeft)->modifiers.alt);
    RunFor(200ms);
    // The page must have seen x but neither of the handled keys.
    const nlohmann::json seen = nlohmann::json::parse(Eval(view, "window.__keys"), nullptr, false);
    ASSERT_TRUE(seen.is_array());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "x"), seen.end());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "F12"), seen.end());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "u"), seen.end());
}

TEST_F(WebkitBackendTest, PageStateChangesReachTheDelegate) {
    server().Get("/state", [](const httplib::Request&, httplib::Response& res) {
        // The title, the icon and the iframe each give a separate title, favicon and
        // frame-navigation event.
        Html(res, "<title>One</title><link rel='icon' href='/icon.png'><body>state<iframe src='/frame'></iframe></body>");
    });
    server().Get("/frame", [](const httplib::Request&, httplib::Response& res) { Html(res, "frame"); });
    server().Get("/icon.png", [](const httplib::Request&, httplib::Response& res) {
        static const unsigned char png[] = {
            0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
            0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
            0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
            0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
        res.set_content(reinterpret_cast<const char*>(png), sizeof png, "image/png");
    });
    StartServer();
    Recorder recorder;
    // Every permission request is denied, so the notification request below resolves to denied.
    recorder.permissionAnswer = engine::PermissionState::Deny;
    engine::View* view = MakeView({}, &recorder);
    ASSERT_TRUE(LoadAndWait(view, recorder, Url("/state")));
    ASSERT_TRUE(RunUntil([&] { return view->DocumentTitle() == "One"; }));
    ASSERT_TRUE(RunUntil([&] { return !recorder.frameStarting.empty(); }));
    EXPECT_EQ(recorder.frameStarting[0].uri, Url("/frame"));
    // The iframe's navigation is reported only in frameStarting, so the main navigation list holds
    // a single start.
    EXPECT_EQ(recorder.starting.size(), 1u);
    EXPECT_GE(recorder.titleChanges, 1);
    EXPECT_GE(recorder.historyChanges, 1);
    ASSERT_FALSE(recorder.sourceChanges.empty());
    EXPECT_TRUE(recorder.sourceChanges.back());
    EXPECT_TRUE(recorder.completed.back().isSuccess);

    ASSERT_TRUE(RunUntil([&] { return recorder.faviconChanges > 0 && !view->FaviconUri().empty(); }));
    EXPECT_EQ(view->FaviconUri(), Url("/icon.png"));

    Eval(view, "history.pushState({}, '', '/state-two'); 1");
    ASSERT_TRUE(RunUntil([&] { return EndsWith(view->Source(), "/state-two"); }));
    ASSERT_TRUE(RunUntil([&] { return !recorder.sourceChanges.back(); }));
    // pushState changes the address within the document and keeps the favicon.
    EXPECT_EQ(view->FaviconUri(), Url("/icon.png"));

    Eval(view, "Notification.requestPermission().then((p) => { window.__permission = p; }); 1");
    // Eval returns JSON text, hence the quoted denied.
    ASSERT_TRUE(RunUntil([&] { return Eval(view, "window.__permission || null") == "\"denied\""; }));
    ASSERT_FALSE(recorder.permissions.empty());
    EXPECT_EQ(recorder.permissions.back(), engine::PermissionKind::Notifications);

    Eval(view, "document.documentElement.requestFullscreen().catch(() => {}); 1");
    ASSERT_TRUE(RunUntil([&] { return view->ContainsFullScreenElement(); }));
    EXPECT_GE(recorder.fullScreenChanges, 1);
    Eval(view, "document.exitFullscreen().catch(() => {}); 1");
    ASSERT_TRUE(RunUntil([&] { return !view->ContainsFullScreenElement(); }));

    // A started oscillator makes the document play audio.
    Eval(view, "window.__audio = new AudioContext(); const o = window.__audio.createOscillator();"
               "o.connect(window.__audio.destination); o.start(); 1");
    ASSERT_TRUE(RunUntil([&] { return recorder.audioChanges > 0; }));
    EXPECT_EQ(view->IsDocumentPlayingAudio(), std::optional<bool>(true));

    // A page may close its window only while its history holds one entry.
    Recorder fresh;
    engine::View* other = MakeView({}, &fresh);
    ASSERT_TRUE(LoadAndWait(other, fresh, Url("/state")));
    // The fresh view has a single history entry, so the page's window.close becomes one close
    // request.
    Eval(other, "window.close(); 1");
    ASSERT_TRUE(RunUntil([&] { return fresh.closeRequests == 1; }));
}

// Closing a view that once held full screen and then the other view of its web process
// crashed this process when the next view loaded (an engine fault); the engine must go on.
TEST_F(WebkitBackendTest, ViewsClosedAfterAFullScreenLeaveTheNextViewWorking) {
    server().Get("/s", [](const httplib::Request&, httplib::Response& res) { Html(res, "<title>S</title>s"); });
    StartServer();
    Recorder first;
    // Full screen is entered and left, and then a second view loads the same page. After that the
    // two views are closed in turn.
    engine::View* shown = MakeView({}, &first);
    ASSERT_TRUE(LoadAndWait(shown, first, Url("/s")));
    Eval(shown, "document.documentElement.requestFullscreen().catch(() => {}); 1");
    ASSERT_TRUE(RunUntil([&] { return shown->ContainsFullScreenElement(); }));
    Eval(shown, "document.exitFullscreen().catch(() => {}); 1");
    ASSERT_TRUE(RunUntil([&] { return !shown->ContainsFullScreenElement(); }));
    Recorder second;
    engine::View* neighbour = MakeView({}, &second);
    ASSERT_TRUE(LoadAndWait(neighbour, second, Url("/s")));

    DestroyView(shown);
    // The 800 ms pause between the two closes is part of the sequence under test.
    RunFor(800ms);
    DestroyView(neighbour);
    Recorder third;
    engine::View* next = MakeView({}, &third);
    ASSERT_TRUE(LoadAndWait(next, third, Url("/s")));
    // Waiting 2 s more before reading the title shows that the new view and the engine are still
    // running.
    RunFor(2s);
    EXPECT_EQ(next->DocumentTitle(), "S");
}

// A view kept for the engine's sake after full screen must be dead to every later customer:
// its page neither reaches a server nor writes cookies or storage once its view is gone.
TEST_F(WebkitBackendTest, AViewKeptAfterFullScreenRunsAndWritesNothingOnceGone) {
    struct Case {
        const char* name;
        bool leaveFullScreenFirst;
    };
    // Runs once with the view closed while in full screen, and once with it closed after leaving
    // full screen.
    const Case cases[] = {{"closed in full screen", false}, {"closed after leaving it", true}};
    std::atomic<int> hits{0};
    server().Get("/count", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("n", "text/plain");
    });
    server().Get("/busy", [](const httplib::Request&, httplib::Response& res) {
        // Every 40 ms the page fetches /count, sets a cookie and writes a localStorage item.
        // pagehide adds one more beat and a beacon.
        Html(res, R"(<title>busy</title><script>
let n = 0;
const beat = () => {
  ++n;
  fetch('/count?' + n).catch(() => {});
  document.cookie = 'kept=' + n + '; Max-Age=86400; Path=/';
  localStorage.setItem('kept', String(n));
};
setInterval(beat, 40);
addEventListener('pagehide', () => { beat(); navigator.sendBeacon('/count?gone'); });
</script>)");
    });
    server().Get("/probe", [](const httplib::Request&, httplib::Response& res) { Html(res, "<title>probe</title>"); });
    StartServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder first;
        engine::View* busy = MakeView({}, &first);
        ASSERT_TRUE(LoadAndWait(busy, first, Url("/busy")));
        Eval(busy, "document.documentElement.requestFullscreen().catch(() => {}); 1");
        ASSERT_TRUE(RunUntil([&] { return busy->ContainsFullScreenElement(); }));
        if (c.leaveFullScreenFirst) {
            Eval(busy, "document.exitFullscreen().catch(() => {}); 1");
            ASSERT_TRUE(RunUntil([&] { return !busy->ContainsFullScreenElement(); }));
        }
        const int before = hits;
        // More than three new hits show that the page is beating before it is closed.
        ASSERT_TRUE(RunUntil([&] { return hits > before + 3; }));
        Recorder second;
        // The next view is made before the busy one is destroyed, and its profile runs the clear.
        engine::View* next = MakeView({}, &second);
        DestroyView(busy);

        std::optional<engine::Result> cleared;
        ASSERT_EQ(next->GetProfile()->ClearBrowsingDataAll([&](engine::Result r) { cleared = r; }), engine::kOk);
        ASSERT_TRUE(RunUntil([&] { return cleared.has_value(); }));
        // hits may still rise up to the clear. From then on, over 1500 ms or about 37 beats at 40
        // ms, it must not rise.
        const int atClear = hits;
        RunFor(1500ms);
        EXPECT_EQ(hits, atClear);
        ASSERT_TRUE(LoadAndWait(next, second, Url("/probe")));
        // Eval returns JSON, so an empty cookie reads as two quotes and a missing item reads as
        // null.
        EXPECT_EQ(Eval(next, "document.cookie"), "\"\"");
        EXPECT_EQ(Eval(next, "localStorage.getItem('kept')"), "null");
        DestroyView(next);
    }
}

// A view of the browser's own pages never leaves the page its host sent it to: the page's
// every way elsewhere is refused before any request goes out.
TEST_F(WebkitBackendTest, AViewOfOwnPagesGoesOnlyWhereItsHostSendsIt) {
    std::atomic<int> away{0}, second{0};
    server().Get("/first", [](const httplib::Request&, httplib::Response& res) { Html(res, "<title>first</title>"); });
    server().Get("/second", [&](const httplib::Request&, httplib::Response& res) {
        ++second;
        Html(res, "<title>second</title><form id=f method=post action='/away'><input name=x value=1></form>"
                  "<a id=a href='/away'>away</a>");
    });
    server().Get("/away", [&](const httplib::Request&, httplib::Response& res) {
        ++away;
        Html(res, "<title>away</title>");
    });
    server().Post("/away", [&](const httplib::Request&, httplib::Response& res) {
        ++away;
        Html(res, "<title>away</title>");
    });
    StartServer();
    Recorder recorder;
    engine::ViewOptions options;
    // hostPagesOnly limits the view to the addresses its host navigates it to.
    options.hostPagesOnly = true;
    engine::View* view = MakeView(options, &recorder);
    view->Navigate(Url("/first"));
    ASSERT_TRUE(RunUntil([&] { return view->DocumentTitle() == "first"; }));
    view->Navigate(Url("/second"));
    // On failure the message shows the address the view ended up at.
    ASSERT_TRUE(RunUntil([&] { return view->DocumentTitle() == "second"; })) << view->Source();
    struct Case {
        const char* name;
        const char* script;
    };
    // Each case tries a different way off /second: script, link, form post, history, reload and a
    // frame.
    const Case cases[] = {
        {"script location", "location.href = '/away'"},
        {"link click", "document.getElementById('a').click()"},
        {"form post", "document.getElementById('f').submit()"},
        {"history", "history.back()"},
        {"script reload", "location.reload()"},
        {"frame", "document.body.appendChild(Object.assign(document.createElement('iframe'), {src: '/away'}))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eval(view, std::string(c.script) + "; 1");
        RunFor(700ms);
        // After 700 ms, no request may have reached /away, the reload case must not have fetched
        // /second again, and the page must be unchanged.
        EXPECT_EQ(away, 0);
        EXPECT_EQ(second, 1);
        EXPECT_EQ(view->DocumentTitle(), "second");
        EXPECT_TRUE(EndsWith(view->Source(), "/second")) << view->Source();
    }
    // The host's own ways stay open.
    view->GoBack();
    EXPECT_TRUE(RunUntil([&] { return view->DocumentTitle() == "first"; }));
    view->Navigate(Url("/second"));
    EXPECT_TRUE(RunUntil([&] { return view->DocumentTitle() == "second"; }));
    EXPECT_EQ(second, 2);
}

// A site signed in to with HTTP authentication is signed in for the views of one network
// session only: a renewed session asks again, while stored data stays, and a profile of a
// view made before clears the new session's data.
TEST_F(WebkitBackendTest, ARenewedNetworkSessionForgetsHttpSignInsAndKeepsStoredData) {
    constexpr const char* kAnswer = "Basic dXNlcjpzZWNyZXQ=";  // user:secret
    std::atomic<int> signedIn{0}, asked{0};
    server().Get("/private", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Authorization") == kAnswer) {
            ++signedIn;
            Html(res, "<title>private</title>");
            return;
        }
        ++asked;
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"cafe\"");
        Html(res, "<title>asked</title>");
    });
    server().Get("/keep", [](const httplib::Request&, httplib::Response& res) {
        Html(res, "<title>keep</title><script>document.cookie = 'stay=1; Max-Age=86400; Path=/'</script>");
    });
    server().Get("/probe-cookie", [](const httplib::Request&, httplib::Response& res) { Html(res, "<title>probe</title>"); });
    StartServer();
    // Url returns an http address, so the account is placed right after the scheme.
    const std::string withAccount = "http://user:secret@" + Url("/private").substr(std::strlen("http://"));

    Recorder first;
    engine::View* signingIn = MakeView({}, &first);
    // The address carries the account, which answers the 401 and signs the session in.
    ASSERT_TRUE(LoadAndWait(signingIn, first, withAccount));
    ASSERT_TRUE(RunUntil([&] { return signingIn->DocumentTitle() == "private"; }));
    ASSERT_TRUE(LoadAndWait(signingIn, first, Url("/keep")));
    // The leak itself: another view of the same session is let in without being asked.
    Recorder sameSession;
    engine::View* sameCustomer = MakeView({}, &sameSession);
    const int before = signedIn;
    // The other view carries the sign-in without any 401, so signedIn rises by exactly one.
    ASSERT_TRUE(LoadAndWait(sameCustomer, sameSession, Url("/private")));
    ASSERT_EQ(signedIn, before + 1);

    // After the renewal a new view is asked again, and no signed-in request may follow within 500
    // ms.
    environment_->RenewNetworkSession();
    Recorder nextSession;
    engine::View* nextCustomer = MakeView({}, &nextSession);
    const int askedBefore = asked;
    nextCustomer->Navigate(Url("/private"));
    ASSERT_TRUE(RunUntil([&] { return asked > askedBefore; }));
    RunFor(500ms);
    EXPECT_EQ(signedIn, before + 1);
    DestroyView(nextCustomer);

    Recorder probe;
    engine::View* next = MakeView({}, &probe);
    // The cookie that /keep set before the renewal is still sent to views of the new session.
    ASSERT_TRUE(LoadAndWait(next, probe, Url("/probe-cookie")));
    EXPECT_EQ(Eval(next, "document.cookie"), "\"stay=1\"");
    // The view made before the renewal clears what the views made after it see.
    std::optional<engine::Result> cleared;
    // Cookies cleared through the older view's profile must also be gone for the newer view.
    ASSERT_EQ(signingIn->GetProfile()->ClearBrowsingData(engine::kDataCookies, [&](engine::Result r) { cleared = r; }),
              engine::kOk);
    ASSERT_TRUE(RunUntil([&] { return cleared.has_value(); }));
    ASSERT_TRUE(LoadAndWait(next, probe, Url("/probe-cookie")));
    EXPECT_EQ(Eval(next, "document.cookie"), "\"\"");
}

}  // namespace
}  // namespace e2e
