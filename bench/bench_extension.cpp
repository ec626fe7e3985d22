// Request enforcement in the web process: the per-request decision as the extension makes
// it (also with only the allowed sites open), the time from a web process being handed its
// rules to filtering with them, what the rules cost each further web process in memory,
// and the load time of a 100-request page with 100 000 blocked hosts against an empty rule
// set, on the real engine under Xvfb.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/request_decision.h"
#include "engine/rules_file.h"
#include "engine/webkit/webkit_backend.h"
#include "os/gtk/gtk_desktop.h"
#include "tests/e2e/glib_wait.h"
#include "tests/e2e/x_server.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kLargeListSize = 100000;
constexpr int kPageRequests = 100;
constexpr int kPageLoads = 15;

json Settings(int hosts) {
    static const char* const kTlds[] = {"com", "net", "org", "ru", "io", "co.uk", "xyz", "info"};
    json sites = json::array();
    for (int i = 0; i < hosts; ++i)
        sites.push_back("site" + std::to_string(i * 7919 % 1000003) + "x" + std::to_string(i) + "." + kTlds[i % 8]);
    return {{"blocked_sites", sites}, {"safe_search", true}};
}

// Requests as a page makes them: documents, subresources of allowed and blocked hosts,
// YouTube calls, internal pages and data.
const std::vector<std::string>& RequestMix() {
    static const std::vector<std::string> mix = {
        "https://www.google.com/search?q=minecraft+servers&hl=ar",
        "https://fonts.gstatic.com/s/roboto/v30/KFOmCnqEu92Fr1Mu4mxK.woff2",
        "https://www.youtube.com/watch?v=dQw4w9WgXcQ",
        "https://youtubei.googleapis.com/youtubei/v1/player?key=abc",
        "https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg",
        "https://cdn.site7919x1.net/assets/app.js",
        "https://www.site15838x2.org/",
        "https://static.xx.fbcdn.net/rsrc.php/v3/yO/r/abc.js",
        "https://api.steampowered.com/ISteamApps/GetAppList/v2/",
        "https://cdn.discordapp.com/attachments/1/2/image.png",
        "wss://gateway.discord.gg/?v=10&encoding=json",
        "https://ads.example-network.com/pixel.gif?id=123&ref=abc",
        "vandrel://vandrel.invalid/home.html",
        "data:image/png;base64,iVBORw0KGgo=",
        "https://en.wikipedia.org/wiki/Special:Search?search=internet+cafe",
        "https://a.b.c.deep.subdomain.example.co.uk/path/to/resource.css",
    };
    return mix;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Nanoseconds per decision: the median of 31 passes over the mix.
double DecisionNanoseconds(const policy::PolicyImage& rules) {
    constexpr int kRounds = 2000;
    std::vector<double> passes;
    int refused = 0;
    // A first pass untimed, so that caches and the clock rate are as they are in use.
    for (int round = 0; round < kRounds; ++round)
        for (const std::string& uri : RequestMix()) refused += engine::DecideRequest(uri, &rules, false).refuse;
    for (int pass = 0; pass < 31; ++pass) {
        const auto start = Clock::now();
        for (int round = 0; round < kRounds; ++round)
            for (const std::string& uri : RequestMix()) refused += engine::DecideRequest(uri, &rules, false).refuse;
        const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
        passes.push_back(spent.count() / (kRounds * RequestMix().size()));
    }
    if (refused == 0) std::fprintf(stderr, "nothing was refused\n");
    return Median(passes);
}

// What a web process does with the path it is handed: open, check, map, validate.
double MapMicroseconds(const std::string& path, std::uint64_t checksum) {
    std::vector<double> runs;
    for (int run = 0; run < 31; ++run) {
        const auto start = Clock::now();
        auto file = engine::RulesFile::Map(path, checksum);
        const bool filtering = file && engine::DecideRequest("https://site0x0.com/", &file->image(), false).refuse;
        const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
        if (!filtering) std::fprintf(stderr, "the mapped rules do not filter\n");
        runs.push_back(spent.count());
    }
    return Median(runs);
}

struct Memory {
    int processes = 0;
    long totalPssKb = 0;
    long rulesPssKb = 0;      // the rules mapping, over all web processes
    long rulesPrivateKb = 0;  // pages of the rules that some process holds alone
};

bool DescendsFrom(pid_t pid, pid_t ancestor) {
    for (int depth = 0; depth < 16 && pid > 1; ++depth) {
        if (pid == ancestor) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) return false;
        std::istringstream rest(text.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        pid = parent;
    }
    return false;
}

Memory WebProcessMemory() {
    Memory memory;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0 || !DescendsFrom(pid, ::getpid())) continue;
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
        std::string command;
        std::getline(cmdline, command, '\0');
        if (command.find("WebKitWebProcess") == std::string::npos) continue;
        ++memory.processes;
        std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
        bool inRules = false;
        for (std::string line; std::getline(smaps, line);) {
            long kb = 0;
            if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
                inRules = line.find(".rules") != std::string::npos;
            } else if (std::sscanf(line.c_str(), "Pss: %ld", &kb) == 1) {
                memory.totalPssKb += kb;
                if (inRules) memory.rulesPssKb += kb;
            } else if (inRules && (std::sscanf(line.c_str(), "Private_Clean: %ld", &kb) == 1 ||
                                   std::sscanf(line.c_str(), "Private_Dirty: %ld", &kb) == 1)) {
                memory.rulesPrivateKb += kb;
            }
        }
    }
    ::closedir(proc);
    return memory;
}

