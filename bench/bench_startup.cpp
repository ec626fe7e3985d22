// Start-up cost of the browser against its peers: time from process start to the first
// painted page (screenshot polling under a private X server) and the summed proportional
// memory of the whole process tree with one page open; median of five runs each.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/x_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr unsigned kPageColour = 0x00c853;
constexpr unsigned kStripColour = 0x060709;
constexpr auto kSettle = 3s;

struct Run {
    double firstPaintMs = -1;
    double pssMb = -1;
    std::map<std::string, double> phasesMs;  // ours only: each start-up mark, from the launch
};

// The browser's start-up marks ("<phase> <monotonic ms>" lines), relative to the launch.
std::map<std::string, double> ReadPhases(const std::filesystem::path& trace, Clock::time_point launched) {
    const double origin = std::chrono::duration<double, std::milli>(launched.time_since_epoch()).count();
    std::map<std::string, double> phases;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        size_t space = line.rfind(' ');
        if (space == std::string::npos) continue;
        phases[line.substr(0, space)] = std::stod(line.substr(space + 1)) - origin;
    }
    return phases;
}

std::vector<int> Children(int pid) {
    std::vector<int> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == pid) children.push_back(std::stoi(name));
    }
    return children;
}

std::vector<int> Descendants(int root) {
    std::vector<int> todo{root}, found;
    std::set<int> seen;
    while (!todo.empty()) {
        int pid = todo.back();
        todo.pop_back();
        if (!seen.insert(pid).second) continue;
        if (pid != root) found.push_back(pid);
        for (int child : Children(pid)) todo.push_back(child);
    }
    return found;
}

// Proportional set size of a process and all its descendants, in MB.
double TreePssMb(int root) {
    std::vector<int> tree = Descendants(root);
    tree.push_back(root);
    long kb = 0;
    for (int pid : tree) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);)
            if (line.rfind("Pss:", 0) == 0) kb += std::stol(line.substr(4));
    }
    return kb / 1024.0;
}

