// The operator's policy in a tab, in the real engine under Xvfb: the load time of a page
// of 200 requests in a tab holding 16 and 100 000 blocked hosts (navigation decisions,
// request rules in the web process, the injected page script), against the same page in
// a view with the policy off (no injected script, nothing blocked, no safe search); and the
// 16-host tab with the engine's traffic through the browser's proxy, as the browser runs it,
// against the same tab connecting directly.
#include <stdlib.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/webkit/webkit_backend.h"
#include "os/gtk/gtk_desktop.h"
#include "policy/compiled_policy.h"
#include "proxy/throttling_proxy.h"
#include "tabs/tab.h"
#include "tests/e2e/engine_tab_host.h"
#include "tests/e2e/glib_wait.h"
#include "tests/e2e/x_server.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kPageRequests = 200;
constexpr int kPageLoads = 21;

json Policy(int hosts) {
    static const char* const kTlds[] = {"com", "net", "org", "ru", "io", "co.uk", "xyz", "info"};
    json sites = json::array();
    for (int i = 0; i < hosts; ++i)
        sites.push_back("site" + std::to_string(i * 7919 % 1000003) + "x" + std::to_string(i) + "." + kTlds[i % 8]);
    return {{"blocked_sites", sites},
            {"blocked_keywords", {"casino", "poker"}},
            {"max_volume", 80},
            {"blocked_reels", {{"youtube_shorts", true}, {"tiktok_block", true}}}};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return e2e::RunGlibUntil(condition, limit);
}

class PlainDelegate : public engine::ViewDelegate {
public:
    void NavigationCompleted(const engine::NavigationCompletedArgs& args) override {
        ok = args.isSuccess;
        done = true;
    }
    bool done = false;
    bool ok = false;
};

}  // namespace