class Delegate : public engine::ViewDelegate {
public:
    void NavigationCompleted(const engine::NavigationCompletedArgs& args) override {
        finished = Clock::now();
        ok = args.isSuccess;
        done = true;
    }
    bool done = false;
    bool ok = false;
    Clock::time_point finished;
};

class EngineBench {
public:
    EngineBench(const std::string& folder) {
        desktop_ = os::gtk::CreateDesktop();
        window_ = desktop_->CreateTopLevel("bench", &windowDelegate_);
        window_->ShowMaximized(os::Rect{0, 0, 800, 600});
        backend_ = engine::webkit::CreateBackend();
        engine::EnvironmentOptions options;
        options.userDataFolder = folder;
        backend_->CreateEnvironment(options, [this](engine::Result, std::unique_ptr<engine::Environment> e) {
            environment_ = std::move(e);
        });
        RunUntil([&] { return environment_ != nullptr; });
    }

    bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return e2e::RunGlibUntil(condition, limit);
    }

    engine::View* MakeView(Delegate* delegate, const json& settings) {
        engine::View* made = nullptr;
        environment_->CreateView(window_->Parent(), engine::ViewOptions{}, delegate,
                                 [&](engine::Result, std::unique_ptr<engine::View> view) {
                                     made = view.get();
                                     views_.push_back(std::move(view));
                                 });
        RunUntil([&] { return made != nullptr; });
        made->SetBounds(os::Rect{0, 0, 800, 600});
        made->SetRequestRules(settings);
        return made;
    }

    // Milliseconds from the navigation to the end of its load, or -1.
    double Load(engine::View* view, Delegate& delegate, const std::string& url) {
        delegate.done = false;
        const auto start = Clock::now();
        view->Navigate(url);
        if (!RunUntil([&] { return delegate.done; }) || !delegate.ok) return -1;
        return std::chrono::duration<double, std::milli>(delegate.finished - start).count();
    }

private:
    std::unique_ptr<os::Desktop> desktop_;
    os::WindowDelegate windowDelegate_;
    std::unique_ptr<os::Window> window_;
    std::unique_ptr<engine::Backend> backend_;
    std::unique_ptr<engine::Environment> environment_;
    std::vector<std::unique_ptr<engine::View>> views_;
};

}  // namespace

