// A café day in one browser start under a private X server: customer after customer, each
// storing something in every store a site has (cookie, local storage, IndexedDB, Cache
// Storage, a service worker) and opening a page of many pictures in a second tab, then an
// end of session. Prints the summed proportional memory (PSS) of all of the browser's
// processes after the warm-up and at the end, how many processes there are, and the time
// from each end of session to the fresh start page on screen.
// usage: bench_soak [CUSTOMERS [BROWSER]]   (200 customers by default)
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/hand_off.h"
#include "bench/browser_run.h"
#include "tests/e2e/x_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultCustomers = 200;
constexpr int kWarmUp = 10;
constexpr int kPictures = 60;
constexpr unsigned kStartPage = 0x07080b;

// The store page says when every store holds an entry, with the customer's number.
constexpr const char* kStorePage = R"(<!doctype html><title>Shop</title>
<body style='margin:0;height:100vh;background:#d50000'><script>
(async () => {
  const who = new URLSearchParams(location.search).get('c');
  document.cookie = 'who=' + who + '; max-age=86400; path=/';
  localStorage.setItem('who', who);
  await new Promise((resolve, reject) => {
    const open = indexedDB.open('shop', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('basket');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const tx = open.result.transaction('basket', 'readwrite');
      tx.objectStore('basket').put(who, 'who');
      tx.oncomplete = () => { open.result.close(); resolve(); };
      tx.onerror = () => reject(tx.error);
    };
  });
  const cache = await caches.open('shop');
  await cache.put('/cached', new Response(who));
  await navigator.serviceWorker.register('/sw.js');
  await navigator.serviceWorker.ready;
  await fetch('/stored?c=' + who);
})().catch((e) => fetch('/stored?failed=' + encodeURIComponent(String(e))));
</script>)";

std::string PicturesPage(int customer) {
    std::string page = "<!doctype html><title>Pictures</title><body style='margin:0;background:#2962ff'>";
    for (int i = 0; i < kPictures; ++i)
        page += "<img width=40 height=40 src='/picture.svg?c=" + std::to_string(customer) + "&i=" + std::to_string(i) +
                "'>";
    page += "<script>addEventListener('load', () => fetch('/shown?c=" + std::to_string(customer) + "'))</script>";
    return page;
}

// A forwarded command line holds each argument in quotes.
std::string Quoted(const std::string& argument) {
    std::string line = "\"";
    line += argument;
    line += '"';
    return line;
}

double Since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

long PssKb(pid_t pid) {
    const std::string rollup = e2e::ReadProcFile(pid, "smaps_rollup");
    const size_t at = rollup.find("\nPss:");
    return at == std::string::npos ? 0 : std::atol(rollup.c_str() + at + 5);
}

struct Census {
    long pssKb = 0;
    size_t processes = 0;
    std::map<std::string, int> byName;
};

Census Count(pid_t root) {
    Census census;
    for (pid_t pid : e2e::ProcessTree(root)) {
        const std::string name = e2e::ProcessName(pid);
        if (name.empty()) continue;  // gone while counted
        census.pssKb += PssKb(pid);
        ++census.processes;
        ++census.byName[name];
    }
    return census;
}