int main() {
    testing_support::TempDir dir;
    json figures;
    e2e::XServer x;
    if (!x.ok()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        std::printf("%s\n", figures.dump().c_str());
        return 1;
    }
    e2e::UseForEngine(x);
    testing_support::UseFoldersIn(dir);
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);

    httplib::Server site;
    // Enough workers that the engine's parallel connections never queue at the server.
    site.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Without it, a response written in two parts waits for the engine's delayed ACK.
    site.set_tcp_nodelay(true);
    site.Get("/page.html", [](const httplib::Request& request, httplib::Response& response) {
        std::string page = "<!doctype html><title>" + request.get_param_value("n") + "</title>";
        for (int i = 0; i < kPageRequests - 1; ++i)
            page += "<img src='/r/" + std::to_string(i) + "?" + request.get_param_value("n") + "'>";
        response.set_header("Cache-Control", "no-store");
        response.set_content(page, "text/html");
    });
    site.Get("/r/.*", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14), "image/gif");
    });
    const int port = site.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { site.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/page.html?n=";
    {
        std::unique_ptr<os::Desktop> desktop = os::gtk::CreateDesktop();
        os::WindowDelegate windowDelegate;
        std::unique_ptr<os::Window> window = desktop->CreateTopLevel("bench", &windowDelegate);
        window->ShowMaximized(os::Rect{0, 0, 800, 600});
        std::unique_ptr<engine::Backend> backend = engine::webkit::CreateBackend();
        std::unique_ptr<engine::Environment> environment;
        engine::EnvironmentOptions options;
        options.userDataFolder = dir / "engine";
        backend->CreateEnvironment(options, [&](engine::Result, std::unique_ptr<engine::Environment> e) {
            environment = std::move(e);
        });
        if (!RunUntil([&] { return environment != nullptr; })) return 1;
        // The browser's own set-up: every request of the engine through the proxy, which
        // judges each host with the window's policy and paces nothing without a limit.
        proxy::ThrottlingProxy proxy;
        proxy.SetPolicy(std::make_shared<const policy::CompiledPolicy>(Policy(16)));
        if (!proxy.Start()) return 1;
        std::unique_ptr<engine::Environment> proxiedEnvironment;
        engine::EnvironmentOptions proxiedOptions;
        proxiedOptions.userDataFolder = dir / "engine-proxied";
        proxiedOptions.proxyServer = "127.0.0.1:" + std::to_string(proxy.port());
        backend->CreateEnvironment(proxiedOptions, [&](engine::Result, std::unique_ptr<engine::Environment> e) {
            proxiedEnvironment = std::move(e);
        });
        if (!RunUntil([&] { return proxiedEnvironment != nullptr; })) return 1;

        // A bare view with request rules only: no tab, no page script.
        struct BareView {
            PlainDelegate delegate;
            std::unique_ptr<engine::View> view;
        };
        auto makeBare = [&](const json& rules) {
            auto bare = std::make_unique<BareView>();
            environment->CreateView(window->Parent(), engine::ViewOptions{}, &bare->delegate,
                                    [&](engine::Result, std::unique_ptr<engine::View> view) { bare->view = std::move(view); });
            RunUntil([&] { return bare->view != nullptr; });
            bare->view->SetBounds(os::Rect{0, 0, 800, 600});
            bare->view->SetRequestRules(rules);
            return bare;
        };
        auto loadBare = [&](BareView& bare, const std::string& n) {
            bare.delegate.done = false;
            const auto start = Clock::now();
            bare.view->Navigate(base + n);
            if (!RunUntil([&] { return bare.delegate.done; }) || !bare.delegate.ok) return -1.0;
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        // The policy off: nothing blocked, no safe search.
        std::unique_ptr<BareView> plain = makeBare(json{{"safe_search", false}});
        std::unique_ptr<BareView> rulesOnly = makeBare(Policy(100000));
        auto loadPlain = [&](const std::string& n) { return loadBare(*plain, n); };

        std::vector<std::unique_ptr<e2e::EngineTabHost>> hosts;
        std::vector<std::unique_ptr<tabs::Tab>> tabsMade;
        auto makeTab = [&](const json& settings, engine::Environment* in) {
            hosts.push_back(std::make_unique<e2e::EngineTabHost>());
            e2e::EngineTabHost& host = *hosts.back();
            host.bounds = os::Rect{0, 0, 800, 600};
            host.desktop = desktop.get();
            host.window = window.get();
            host.environment = in;
            host.settings = settings;
            tabsMade.push_back(std::make_unique<tabs::Tab>(host, static_cast<int32_t>(tabsMade.size() + 1)));
            tabsMade.back()->Create("about:blank");
            RunUntil([&] { return tabsMade.back()->HasView(); });
            return tabsMade.back().get();
        };
        auto loadTab = [&](tabs::Tab* tab, const std::string& n) {
            const auto start = Clock::now();
            tab->Navigate(base + n);
            // The title is this load's own; loading ends with the load's completion.
            if (!RunUntil([&] { return tab->View()->DocumentTitle() == n && !tab->State().loading; })) return -1.0;
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };

        tabs::Tab* small = makeTab(Policy(16), environment.get());
        tabs::Tab* large = makeTab(Policy(100000), environment.get());
        tabs::Tab* proxied = makeTab(Policy(16), proxiedEnvironment.get());
        loadPlain("warm-plain");
        loadBare(*rulesOnly, "warm-rules");
        loadTab(small, "warm-small");
        loadTab(large, "warm-large");
        loadTab(proxied, "warm-proxied");
        std::vector<double> plainMs, smallMs, largeMs, rulesMs, proxiedMs, smallRatios, largeRatios, proxiedRatios;
        // Each round loads every variant once, starting with a different one each time, so
        // that a busy spell of the machine falls on all of them alike; a round's own ratios
        // compare loads made moments apart.
        for (int i = 0; i < kPageLoads; ++i) {
            const std::string n = std::to_string(i);
            double round[5] = {};
            for (int k = 0; k < 5; ++k) {
                switch ((i + k) % 5) {
                    case 0: round[0] = loadPlain("p" + n); break;
                    case 1: round[1] = loadTab(small, "s" + n); break;
                    case 2: round[2] = loadTab(large, "l" + n); break;
                    case 3: round[4] = loadTab(proxied, "x" + n); break;
                    default: round[3] = loadBare(*rulesOnly, "r" + n); break;
                }
            }
            plainMs.push_back(round[0]);
            smallMs.push_back(round[1]);
            largeMs.push_back(round[2]);
            rulesMs.push_back(round[3]);
            proxiedMs.push_back(round[4]);
            if (round[1] > 0 && round[4] > 0) proxiedRatios.push_back(round[4] / round[1]);
            if (round[0] > 0 && round[1] > 0) smallRatios.push_back(round[1] / round[0]);
            if (round[0] > 0 && round[2] > 0) largeRatios.push_back(round[2] / round[0]);
        }
        for (const auto* runs : {&plainMs, &smallMs, &largeMs, &rulesMs, &proxiedMs})
            if (std::find(runs->begin(), runs->end(), -1.0) != runs->end()) std::fprintf(stderr, "a load failed\n");
        figures["page_requests"] = kPageRequests;
        figures["page_loads_each"] = kPageLoads;
        figures["page_load_median_ms_policy_off"] = Median(plainMs);
        figures["page_load_median_ms_16_hosts"] = Median(smallMs);
        figures["page_load_median_ms_100k_hosts"] = Median(largeMs);
        figures["page_load_median_ms_100k_hosts_rules_only"] = Median(rulesMs);
        figures["page_load_ratio_16_hosts"] = Median(smallMs) / Median(plainMs);
        figures["page_load_ratio_100k_hosts"] = Median(largeMs) / Median(plainMs);
        figures["page_load_paired_ratio_16_hosts"] = Median(smallRatios);
        figures["page_load_paired_ratio_100k_hosts"] = Median(largeRatios);
        // The cost of the proxy alone: the same tab and policy, through it and not.
        figures["page_load_median_ms_16_hosts_through_proxy"] = Median(proxiedMs);
        figures["page_load_paired_ratio_through_proxy_to_direct"] = Median(proxiedRatios);
        tabsMade.clear();
        plain.reset();
        rulesOnly.reset();
        proxiedEnvironment.reset();
    }
    site.stop();
    serving.join();
    std::fflush(stdout);
    std::printf("%s\n", figures.dump().c_str());
    return 0;
}
