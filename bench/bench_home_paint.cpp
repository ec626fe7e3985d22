// How fast the start page paints in the real engine: from the start of the navigation to
// the engine's first contentful paint, for the default start page (with cloud content) and
// for a heavy one (200 quick sites). The page is reloaded on every cloud update, so this
// is paid often. Runs on its own Xvfb. Last line: one JSON object.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "pages/boot_data.h"
#include "settings/defaults.h"
#include "tests/e2e/page_harness.h"

namespace {

using nlohmann::json;

constexpr int kRuns = 25;

json DefaultBoot() {
    cloud::State cloud;
    cloud.robotMessages = json::array({"Welcome to the club!", "Ask at the counter for snacks"});
    cloud.strip = {{"text", "Tournament on Friday at 8 pm"}};
    cloud.ads = {{"items", json::array({{{"title", "Energy drinks"}, {"text", "Two for one at the counter"}}})}};
    return pages::BuildHomeBoot(settings::Defaults(), cloud, pages::Location{"eg", "Africa/Cairo"});
}

json HeavyBoot() {
    json settings = settings::Defaults();
    settings["quick_sites"] = json::array();
    for (int i = 0; i < 200; ++i)
        settings["quick_sites"].push_back({{"name", "Site " + std::to_string(i)},
                                           {"url", "https://site" + std::to_string(i) + ".example/"},
                                           {"icon", i % 2 ? "\xF0\x9F\x8E\xAE" : ""},
                                           {"image", ""}});
    return pages::BuildHomeBoot(settings, cloud::State{}, pages::Location{"eg", ""});
}

struct Figures {
    double median = -1;
    double worst = -1;
};

Figures Measure(e2e::PageHarness& harness, const json& boot) {
    std::vector<double> paints;
    for (int i = 0; i < kRuns; ++i) {
        if (!harness.Load("home.html", boot)) continue;
        harness.EvalUntil("performance.getEntriesByType('paint').some(function(p){return p.name==='first-contentful-paint';})", true);
        const json fcp = harness.Eval(
            "performance.getEntriesByType('paint').filter(function(p){return p.name==='first-contentful-paint';})"
            ".map(function(p){return p.startTime;})[0]");
        if (fcp.is_number()) paints.push_back(fcp.get<double>());
    }
    if (paints.empty()) return {};
    std::sort(paints.begin(), paints.end());
    return {paints[paints.size() / 2], paints.back()};
}

}  // namespace

int main() {
    e2e::PageHarness harness;
    if (!harness.ok()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    harness.Load("home.html", DefaultBoot());  // the first load also starts the web process
    const Figures normal = Measure(harness, DefaultBoot());
    const Figures heavy = Measure(harness, HeavyBoot());
    if (normal.median < 0 || heavy.median < 0) {
        std::fprintf(stderr, "no paint was reported\n");
        return 1;
    }
    std::printf("start page, navigation to first contentful paint over %d loads\n", kRuns);
    const json figures = {{"home_first_paint_median_ms", normal.median},
                          {"home_first_paint_worst_ms", normal.worst},
                          {"home_200_sites_first_paint_median_ms", heavy.median},
                          {"home_200_sites_first_paint_worst_ms", heavy.worst},
                          {"loads", kRuns}};
    std::printf("%s\n", figures.dump().c_str());
    return 0;
}
