// Evaluate over a mix of URLs such as a tab sees them, with the default policy, with
// 100 000 blocked hosts and with only 1 000 allowed sites open, from the compiled policy and
// from the rules image a web process maps; also the live bytes of each compiled policy and
// the size of each image.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "policy/compiled_policy.h"
#include "policy/internal_origin.h"
#include "policy/navigation_filter.h"
#include "policy/policy_image.h"

namespace {

// Live heap bytes of the whole process, so that a compiled policy is weighed as it sits.
std::atomic<long long> gLiveBytes{0};

// Counts the usable size the allocator reports, which can exceed the request, so the weights below
// include its rounding. A zero-byte request asks malloc for one byte, so every new still yields a
// distinct pointer, and a failed malloc throws bad_alloc as operator new must.
void* Allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    gLiveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

// Subtracts the same malloc_usable_size that Allocate added, read before free, so each pair
// cancels exactly and a freed temporary leaves no trace in gLiveBytes. Null returns at once, as
// deleting a null pointer must do nothing.
void Release(void* p) {
    if (!p) return;
    gLiveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

// Total entries LargeSettings grows blocked_sites to, counting the 18 default hosts already in the
// array.
constexpr int kLargeListSize = 100000;

// The policy keys of the built-in defaults, with two keywords an Arabic- or Russian-speaking
// operator adds in their own script. The real default block list is the settings store's;
// sixteen hosts of the same shape stand in for it here, and two international names.
nlohmann::json DefaultSettings() {
    nlohmann::json settings = {
        {"safe_search", true},
        {"block_popups", true},
        {"allowed_sites", nlohmann::json::array()},
        {"blocked_keywords", {"porn", "xxx", "sex", "adult", "nude", "naked", "erotic", "سكس", "порно"}},
        {"allowed_app_links",
         {"riotclient", "steam", "com.epicgames.launcher", "battlenet", "roblox-player", "roblox", "origin",
          "origin2", "eadesktop", "uplay", "ubisoft", "discord", "minecraft"}},
        {"blocked_reels",
         {{"youtube_shorts", false}, {"facebook_reels", false}, {"instagram_reels", false}, {"tiktok_block", false}}},
    };
    // The mix visits adultsite3.example and adultsite7.example, so even the default policy meets
    // hosts from its own list.
    nlohmann::json sites = nlohmann::json::array();
    for (int i = 0; i < 16; ++i) sites.push_back("adultsite" + std::to_string(i) + ".example");
    // These two stay in Unicode form, while the mix's international hosts arrive in their xn--
    // form.
    sites.push_back("казино.рф");
    sites.push_back("مثال.إختبار");
    settings["blocked_sites"] = sites;
    return settings;
}

// An operator's long paste: varied second-level names under several top-level domains,
// some written with a scheme, "www." or a path as people paste them.
nlohmann::json LargeSettings() {
    nlohmann::json settings = DefaultSettings();
    // Eight domains and nine words, matching the i % 8 and i % 9 indexing below.
    static const char* const kTlds[] = {"com", "net", "org", "ru", "io", "co.uk", "xyz", "info"};
    static const char* const kWords[] = {"video", "tube", "cam", "hub", "bet", "casino", "live", "stream", "free"};
    nlohmann::json& sites = settings["blocked_sites"];
    // The loop stops on the array's size, so it appends 100 000 − 18 = 99 982 hosts. For i = 1 it
    // gives "tube" + 7919 + "video" + ".net", the tube7919video.net that main checks and the mix
    // visits. The largest product, 99 981 × 7919, is about 7.9 × 10^8 and stays within int.
    for (int i = 0; sites.size() < static_cast<std::size_t>(kLargeListSize); ++i) {
        std::string host = std::string(kWords[i % 9]) + std::to_string(i * 7919 % 1000003) + kWords[(i / 9) % 9] +
                           "." + kTlds[i % 8];
        if (i % 10 == 0) host = "https://www." + host + "/";
        sites.push_back(host);
    }
    return settings;
}

// The defaults with only the allowed sites open: a school's or a club's list of a thousand
// sites, among them some of the mix's.
nlohmann::json AllowedOnlySettings() {
    // main relies on this list: twitch.tv must come out blocked, and en.wikipedia.org must open
    // through the wikipedia.org entry.
    nlohmann::json settings = DefaultSettings();
    settings["allowed_sites_only"] = true;
    nlohmann::json sites = {"google.com", "youtube.com", "wikipedia.org", "steampowered.com", "discord.com"};
    // Five named sites plus 995 generated ones bring the list to exactly 1 000.
    for (int i = 0; sites.size() < 1000; ++i) sites.push_back("school" + std::to_string(i * 7919 % 1000003) + ".example");
    settings["allowed_sites"] = sites;
    return settings;
}

// Top-level navigations and frame loads as a tab sees them during ordinary browsing.
const std::vector<std::pair<std::string, bool>>& UrlMix() {
    // Each pair is a URL and whether it is a top-level navigation, passed as topLevel to Evaluate.
    // There are 37 entries. The mix is built once and shared, and its size is the divisor that
    // turns per-iteration times into per-URL times.
    static const std::vector<std::pair<std::string, bool>> mix = {
        {"https://www.google.com/search?q=minecraft+server+list&hl=ar&gl=eg&safe=active", true},
        {"https://www.google.com/search?q=fortnite+update&oq=fortnite&sourceid=chrome&ie=UTF-8", true},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PL1234567890&index=3", true},
        {"https://www.youtube.com/shorts/aBcDeFgHiJk", true},
        {"https://m.facebook.com/groups/123456789/posts/987654321/?comment_id=42", true},
        {"https://www.instagram.com/p/Cx1y2z3A4b5/", true},
        {"https://store.steampowered.com/app/730/CounterStrike_2/", true},
        {"https://www.roblox.com/games/920587237/Adopt-Me", true},
        {"https://discord.com/channels/123456789012345678/234567890123456789", true},
        {"https://en.wikipedia.org/wiki/Internet_caf%C3%A9", true},
        {"https://www.bing.com/search?q=gta+5+mods&form=QBLH", true},
        {"https://duckduckgo.com/?q=valorant+tier+list&ia=web", true},
        {"https://www.adultsite3.example/videos/latest", true},
        {"https://cdn.adultsite7.example/thumbs/1.jpg", false},
        {"https://news.example.com/world/2024/06/11/story-title-in-many-words?utm_source=feed&utm_medium=rss", true},
        {"https://www.tiktok.com/@gamer/video/7234567890123456789", true},
        {"https://tpc.googlesyndication.com/safeframe/1-0-40/html/container.html", false},
        {"https://www.youtube.com/embed/dQw4w9WgXcQ?autoplay=1&mute=1", false},
        {"https://accounts.google.com/o/oauth2/auth?client_id=abc&redirect_uri=https%3A%2F%2Fa.example%2Fcb", true},
        {"https://forum.example.net/t/best-settings-for-low-end-pc/12345/7", true},
        {"https://a.b.c.d.example.org/deep/path/to/a/resource/file.html#section-2", true},
        {"about:blank", false},
        {"data:text/html;charset=utf-8,%3Cp%3Ehi%3C%2Fp%3E", false},
        {"steam://run/730", true},
        {policy::HomeUrl(), true},
        {"https://search.yahoo.com/search?p=pc+games", true},
        {"https://casino777.example.com/free-spins?ref=naked", true},
        {"https://www.twitch.tv/directory/game/League%20of%20Legends", true},
        {"https://www.tube7919video.net/watch/1", true},
        {"https://www.google.com/search?q=%D8%A7%D9%84%D8%B9%D8%A7%D8%A8+%D9%85%D8%AC%D8%A7%D9%86%D9%8A%D8%A9&hl=ar&safe=active",
         true},
        {"https://www.google.com/search?q=%D0%BF%D0%BE%D1%80%D0%BD%D0%BE+%D0%B2%D0%B8%D0%B4%D0%B5%D0%BE", true},
        {"https://xn--80adxhks.xn--p1ai/%D0%BD%D0%BE%D0%B2%D0%BE%D1%81%D1%82%D0%B8/2024?page=2", true},
        {"https://xn--80aswg.xn--p1ai/", true},
        {"https://xn--mgbh0fb.xn--kgbechtv/%D8%B5%D9%81%D8%AD%D8%A9", true},
        {"https://www.xn--ygba1c.example/", true},
        {"https://ar.wikipedia.org/wiki/%D9%83%D8%B1%D8%A9_%D8%A7%D9%84%D9%82%D8%AF%D9%85", true},
        {"http://2130706433/", false},
    };
    return mix;
}

// Shared by the compiled policy and the opened image, since policy::Evaluate is called with
// either. One benchmark iteration evaluates the whole mix once.
template <typename Rules>
void EvaluateMix(benchmark::State& state, const Rules& compiled) {
    const auto& mix = UrlMix();
    for (auto _ : state) {
        for (const auto& [url, topLevel] : mix) {
            policy::Decision decision = policy::Evaluate(url, compiled, topLevel);
            // Keeps the compiler from discarding an Evaluate whose result is never read.
            benchmark::DoNotOptimize(decision);
        }
    }
    // Items are URLs, not passes over the mix, so the reported items per second is a URL rate.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * mix.size()));
}

struct Compiled {
    std::unique_ptr<policy::CompiledPolicy> policy;
    long long bytes = 0;
    double milliseconds = 0;
};

// Runs on the main thread before any benchmark starts. Because the counter covers the whole
// process, that keeps other allocations out of the difference. bytes is the net growth: anything
// the constructor allocates and frees again cancels out.
Compiled Compile(const nlohmann::json& settings) {
    Compiled out;
    const long long before = gLiveBytes.load();
    const auto start = std::chrono::steady_clock::now();
    // The timing covers the constructor's own allocations, which are counted too.
    out.policy = std::make_unique<policy::CompiledPolicy>(settings);
    out.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    out.bytes = gLiveBytes.load() - before;
    return out;
}

// Keeps the median of each benchmark's repetitions, in nanoseconds per URL.
class MedianCollector : public benchmark::ConsoleReporter {
public:
    // Without colours, so that no escape code lands on the figures' line.
    MedianCollector() : ConsoleReporter(OO_None) {}

    // With ReportAggregatesOnly, each benchmark arrives as aggregate rows, and only the median row
    // is kept, keyed by the registered name. Its adjusted time is in nanoseconds per iteration, as
    // set by Unit, so dividing by the mix's 37 URLs gives nanoseconds per URL: 3 700 ns becomes
    // 100 ns. The base reporter still prints the usual table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / static_cast<double>(UrlMix().size());
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

}  // namespace

// Replacing the global operators routes every allocation in the process, the JSON library's and
// the benchmark library's included, through the counter. The sized deletes are replaced as well,
// so deallocations that pass a size are counted too.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

int main(int argc, char** argv) {
    const nlohmann::json defaults = DefaultSettings();
    const nlohmann::json large = LargeSettings();
    // Each policy is compiled apart from the others, so its bytes and milliseconds are its own.
    const Compiled compiledDefaults = Compile(defaults);
    const Compiled compiledLarge = Compile(large);
    const Compiled compiledAllowedOnly = Compile(AllowedOnlySettings());
    // The figures mean something only if the long list is really in force.
    if (policy::Evaluate("https://www.tube7919video.net/watch/1", *compiledLarge.policy, true).verdict !=
            policy::Verdict::Block ||
        policy::Evaluate("https://www.tube7919video.net/watch/1", *compiledDefaults.policy, true).verdict !=
            policy::Verdict::Allow) {
        // tube7919video.net is the host LargeSettings makes at i = 1. Block from the large policy
        // together with Allow from the defaults shows that the generated list decides this
        // verdict.
        std::fprintf(stderr, "the generated block list is not what the mix expects\n");
        return 1;
    }
    // The allowed-only policy has to turn away a site outside its list and open a subdomain of a
    // listed one.
    if (policy::Evaluate("https://www.twitch.tv/", *compiledAllowedOnly.policy, true).verdict != policy::Verdict::Block ||
        policy::Evaluate("https://en.wikipedia.org/", *compiledAllowedOnly.policy, true).verdict !=
            policy::Verdict::Allow) {
        std::fprintf(stderr, "only the allowed sites should open\n");
        return 1;
    }

    // The images are plain byte strings, so their sizes are reported as they stand, and only the
    // large one is opened and benchmarked.
    const std::string imageDefaults = policy::PolicyImage::Build(defaults);
    const std::string imageLarge = policy::PolicyImage::Build(large);
    // Open returns an empty optional on failure, which is checked before it is dereferenced for
    // the benchmark.
    const std::optional<policy::PolicyImage> openedLarge = policy::PolicyImage::Open(imageLarge);
    if (!openedLarge || policy::Evaluate("https://www.tube7919video.net/watch/1", *openedLarge, true).verdict !=
                            policy::Verdict::Block) {
        std::fprintf(stderr, "the image does not hold the generated block list\n");
        return 1;
    }

    // std::cref hands the benchmark a reference, and the compiled policies live in main until
    // after the run. Fifteen repetitions give the median that MedianCollector keeps.
    benchmark::RegisterBenchmark("EvaluateDefaults", EvaluateMix<policy::CompiledPolicy>,
                                 std::cref(*compiledDefaults.policy))
        ->Unit(benchmark::kNanosecond)
        ->Repetitions(15)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("Evaluate100kHosts", EvaluateMix<policy::CompiledPolicy>,
                                 std::cref(*compiledLarge.policy))
        ->Unit(benchmark::kNanosecond)
        ->Repetitions(15)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("EvaluateAllowedOnly", EvaluateMix<policy::CompiledPolicy>,
                                 std::cref(*compiledAllowedOnly.policy))
        ->Unit(benchmark::kNanosecond)
        ->Repetitions(15)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("EvaluateImage100kHosts", EvaluateMix<policy::PolicyImage>, std::cref(*openedLarge))
        ->Unit(benchmark::kNanosecond)
        ->Repetitions(15)
        ->ReportAggregatesOnly(true);

    // Initialize comes after registration and parses the --benchmark flags. A filtered-out
    // benchmark never reports, so its medians[] lookup below inserts and prints 0.
    benchmark::Initialize(&argc, argv);
    MedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const nlohmann::json figures = {
        {"urls_in_mix", UrlMix().size()},
        {"median_ns_per_url_defaults", reporter.medians["EvaluateDefaults"]},
        {"median_ns_per_url_100k_hosts", reporter.medians["Evaluate100kHosts"]},
        {"compiled_policy_bytes_defaults", compiledDefaults.bytes},
        {"compiled_policy_bytes_100k_hosts", compiledLarge.bytes},
        {"compile_ms_100k_hosts", compiledLarge.milliseconds},
        {"median_ns_per_url_image_100k_hosts", reporter.medians["EvaluateImage100kHosts"]},
        {"median_ns_per_url_allowed_only_1k_sites", reporter.medians["EvaluateAllowedOnly"]},
        {"image_bytes_defaults", imageDefaults.size()},
        {"image_bytes_100k_hosts", imageLarge.size()},
    };
    // Flushes the reporter's text ahead of the figures, so the JSON object stays the last line.
    std::fflush(stdout);
    std::printf("%s\n", figures.dump().c_str());
    return 0;
}