class Site {
public:
    Site() {
        server_.Get("/store.html",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content(kStorePage, "text/html"); });
        server_.Get("/sw.js", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("self.addEventListener('install', () => self.skipWaiting());", "text/javascript");
        });
        server_.Get("/pictures.html", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(PicturesPage(std::atoi(req.get_param_value("c").c_str())), "text/html");
        });
        server_.Get("/picture.svg", [](const httplib::Request& req, httplib::Response& res) {
            const std::string hue = std::to_string(std::atoi(req.get_param_value("i").c_str()) * 6);
            res.set_content("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'><rect width='40' height='40' "
                            "fill='hsl(" + hue + ",80%,50%)'/></svg>",
                            "image/svg+xml");
        });
        server_.Get("/stored", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.has_param("failed")) std::fprintf(stderr, "store failed: %s\n", req.get_param_value("failed").c_str());
            else stored_ = std::atoi(req.get_param_value("c").c_str());
            res.set_content("", "text/plain");
        });
        server_.Get("/shown", [this](const httplib::Request& req, httplib::Response& res) {
            shown_ = std::atoi(req.get_param_value("c").c_str());
            res.set_content("", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Site() {
        server_.stop();
        thread_.join();
    }
    // localhost: a secure context, which Cache Storage and service workers need.
    std::string Url(const std::string& path) const { return "http://localhost:" + std::to_string(port_) + path; }

    std::atomic<int> stored_{0};
    std::atomic<int> shown_{0};

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

bool ShowsFreshStartPage(const std::string& display) {
    const e2e::Screenshot shot = e2e::TakeScreenshot(display);
    return shot.Has(640, 600, kStartPage) && shot.Has(100, 300, kStartPage);
}

nlohmann::json Megabytes(const Census& census) {
    return {{"pss_mb", static_cast<double>(census.pssKb) / 1024.0},
            {"processes", census.processes},
            {"by_name", census.byName}};
}

}  // namespace

int main(int argc, char** argv) {
    const int customers = argc > 1 ? std::max(std::atoi(argv[1]), kWarmUp + 1) : kDefaultCustomers;
    const std::string browser = argc > 2 ? argv[2] : VANDREL_BROWSER_EXE;
    Site site;
    e2e::XServer x;
    if (!x.ok()) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    testing_support::TempDir dir;
    const std::map<std::string, std::string> env = bench::BaseEnvironment(x.display(), dir.path());
    const std::filesystem::path data = ::geteuid() == 0 ? dir / "machine-data" : dir / "data/vandrel-browser";
    std::filesystem::create_directories(data);
    testing_support::WriteText(data / "settings.json", "{}");
    e2e::Process process({std::string(VANDREL_SOURCE_DIR) + "/tests/e2e/private-run.sh", dir.path(), browser}, env,
                         dir / "output.txt");
    const std::string socket = dir / "run/vandrel-browser/instance.sock";
    if (!e2e::WaitFor([&] { return ShowsFreshStartPage(x.display()); }, 60s)) {
        std::fprintf(stderr, "the start page never showed\n");
        return 1;
    }

    std::vector<double> endToStart;
    Census warm, first;
    int failures = 0;
    for (int customer = 1; customer <= customers && process.Running(); ++customer) {
        const std::string number = std::to_string(customer);
        const bool stored = app::SendHandoff(socket, Quoted(site.Url("/store.html?c=" + number))) &&
                            e2e::WaitFor([&] { return site.stored_ == customer; }, 30s);
        const bool shown = app::SendHandoff(socket, Quoted(site.Url("/pictures.html?c=" + number))) &&
                           e2e::WaitFor([&] { return site.shown_ == customer; }, 30s);
        if (!stored || !shown) {
            std::fprintf(stderr, "customer %d: stored %d, pictures shown %d\n", customer, stored, shown);
            ++failures;
        }
        // The start page of the last end of session is still under the customer's tabs;
        // the fresh one shows only once the customer's pages are gone.
        std::this_thread::sleep_for(200ms);
        const auto ended = Clock::now();
        if (!app::SendHandoff(socket, "\"--end-session\"") ||
            !e2e::WaitFor([&] { return ShowsFreshStartPage(x.display()); }, 30s)) {
            std::fprintf(stderr, "customer %d: no fresh start page within 30 s\n", customer);
            endToStart.push_back(-1);
            ++failures;
            continue;
        }
        endToStart.push_back(Since(ended));
        if (customer == 1) first = Count(process.pid());
        if (customer == kWarmUp) warm = Count(process.pid());
        if (customer % 10 == 0) {
            const Census now = Count(process.pid());
            std::fprintf(stderr, "customer %d: %.0f MB in %zu processes\n", customer,
                         static_cast<double>(now.pssKb) / 1024.0, now.processes);
        }
    }
    // The last end of session's clearing and closed pages settle before the count.
    std::this_thread::sleep_for(3s);
    const Census last = Count(process.pid());
    const bool running = process.Running();
    process.Signal(SIGTERM);
    if (process.WaitExit(15s) < 0) process.Signal(SIGKILL);

    double worst = -1;
    for (double ms : endToStart) worst = std::max(worst, ms);
    nlohmann::json result = {
        {"customers", customers},
        {"failures", failures},
        {"browser_running_at_end", running},
        {"after_first_customer", Megabytes(first)},
        {"after_warm_up", Megabytes(warm)},
        {"at_end", Megabytes(last)},
        {"pss_growth_after_warm_up_mb", static_cast<double>(last.pssKb - warm.pssKb) / 1024.0},
        {"processes_left_over", static_cast<long>(last.processes) - static_cast<long>(warm.processes)},
        {"end_session_to_start_page", {{"median_ms", bench::Median(endToStart)}, {"max_ms", worst}}},
        {"goals", {{"pss_growth_after_warm_up_mb", 10}, {"processes_left_over", 0}, {"end_session_median_ms", 600}}}};
    std::printf("%s\n", result.dump().c_str());
    return 0;
}