std::map<std::string, std::string> BaseEnvironment(const std::string& display, const std::filesystem::path& dir) {
    for (const char* sub : {"home", "run", "data", "config", "cache"}) std::filesystem::create_directories(dir / sub);
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    return {{"DISPLAY", display},
            {"PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
            {"HOME", dir / "home"},
            {"XDG_RUNTIME_DIR", dir / "run"},
            {"XDG_DATA_HOME", dir / "data"},
            {"XDG_CONFIG_HOME", dir / "config"},
            {"XDG_CACHE_HOME", dir / "cache"},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
            {"GSK_RENDERER", "cairo"},
            {"GTK_A11Y", "none"},
            {"NO_AT_BRIDGE", "1"}};
}

Run Measure(const std::string& display, const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& env, const std::filesystem::path& dir, bool withChrome) {
    Run run;
    const auto started = Clock::now();
    e2e::Process process(argv, env, dir / "output.txt");
    const bool painted = e2e::WaitFor(
        [&] {
            e2e::Screenshot shot = e2e::TakeScreenshot(display);
            return shot.Has(640, 600, kPageColour) && (!withChrome || shot.Has(700, 10, kStripColour));
        },
        60s);
    if (painted) run.firstPaintMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    std::this_thread::sleep_for(kSettle);
    if (painted) run.pssMb = TreePssMb(process.pid());
    if (env.count("VANDREL_STARTUP_TRACE")) {
        run.phasesMs = ReadPhases(env.at("VANDREL_STARTUP_TRACE"), started);
        if (painted) run.phasesMs["both pages on screen"] = run.firstPaintMs;
    }
    // Peers leave helpers behind (a session bus, an instance that outlives its launcher):
    // end the whole tree, and let the screen clear, before the next run.
    std::vector<int> tree = Descendants(process.pid());
    process.Signal(SIGTERM);
    if (process.WaitExit(10s) < 0) process.Signal(SIGKILL);
    process.WaitExit(5s);
    for (int pid : tree) ::kill(pid, SIGKILL);
    e2e::WaitFor([&] { return !e2e::TakeScreenshot(display).Has(640, 600, kPageColour); }, 10s);
    return run;
}

double Median(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::optional<std::string> Which(const std::string& program) {
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
        if (::access((folder + program).c_str(), X_OK) == 0) return folder + program;
    return std::nullopt;
}

nlohmann::json Series(const char* name, const std::vector<Run>& runs) {
    std::vector<double> paint, pss;
    for (const Run& r : runs) {
        paint.push_back(r.firstPaintMs);
        pss.push_back(r.pssMb);
        std::printf("%s: first paint %.0f ms, PSS %.1f MB\n", name, r.firstPaintMs, r.pssMb);
    }
    nlohmann::json series = {{"first_paint_ms", Median(paint)}, {"pss_mb", Median(pss)}};
    std::map<std::string, std::vector<double>> phases;
    for (const Run& r : runs)
        for (const auto& [phase, ms] : r.phasesMs) phases[phase].push_back(ms);
    if (!phases.empty()) {
        // In the order they happened, so the largest step between two marks stands out.
        std::vector<std::pair<double, std::string>> order;
        for (const auto& [phase, values] : phases) order.emplace_back(Median(values), phase);
        std::sort(order.begin(), order.end());
        nlohmann::json marks = nlohmann::json::array();
        double previous = 0;
        for (const auto& [ms, phase] : order) {
            marks.push_back({{"phase", phase}, {"at_ms", ms}, {"step_ms", ms - previous}});
            std::printf("%s: %-24s at %6.0f ms (+%.0f)\n", name, phase.c_str(), ms, ms - previous);
            previous = ms;
        }
        series["phases"] = marks;
    }
    return series;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string browser = argc > 1 ? argv[1] : VANDREL_BROWSER_EXE;
    const std::string privateRun = std::string(VANDREL_SOURCE_DIR) + "/tests/e2e/private-run.sh";
    httplib::Server site;
    site.Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><title>Page</title><body style='margin:0;height:100vh;background:#00c853'>",
                        "text/html");
    });
    const int port = site.bind_to_any_port("127.0.0.1");
    std::thread server([&] { site.listen_after_bind(); });
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/page.html";

    e2e::XServer x;
    nlohmann::json result;
    std::vector<Run> ours, chromium, epiphany;
    for (int i = 0; i < kRuns && x.ok(); ++i) {
        testing_support::TempDir dir;
        auto env = BaseEnvironment(x.display(), dir.path());
        env["VANDREL_STARTUP_TRACE"] = dir / "trace.txt";
        ours.push_back(Measure(x.display(), {privateRun, dir.path(), browser, url}, env, dir.path(), true));
    }
    result["vandrel"] = Series("vandrel", ours);
    if (auto program = Which("chromium")) {
        for (int i = 0; i < kRuns; ++i) {
            testing_support::TempDir dir;
            // Every browser starts through the same private-run wrapper, so its cost counts for all.
            chromium.push_back(Measure(x.display(),
                                       {privateRun, dir.path(), *program, "--kiosk", "--no-first-run", "--no-default-browser-check",
                                        "--no-sandbox", "--user-data-dir=" + (dir / "profile"), url},
                                       BaseEnvironment(x.display(), dir.path()), dir.path(), false));
        }
        result["chromium"] = Series("chromium", chromium);
    }
    auto session = Which("dbus-run-session");
    if (auto program = Which("epiphany"); program && session) {
        for (int i = 0; i < kRuns; ++i) {
            testing_support::TempDir dir;
            epiphany.push_back(Measure(x.display(), {privateRun, dir.path(), *session, "--", *program, "--private-instance", url},
                                       BaseEnvironment(x.display(), dir.path()), dir.path(), false));
        }
        result["epiphany"] = Series("epiphany", epiphany);
    }
    for (const char* peer : {"chromium", "epiphany"}) {
        if (!result.contains(peer)) continue;
        const double peerPaint = result[peer]["first_paint_ms"], peerPss = result[peer]["pss_mb"];
        const double ourPaint = result["vandrel"]["first_paint_ms"], ourPss = result["vandrel"]["pss_mb"];
        result[std::string("paint_ratio_to_") + peer] = peerPaint > 0 ? ourPaint / peerPaint : -1;
        result[std::string("pss_ratio_to_") + peer] = peerPss > 0 ? ourPss / peerPss : -1;
    }
    site.stop();
    server.join();
    std::printf("%s\n", result.dump().c_str());
    return 0;
}
