// The customer session in the real browser under a private X server: the time from a
// second start's "--end-session" to the fresh start page on screen, and from the close
// request to the process's exit with every kind of browsing data cleared on the way out,
// median of five runs each; and from the kill of a tab's web process to the tab's page on
// screen again, median of ten runs.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/browser_run.h"
#include "tests/e2e/web_processes.h"
#include "tests/e2e/x_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
// Each in a browser of its own: three failures of one tab within 30 s give the page up.
constexpr int kCrashRuns = 10;
constexpr unsigned kPageColour = 0x00c853;
constexpr unsigned kStartPage = 0x07080b;

// The customer keeps something in the profile, so that clearing has work to do.
constexpr const char* kPage =
    "<!doctype html><title>Shop</title><body style='margin:0;height:100vh;background:#00c853'><script>"
    "document.cookie='who=customer; max-age=86400';localStorage.setItem('who','customer');"
    "indexedDB.open('shop',1).onupgradeneeded=(e)=>e.target.result.createObjectStore('basket');</script>";

double Since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

class Run {
public:
    Run(const std::string& display, const std::string& browser, const std::string& url, const std::string& settings)
        : display_(display), browser_(browser), env_(bench::BaseEnvironment(display, dir_.path())) {
        const std::filesystem::path data =
            ::geteuid() == 0 ? dir_ / "machine-data" : dir_ / "data/vandrel-browser";
        std::filesystem::create_directories(data);
        testing_support::WriteText(data / "settings.json", settings);
        process_ = Start({url});
    }

    std::unique_ptr<e2e::Process> Start(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {std::string(VANDREL_SOURCE_DIR) + "/tests/e2e/private-run.sh", dir_.path(),
                                         browser_};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<e2e::Process>(argv, env_, dir_ / ("output" + std::to_string(starts_++) + ".txt"));
    }

    bool Shows(unsigned colour) const { return e2e::TakeScreenshot(display_).Has(640, 600, colour); }
    bool WaitForPage() {
        const bool shown = e2e::WaitFor([&] { return Shows(kPageColour); }, 60s);
        std::this_thread::sleep_for(1s);
        return shown;
    }
    e2e::Process& Browser() { return *process_; }
    std::string LogText() const {
        return testing_support::ReadText((::geteuid() == 0 ? dir_ / "machine-data" : dir_ / "data/vandrel-browser") +
                                         "/browser.log");
    }

    ~Run() {
        if (process_->Running()) {
            process_->Signal(SIGTERM);
            if (process_->WaitExit(10s) < 0) process_->Signal(SIGKILL);
            process_->WaitExit(5s);
        }
        e2e::WaitFor([&] { return !Shows(kPageColour) && !Shows(kStartPage); }, 10s);
    }

private:
    testing_support::TempDir dir_;
    std::string display_, browser_;
    std::map<std::string, std::string> env_;
    std::unique_ptr<e2e::Process> process_;
    int starts_ = 0;
};

double EndSessionMs(const std::string& display, const std::string& browser, const std::string& url) {
    Run run(display, browser, url, "{}");
    if (!run.WaitForPage()) {
        std::fprintf(stderr, "end session: the customer's page never showed\n");
        return -1;
    }
    const auto start = Clock::now();
    auto second = run.Start({"--end-session"});
    const bool fresh = e2e::WaitFor(
        [&] {
            e2e::Screenshot shot = e2e::TakeScreenshot(display);
            return shot.Has(640, 600, kStartPage) && shot.Has(100, 300, kStartPage);
        },
        30s);
    const double ms = fresh ? Since(start) : -1;
    if (!fresh) std::fprintf(stderr, "end session: no fresh start page within 30 s\n");
    second->WaitExit(10s);
    return ms;
}

double CloseMs(const std::string& display, const std::string& browser, const std::string& url) {
    Run run(display, browser, url, R"({"clear_data_on_exit":true})");
    if (!run.WaitForPage()) {
        std::fprintf(stderr, "close: the customer's page never showed\n");
        return -1;
    }
    const auto start = Clock::now();
    run.Browser().Signal(SIGTERM);
    const int code = run.Browser().WaitExit(30s);
    if (code != 0) std::fprintf(stderr, "close: exit code %d\n", code);
    return code == 0 ? Since(start) : -1;
}

// The kill is made with the page on screen; the page is back when the tab asked the site for
// it again and the screen shows it.
double CrashRecoveryMs(const std::string& display, const std::string& browser, const std::string& url,
                       const std::atomic<int>& pageLoads) {
    Run run(display, browser, url, "{}");
    if (!run.WaitForPage()) {
        std::fprintf(stderr, "crash: the customer's page never showed\n");
        return -1;
    }
    // The chrome view's process is the browser's first; the only tab's is the newest.
    const std::vector<pid_t> processes = e2e::WebProcessesOf(run.Browser().pid());
    if (processes.size() < 2) {
        std::fprintf(stderr, "crash: %zu web processes\n", processes.size());
        return -1;
    }
    const int loads = pageLoads;
    const auto start = Clock::now();
    ::kill(processes.back(), SIGKILL);
    const bool back = e2e::WaitFor([&] { return pageLoads > loads && run.Shows(kPageColour); }, 30s);
    const double ms = back ? Since(start) : -1;
    if (!back) std::fprintf(stderr, "crash: the page did not come back within 30 s\n");
    if (run.LogText().find("Chrome page ProcessFailed") != std::string::npos) {
        std::fprintf(stderr, "crash: the chrome view's process was hit\n");
        return -1;
    }
    return ms;
}

nlohmann::json Series(const char* name, const std::vector<double>& runs) {
    double worst = -1;
    for (double ms : runs) {
        std::printf("%s: %.0f ms\n", name, ms);
        worst = std::max(worst, ms);
    }
    return {{"median_ms", bench::Median(runs)}, {"max_ms", worst}, {"runs", runs.size()}};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string browser = argc > 1 ? argv[1] : VANDREL_BROWSER_EXE;
    httplib::Server site;
    site.Get("/shop.html", [](const httplib::Request&, httplib::Response& res) { res.set_content(kPage, "text/html"); });
    // Never from the cache: the reload after a kill is seen by the site.
    std::atomic<int> pageLoads{0};
    site.Get("/game.html", [&](const httplib::Request&, httplib::Response& res) {
        ++pageLoads;
        res.set_header("Cache-Control", "no-store");
        res.set_content(kPage, "text/html");
    });
    const int port = site.bind_to_any_port("127.0.0.1");
    std::thread server([&] { site.listen_after_bind(); });
    const std::string url = "http://localhost:" + std::to_string(port) + "/shop.html";
    const std::string gameUrl = "http://localhost:" + std::to_string(port) + "/game.html";

    e2e::XServer x;
    std::vector<double> endSession, close, crash;
    for (int i = 0; i < kRuns && x.ok(); ++i) endSession.push_back(EndSessionMs(x.display(), browser, url));
    for (int i = 0; i < kRuns && x.ok(); ++i) close.push_back(CloseMs(x.display(), browser, url));
    for (int i = 0; i < kCrashRuns && x.ok(); ++i) crash.push_back(CrashRecoveryMs(x.display(), browser, gameUrl, pageLoads));
    site.stop();
    server.join();
    nlohmann::json result = {{"end_session_to_start_page", Series("end session to start page", endSession)},
                             {"close_to_exit_with_clearing", Series("close to exit with clearing", close)},
                             {"web_process_killed_to_page_on_screen",
                              Series("web process killed to the page on screen", crash)},
                             {"clearing_fallback_ms", 4000}};
    std::printf("%s\n", result.dump().c_str());
    return 0;
}