int main() {
    testing_support::TempDir dir;
    json figures;

    for (int hosts : {16, kLargeListSize}) {
        const json settings = Settings(hosts);
        const auto compileStart = Clock::now();
        const std::string bytes = policy::PolicyImage::Build(settings);
        const double compileMs = std::chrono::duration<double, std::milli>(Clock::now() - compileStart).count();
        const std::uint64_t checksum = policy::PolicyImage::Open(bytes)->checksum();
        const std::string path = engine::WriteRulesFile(dir.path(), bytes);
        auto file = engine::RulesFile::Map(path, checksum);
        if (!file) {
            std::fprintf(stderr, "rules file not usable\n");
            return 1;
        }
        const std::string suffix = hosts == 16 ? "_16_hosts" : "_100k_hosts";
        figures["decision_median_ns" + suffix] = DecisionNanoseconds(file->image());
        figures["rules_to_filtering_median_us" + suffix] = MapMicroseconds(path, checksum);
        figures["image_bytes" + suffix] = bytes.size();
        figures["compile_once_ms" + suffix] = compileMs;
    }
    {
        // Only the allowed sites open: most of the mix is refused by the switch, not by a list.
        json settings = Settings(16);
        settings["allowed_sites_only"] = true;
        settings["allowed_sites"] = {"google.com", "youtube.com", "gstatic.com", "wikipedia.org", "discord.gg"};
        const std::string bytes = policy::PolicyImage::Build(settings);
        const std::optional<policy::PolicyImage> image = policy::PolicyImage::Open(bytes);
        if (!image || !image->allowedSitesOnly()) {
            std::fprintf(stderr, "the allowed-sites-only rules did not build\n");
            return 1;
        }
        figures["decision_median_ns_allowed_only"] = DecisionNanoseconds(*image);
    }

    e2e::XServer x;
    if (!x.ok()) {
        std::fprintf(stderr, "Xvfb did not start; engine figures left out\n");
        std::printf("%s\n", figures.dump().c_str());
        return 0;
    }
    e2e::UseForEngine(x);
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);

    httplib::Server site;
    int served = 0;
    site.Get("/page.html", [](const httplib::Request& request, httplib::Response& response) {
        std::string page = "<!doctype html><title>load</title>";
        for (int i = 0; i < kPageRequests - 1; ++i)
            page += "<img src='/r/" + std::to_string(i) + "?" + request.get_param_value("n") + "'>";
        response.set_header("Cache-Control", "no-store");
        response.set_content(page, "text/html");
    });
    site.Get("/r/.*", [&served](const httplib::Request&, httplib::Response& response) {
        ++served;
        response.set_header("Cache-Control", "no-store");
        response.set_content(std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14), "image/gif");
    });
    const int port = site.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { site.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    {
        EngineBench bench(dir / "engine");
        const json large = Settings(kLargeListSize);
        const json empty = json::object();
        Delegate withRules, withoutRules;
        engine::View* ruled = bench.MakeView(&withRules, large);
        engine::View* plain = bench.MakeView(&withoutRules, empty);
        // The first load of each warms its web process.
        bench.Load(ruled, withRules, base + "/page.html?n=warm1");
        bench.Load(plain, withoutRules, base + "/page.html?n=warm2");
        std::vector<double> ruledMs, plainMs;
        for (int i = 0; i < kPageLoads; ++i) {
            ruledMs.push_back(bench.Load(ruled, withRules, base + "/page.html?n=a" + std::to_string(i)));
            plainMs.push_back(bench.Load(plain, withoutRules, base + "/page.html?n=b" + std::to_string(i)));
        }
        figures["page_requests"] = kPageRequests;
        figures["page_load_median_ms_100k_hosts"] = Median(ruledMs);
        figures["page_load_median_ms_empty_rules"] = Median(plainMs);
        figures["page_load_ratio"] = Median(ruledMs) / Median(plainMs);

        // Further web processes on the same large rules.
        const Memory two = WebProcessMemory();
        std::vector<std::unique_ptr<Delegate>> more;
        for (int i = 0; i < 3; ++i) {
            more.push_back(std::make_unique<Delegate>());
            engine::View* view = bench.MakeView(more.back().get(), large);
            bench.Load(view, *more.back(), "http://localhost:" + std::to_string(port) + "/page.html?n=m" + std::to_string(i));
        }
        const Memory five = WebProcessMemory();
        figures["web_processes"] = five.processes;
        figures["rules_pss_kb_all_processes"] = five.rulesPssKb;
        figures["rules_private_kb_all_processes"] = five.rulesPrivateKb;
        if (five.processes > two.processes) {
            const int added = five.processes - two.processes;
            figures["extra_rules_pss_kb_per_further_process"] =
                static_cast<double>(five.rulesPssKb - two.rulesPssKb) / added;
            figures["extra_whole_pss_kb_per_further_process"] =
                static_cast<double>(five.totalPssKb - two.totalPssKb) / added;
        }
    }
    site.stop();
    serving.join();
    std::fflush(stdout);
    std::printf("%s\n", figures.dump().c_str());
    return 0;
}
