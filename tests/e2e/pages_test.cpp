/*
 * Drives the embedded pages (the start page, the block and stopped pages, and the admin panel) in
 * the real engine through one shared PageHarness, and checks what they show. Each test builds
 * settings or a boot object with the same builders the browser uses, loads a page, and reads the
 * DOM back through Eval. Admin tests first register a document-creation script that answers the
 * panel's host messages from a table of replies. Parameterised suites repeat the checks over every
 * language and theme, and over hostile addresses and boot objects, which must be shown as text and
 * never run or linked.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/encoding.h"
#include "engine/engine.h"
#include "pages/boot_data.h"
#include "pages/resources.h"
#include "policy/address_bar.h"
#include "policy/internal_origin.h"
#include "policy/url.h"
#include "settings/defaults.h"
#include "tests/e2e/page_harness.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The order matters: the list must equal Vandrel.LANGUAGES exactly, and its size of eight is what
// the distinct-text check expects.
const std::vector<std::string> kLanguages = {"ar", "en", "ru", "es", "fr", "kk", "uz", "tr"};

json Settings(const std::string& language, const std::string& themeId) {
    json settings = settings::Defaults();
    settings["ui_language"] = language;
    // Only tessel_light gets an explicit theme object; any other id leaves the theme from
    // settings::Defaults in place, which the language test expects to paint rgb(7, 8, 11).
    if (themeId == "tessel_light")
        settings["theme"] = {{"id", "tessel_light"}, {"bg", "#F3F4F7"}, {"surface", "#FFFFFF"}, {"card", "#FFFFFF"},
                             {"accent", "#D3192A"}, {"accent2", "#F0444C"}, {"text", "#16181D"}, {"border", "#DADDE4"}};
    // The empty facebook entry is expected to be left out, so the start page lists only two
    // support links.
    settings["support_links"] = {{"whatsapp", "+20 100 123 4567"}, {"discord", "https://discord.gg/example"}, {"facebook", ""}};
    // With the limit switched on, the start page is expected to show a speed-limit badge.
    settings["speed_limit_enabled"] = true;
    return settings;
}

// Gives the start page fixed cloud content (one robot message, one strip text and one ad), which
// the badge test reads back. Passing offline makes the page show its Offline badge.
json HomeBootFor(const json& settings, bool offline = false) {
    cloud::State cloud;
    cloud.offline = offline;
    cloud.robotMessages = json::array({"Welcome!"});
    cloud.strip = {{"text", "Tournament on Friday at 8 pm"}};
    cloud.ads = {{"items", json::array({{{"title", "Energy drinks"}, {"text", "Two for one at the counter"}}})}};
    return pages::BuildHomeBoot(settings, cloud, pages::Location{"eg", "Africa/Cairo"});
}

// One engine for every suite of this program (each parameterised suite would otherwise
// start its own).
e2e::PageHarness* harness = nullptr;

class EngineEnvironment : public ::testing::Environment {
public:
    // Runs once before any test. If the engine fails to start, harness is still set but ok() is
    // false, and the SetUp of every test stops on it.
    void SetUp() override { harness = new e2e::PageHarness; }
    void TearDown() override {
        delete harness;
        harness = nullptr;
    }
};
// Registration happens during static initialisation, before main; gtest owns the environment from
// then on and sets it up before the first test.
const auto* const kEngine = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

class PagesTest : public ::testing::Test {
protected:
    // Each test stops here rather than using a harness that has no view.
    void SetUp() override { ASSERT_TRUE(harness && harness->ok()) << "the engine did not start"; }

    // These are static so lambdas in tests can call them without this. All of them forward to the
    // one shared harness, so history and injected scripts carry over from test to test unless
    // removed.
    static bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
        return harness->RunUntil(condition, limit);
    }
    static json Eval(const std::string& expression) { return harness->Eval(expression); }
    static bool EvalUntil(const std::string& expression, const json& expected) { return harness->EvalUntil(expression, expected); }
    static bool Load(const std::string& pathAndQuery, json boot) { return harness->Load(pathAndQuery, std::move(boot)); }
    // When window.Vandrel is missing, a one-element array naming the script is returned, so a
    // comparison with an empty array fails with that reason.
    static json Errors() { return Eval("window.Vandrel ? window.Vandrel.errors : ['common.js did not run']"); }
    static e2e::PageServer& server() { return harness->server(); }
    static engine::View& view() { return harness->view(); }
};

// Text nodes that hold a bare table key ("go_back") show a text that was never translated.
const char* const kUntranslated =
    "Array.from(document.querySelectorAll('body *')).filter(function(e){return e.children.length===0 && "
    "/^[a-z0-9]+(_[a-z0-9]+)+$/.test(e.textContent.trim());}).map(function(e){return e.textContent;})";

struct PageCase {
    std::string page;
    std::string language;
    std::string theme;
};

class PageInEveryLanguage : public PagesTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageInEveryLanguage, LoadsWithoutScriptErrorsInItsLanguageDirectionAndTheme) {
    const PageCase& c = GetParam();
    const json settings = Settings(c.language, c.theme);
    const bool home = c.page == "home";
    const bool crashed = c.page == "crashed";
    // Any page other than home or crashed loads the blocked type. Only home gets a full home boot;
    // the others get the plain page boot.
    ASSERT_TRUE(Load(home      ? "home.html"
                     : crashed ? "page.html?type=crashed&u=https%3A%2F%2Fgames.example%2Fplay"
                               : "page.html?type=blocked&u=https%3A%2F%2Fblocked.example%2Fx",
                     home ? HomeBootFor(settings) : pages::PageBoot(settings)));
    // Errors are checked first, so a broken script explains the failures that follow.
    EXPECT_EQ(Errors(), json::array());
    EXPECT_EQ(Eval("document.documentElement.lang"), c.language);
    // Arabic is the only right-to-left language of the eight.
    EXPECT_EQ(Eval("getComputedStyle(document.body).direction"), c.language == "ar" ? "rtl" : "ltr");
    EXPECT_EQ(Eval(kUntranslated), json::array());
    // The hex values #F3F4F7 from Settings are 243, 244 and 247 in decimal.
    const std::string background = c.theme == "tessel_light" ? "rgb(243, 244, 247)" : "rgb(7, 8, 11)";
    EXPECT_EQ(Eval("getComputedStyle(document.documentElement).backgroundColor"), background);
    EXPECT_EQ(Eval("document.documentElement.dataset.theme"), c.theme == "tessel_light" ? "light" : "dark");
    if (home) {
        // Six tiles with tabIndex 0 are expected, the same six sites the script-URL test later
        // finds unlinked.
        EXPECT_EQ(Eval("Array.from(document.querySelectorAll('#tiles a.tile')).filter(function(t){return t.tabIndex === 0;}).length"), 6);
        EXPECT_EQ(Eval("document.querySelector('.zibo') !== null"), true);
        EXPECT_EQ(Eval("document.getElementById('q').placeholder === Vandrel.t('search_placeholder')"), true);
    } else if (crashed) {
        EXPECT_EQ(Eval("document.getElementById('title').textContent === Vandrel.t('crashed_title')"), true);
        EXPECT_EQ(Eval("document.title === Vandrel.t('crashed_title')"), true);
        EXPECT_EQ(Eval("document.querySelector('#actions button').textContent === Vandrel.t('retry')"), true);
    } else {
        EXPECT_EQ(Eval("document.getElementById('title').textContent === Vandrel.t('blocked_title')"), true);
    }
    for (const std::string& request : server().requests) EXPECT_TRUE(policy::IsInternalUrl(request)) << request;
}

// Three pages × eight languages × two themes gives 48 cases.
std::vector<PageCase> EveryPageLanguageAndTheme() {
    std::vector<PageCase> cases;
    for (const char* page : {"home", "block", "crashed"})
        for (const std::string& language : kLanguages)
            for (const char* theme : {"tessel_red", "tessel_light"}) cases.push_back({page, language, theme});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Pages, PageInEveryLanguage, ::testing::ValuesIn(EveryPageLanguageAndTheme()),
                         [](const ::testing::TestParamInfo<PageCase>& info) {
                             // Names such as crashed_ar_tessel_light contain only letters, digits
                             // and underscores, as gtest requires.
                             return info.param.page + "_" + info.param.language + "_" + info.param.theme;
                         });

TEST_F(PagesTest, EveryTextOfTheTableExistsInAllEightLanguages) {
    // Any page that runs common.js exposes the text table; the reels page needs nothing beyond the
    // plain page boot.
    ASSERT_TRUE(Load("page.html?type=reels", pages::PageBoot(Settings("en", "tessel_red"))));
    EXPECT_GT(Eval("Object.keys(Vandrel.texts).length"), 40);
    EXPECT_EQ(Eval("Vandrel.missingTexts()"), json::array());
    EXPECT_EQ(Eval("Vandrel.LANGUAGES"), json(kLanguages));
    // Every language has its own words, not a copy of another's, for a sentence with no names in it.
    EXPECT_EQ(Eval("new Set(Vandrel.LANGUAGES.map(function(l){return Vandrel.texts.blocked_text[l];})).size"), 8);
}

struct BlockedAddress {
    std::string name;
    std::string address;
};

class BlockPageAddress : public PagesTest, public ::testing::WithParamInterface<BlockedAddress> {};

TEST_P(BlockPageAddress, IsShownAsPlainTextAndNeverReached) {
    const std::string& address = GetParam().address;
    // The address is form-encoded into u, and the page is in Arabic, so the addresses are also
    // shown inside a right-to-left page.
    ASSERT_TRUE(Load("page.html?type=blocked&u=" + app::FormEncode(address), pages::PageBoot(Settings("ar", "tessel_red"))));
    EXPECT_EQ(Errors(), json::array());
    // Addresses longer than 2048 characters are expected to be cut there and followed by an
    // ellipsis. The VeryLong case is 21 + 10000 = 10021 characters, so only its first 2048 are
    // shown. substr counts bytes, which equal characters for that ASCII case.
    EXPECT_EQ(Eval("document.getElementById('address-value').textContent"), address.substr(0, 2048) + (address.size() > 2048 ? "\u2026" : ""));
    // No child elements means the markup was inserted as text, not parsed.
    EXPECT_EQ(Eval("document.getElementById('address-value').children.length"), 0);
    EXPECT_EQ(Eval("typeof window.__pwned"), "undefined");
    // Counts links, frames and scripts loaded from anywhere but common.js; an address shown only
    // as text adds none.
    EXPECT_EQ(Eval("document.querySelectorAll('a, iframe, script[src]:not([src=\"common.js\"])').length"), 0);
    for (const std::string& request : server().requests) EXPECT_TRUE(policy::IsInternalUrl(request)) << request;
}

INSTANTIATE_TEST_SUITE_P(Pages, BlockPageAddress,
                         ::testing::Values(
                             BlockedAddress{"Markup", "https://x.example/<img src=x onerror=\"window.__pwned=1\"><b>bold</b>"},
                             BlockedAddress{"ScriptElement", "</div><script>window.__pwned=1</script>"},
                             BlockedAddress{"ScriptUrl", "javascript:window.__pwned=1"},
                             BlockedAddress{"ArabicAndSpaces", "https://مثال.example/بحث?q=a b&c=d"},
                             BlockedAddress{"VeryLong", "https://long.example/" + std::string(10000, 'a')}),
                         [](const ::testing::TestParamInfo<BlockedAddress>& info) { return info.param.name; });

TEST_F(PagesTest, BlockPageNamesShortVideosAndOffersTheWayBack) {
    // The start page is loaded first so that the reels page has a history entry before it.
    ASSERT_TRUE(Load("home.html", HomeBootFor(Settings("fr", "tessel_red"))));
    // type=reels gets its own title, and u is shown decoded.
    ASSERT_TRUE(Load("page.html?type=reels&u=https%3A%2F%2Fwww.youtube.com%2Fshorts%2Fabc", pages::PageBoot(Settings("fr", "tessel_red"))));
    EXPECT_EQ(Eval("document.getElementById('title').textContent"), "Les vidéos courtes sont bloquées");
    EXPECT_EQ(Eval("document.getElementById('address-value').textContent"), "https://www.youtube.com/shorts/abc");
    EXPECT_EQ(Eval("Array.from(document.querySelectorAll('#actions button')).map(function(b){return b.textContent;})"),
              json::array({"Revenir en arrière", "Aller à la page d’accueil"}));

    // With neither type nor u, the page falls back to a general title and hides the address row.
    ASSERT_TRUE(Load("page.html", pages::PageBoot(Settings("tr", "tessel_red"))));
    EXPECT_EQ(Eval("document.getElementById('title').textContent"), "Bu sayfa kullanılamıyor");
    EXPECT_EQ(Eval("document.getElementById('address').hidden"), true);
}

TEST_F(PagesTest, BlockPageButtonsLeadBackAndToTheStartPage) {
    const json boot = pages::PageBoot(Settings("en", "tessel_red"));
    ASSERT_TRUE(Load("home.html", HomeBootFor(Settings("en", "tessel_red"))));
    ASSERT_TRUE(Load("page.html?type=blocked&u=https%3A%2F%2Fblocked.example%2F", boot));
    // completed is read after the blocked page has loaded, so only a navigation started by the
    // click can raise it.
    const int loads = server().completed;
    // click() returns undefined; the trailing 0 gives Eval a JSON value to return.
    Eval("(document.querySelector('#actions button').click(), 0)");
    // The first button is expected to go back in history to the start page loaded before it.
    EXPECT_TRUE(RunUntil([&] { return server().completed > loads && view().Source() == policy::InternalUrl("home.html"); }));
    ASSERT_TRUE(Load("page.html?type=blocked&u=https%3A%2F%2Fblocked.example%2F", boot));
    // The last button opens the start page directly instead of going back.
    Eval("(document.querySelector('#actions button:last-child').click(), 0)");
    EXPECT_TRUE(RunUntil([] { return view().Source() == policy::InternalUrl("home.html"); }));
    for (const std::string& request : server().requests) EXPECT_TRUE(policy::IsInternalUrl(request)) << request;
}

struct StoppedCase {
    std::string name;
    std::string address;
    bool tryAgain;
};

class StoppedPageButtons : public PagesTest, public ::testing::WithParamInterface<StoppedCase> {};

TEST_P(StoppedPageButtons, OfferTryAgainOnlyForAWebAddress) {
    // An empty address gives a u with nothing after it. Try again must come first exactly when
    // tryAgain is set, and the start-page button is always last.
    ASSERT_TRUE(Load("page.html?type=crashed&u=" + app::FormEncode(GetParam().address),
                     pages::PageBoot(Settings("en", "tessel_red"))));
    EXPECT_EQ(Errors(), json::array());
    EXPECT_EQ(Eval("document.getElementById('title').textContent"), "This page stopped working");
    const json buttons =
        Eval("Array.from(document.querySelectorAll('#actions button')).map(function(b){return b.textContent;})");
    ASSERT_TRUE(buttons.is_array() && !buttons.empty()) << buttons;
    EXPECT_EQ(buttons.front() == "Try again", GetParam().tryAgain) << buttons;
    EXPECT_EQ(buttons.back(), "Open the start page");
    // Focus is expected on the first button, whichever one that is.
    EXPECT_EQ(Eval("document.activeElement === document.querySelector('#actions button')"), true);
    EXPECT_EQ(Eval("typeof window.__pwned"), "undefined");
    EXPECT_EQ(Eval("document.querySelectorAll('a, iframe, script[src]:not([src=\"common.js\"])').length"), 0);
}

// Only the two web addresses expect Try again; the script and data cases also check that nothing
// taken from the address runs.
INSTANTIATE_TEST_SUITE_P(
    Pages, StoppedPageButtons,
    ::testing::Values(StoppedCase{"WebAddress", "https://games.example/play?level=3", true},
                      StoppedCase{"PlainHttp", "http://games.example/", true},
                      StoppedCase{"ScriptUrl", "javascript:window.__pwned=1", false},
                      StoppedCase{"DataUrl", "data:text/html,<script>window.__pwned=1</script>", false},
                      StoppedCase{"FileUrl", "file:///etc/passwd", false},
                      StoppedCase{"NoAddress", "", false}),
    [](const ::testing::TestParamInfo<StoppedCase>& info) { return info.param.name; });

TEST_F(PagesTest, StoppedPageGoesBackPastTheFailedPage) {
    // History is start page, reels page, stopped page. With no u there is no Try again, so the
    // first button is Go back. It must land on the start page, passing the reels page as well.
    const json boot = pages::PageBoot(Settings("en", "tessel_red"));
    ASSERT_TRUE(Load("home.html", HomeBootFor(Settings("en", "tessel_red"))));
    ASSERT_TRUE(Load("page.html?type=reels", boot));
    ASSERT_TRUE(Load("page.html?type=crashed", boot));
    EXPECT_EQ(Eval("Array.from(document.querySelectorAll('#actions button')).map(function(b){return b.textContent;})"),
              json::array({"Go back", "Open the start page"}));
    Eval("(document.querySelector('#actions button').click(), 0)");
    EXPECT_TRUE(RunUntil([] { return view().Source() == policy::InternalUrl("home.html"); })) << view().Source();
}

TEST_F(PagesTest, SearchBoxOpensWhatTheAddressBarWould) {
    // The inputs cover plain words, hosts with spaces, IPs, ports, mixed-case and other schemes,
    // user info, Arabic and Cyrillic text, a tab, percent and plus signs, and non-ASCII letters.
    // Each is compared between the page and the C++ rule.
    const std::vector<std::string> inputs = {
        "Cats And Dogs", "  example.com  ", "www.example.com", "192.168.0.1", "example.com:8080/x", "localhost",
        "localhost:3000/api", "HTTP://Example.com/Path", "https://x.y/?q=<b>", "foo", ".com", "example.", "about:blank",
        "ftp://x.y", "file:///D:/x", "steam://run/1", "user:pw@host.com", "a.b c", "مرحبا بالعالم", "Привет мир",
        "javascript:alert(1)", "100% & ~ more+", "tab\there", "\u00e9t\u00e9 2026", "\xF0\x9F\x8E\xAE game"};
    for (bool safe : {true, false}) {
        json settings = Settings("ru", "tessel_red");
        settings["safe_search"] = safe;
        json boot = HomeBootFor(settings);
        // The region is forced to kz so the page uses the same region the C++ call is given.
        boot["gl"] = "kz";
        ASSERT_TRUE(Load("home.html", boot));
        for (const std::string& text : inputs) {
            // dump turns each input into a quoted string literal, with the tab and any quote
            // escaped, so it can be passed straight into the script.
            EXPECT_EQ(Eval("Home.target(" + json(text).dump() + ")"), policy::AddressBarUrl(text, settings, "ru", "kz"))
                << text << (safe ? " with safe search" : " without safe search");
        }
    }
}

TEST_F(PagesTest, SubmittingTheSearchBoxNavigatesTheTabToTheTarget) {
    // A real HTTP server on a loopback port, running on its own thread, shows that the form really
    // leaves the internal origin.
    httplib::Server site;
    // This is atomic because the handler runs on the server thread while RunUntil reads it on this
    // one.
    std::atomic<int> hits{0};
    site.Get("/found", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("<!doctype html><title>found</title>", "text/html");
    });
    // bind_to_any_port picks a free port, so the test needs no fixed one.
    const int port = site.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { site.listen_after_bind(); });

    ASSERT_TRUE(Load("home.html", HomeBootFor(Settings("en", "tessel_red"))));
    const std::string target = "http://127.0.0.1:" + std::to_string(port) + "/found";
    // The target is wrapped in spaces so the page has to trim it; requestSubmit goes through the
    // form's submit handling as a user's Enter would.
    Eval("(document.getElementById('q').value = " + json(" " + target + " ").dump() +
         ", document.getElementById('search').requestSubmit(), 0)");
    EXPECT_TRUE(RunUntil([&] { return hits > 0; }));
    // The view must end on the trimmed target, not just have sent the request.
    EXPECT_TRUE(RunUntil([&] { return view().Source() == target; }));
    // Stopping the server ends listen_after_bind, so the thread can be joined.
    site.stop();
    thread.join();
}

// A PNG of random pixels, about 4 MB, as the data URL the host would hand over.
std::string BigBackground(const testing_support::TempDir& dir) {
    // Random noise at 1400×1000 compresses poorly, which gives the file its size; 1400 is the
    // width the test later waits for.
    const std::string file = dir / "noise.png";
    const std::string command = "convert -size 1400x1000 xc: +noise Random -depth 8 " + file + " 2>/dev/null";
    // If the convert command is missing or fails, an empty string comes back, which fails the size
    // assertion.
    if (std::system(command.c_str()) != 0) return "";
    return pages::ImageDataUrl(file);
}

TEST_F(PagesTest, StartPagePaintsWith200SitesA4MbBackgroundAndNoCloudContent) {
    testing_support::TempDir dir;
    const std::string background = BigBackground(dir);
    // The data URL must be above 4 × 1024 × 1024 = 4194304 bytes.
    ASSERT_GT(background.size(), 4u * 1024 * 1024);
    json settings = Settings("ar", "tessel_red");
    settings["quick_sites"] = json::array();
    // Every third site (i = 0, 3 … 198, so 67 in all) gets an icon and the rest get none, so tiles
    // with and without an icon are both drawn.
    for (int i = 0; i < 200; ++i)
        settings["quick_sites"].push_back({{"name", "موقع " + std::to_string(i)},
                                           {"url", "https://site" + std::to_string(i) + ".example/"},
                                           {"icon", i % 3 == 0 ? "\xF0\x9F\x8E\xAE" : ""},
                                           {"image", ""}});
    // An empty cloud state and an empty time zone leave the page nothing for the ads or the strip,
    // which is checked below.
    json boot = pages::BuildHomeBoot(settings, cloud::State{}, pages::Location{"eg", ""});
    boot["bg"] = background;
    ASSERT_TRUE(Load("home.html", boot));
    EXPECT_EQ(Errors(), json::array());
    EXPECT_EQ(Eval("document.querySelectorAll('#tiles a.tile').length"), 200);
    // Every tile must have a non-zero box, so none is collapsed or left out of the layout.
    EXPECT_EQ(Eval("Array.from(document.querySelectorAll('#tiles .tile')).every(function(t){var r=t.getBoundingClientRect();return r.width>0&&r.height>0;})"), true);
    // The expression yields naturalWidth once the image is complete, so 1400 means the full
    // background has decoded. Before that it yields false or 0.
    EXPECT_TRUE(EvalUntil("(function(){var i=document.querySelector('#bg img');return !!i && i.complete && i.naturalWidth;})()", 1400));
    EXPECT_EQ(Eval("document.querySelectorAll('#ads > *').length + document.querySelectorAll('#strip > *').length"), 0);
    // With no ads, the ads heading is hidden too rather than left above an empty list.
    EXPECT_EQ(Eval("document.getElementById('ads-title').hidden"), true);
    // A first-contentful-paint entry shows the page painted content despite the heavy load.
    EXPECT_EQ(Eval("performance.getEntriesByType('paint').some(function(p){return p.name==='first-contentful-paint';})"), true);
}

// Each form adds to the counter when it runs, but the tests only check that __pwned stays
// undefined, so a single run fails them.
const char* const kMarkup = "<img src=x onerror=\"window.__pwned=(window.__pwned||0)+1\"><script>window.__pwned=1</script>";
const char* const kScriptUrl = "javascript:window.__pwned=(window.__pwned||0)+1";

// Every string of a home boot object replaced by the text.
json WithEveryString(const json& value, const std::string& text) {
    // Keys are kept and only string values are replaced; numbers, booleans and null pass through,
    // so only fields that already held text change.
    if (value.is_string()) return text;
    if (value.is_object()) {
        json out = json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = WithEveryString(it.value(), text);
        return out;
    }
    if (value.is_array()) {
        json out = json::array();
        for (const json& v : value) out.push_back(WithEveryString(v, text));
        return out;
    }
    return value;
}

json FullHomeBoot() {
    // The boot is offline, and every field that can carry a link is filled (ad URL and image,
    // strip URL, support links and background), so replacing every string reaches each of them.
    json boot = HomeBootFor(Settings("en", "tessel_red"), true);
    boot["ads"] = {{"items", json::array({{{"title", "t"}, {"text", "x"}, {"url", "https://ad.example/"}, {"image", "https://ad.example/a.png"}}})}};
    boot["strip"] = {{"text", "s"}, {"url", "https://strip.example/"}, {"items", json::array({"a", "b"})}};
    boot["support"] = {{"whatsapp", "https://wa.example/"}, {"discord", "https://discord.example/"}, {"facebook", "https://fb.example/"}};
    boot["robot"]["messages"] = json::array({"one", "two"});
    boot["bg"] = "https://bg.example/b.jpg";
    return boot;
}

struct HostileBoot {
    std::string name;
    json boot;
};

std::vector<HostileBoot> HostileBoots() {
    std::vector<HostileBoot> cases;
    // The first four cases break the shape of the boot itself: not an object, null, empty, and
    // every top-level field of the wrong type.
    cases.push_back({"NotAnObject", json::array({1, 2})});
    cases.push_back({"Null", json()});
    cases.push_back({"Empty", json::object()});
    cases.push_back({"WrongTypes", {{"sites", "x"}, {"ads", json::array()}, {"bg", 5}, {"robot", "yes"}, {"support", json::array({1})},
                                    {"strip", 7}, {"status", "x"}, {"hl", 3}, {"gl", json::object()}, {"tz", json::array()},
                                    {"safeSearch", "no"}, {"theme", "red"}, {"lang", 5}, {"dir", 9}, {"version", json::object()}}});
    // Fields of the right type holding wrongly typed members, style-like values with extra
    // declarations, and a time zone that does not exist.
    cases.push_back({"WrongTypesInside",
                     {{"lang", "en"}, {"sites", json::array({5, nullptr, {{"name", 5}, {"url", json::array()}}, {{"name", "ok"}}})},
                      {"robot", {{"show", "no"}, {"messages", json::array({1, json::object(), "ok"})}}},
                      {"status", {{"safe", "x"}, {"speed", "9"}, {"yt", 1080}}},
                      {"ads", {{"items", json::object()}, {"title", 3}}},
                      {"strip", {{"items", "abc"}, {"bg", "red;position:fixed"}}},
                      {"support", {{"whatsapp", 5}, {"telegram", json::array()}}},
                      {"theme", {{"bg", "red; background:url(javascript:1)"}, {"text", "#zzz"}, {"accent", 7}}},
                      {"tz", "Not/AZone"}}});
    // Every string becomes 64 KiB of one letter.
    cases.push_back({"HugeStrings", WithEveryString(FullHomeBoot(), std::string(64 * 1024, 'W'))});
    cases.push_back({"MarkupInEveryString", WithEveryString(FullHomeBoot(), kMarkup)});
    cases.push_back({"ScriptUrlInEveryString", WithEveryString(FullHomeBoot(), kScriptUrl)});
    // A language outside the eight, with a dir the page must not take over from the language.
    cases.push_back({"UnknownLanguageAndDirection", {{"lang", "de"}, {"dir", "ltr"}, {"hl", "de"}}});
    return cases;
}

class HostileHomeBoot : public PagesTest, public ::testing::WithParamInterface<HostileBoot> {};

TEST_P(HostileHomeBoot, RendersEscapedAndRunsNothing) {
    ASSERT_TRUE(Load("home.html", GetParam().boot));
    EXPECT_EQ(Errors(), json::array());
    EXPECT_EQ(Eval("typeof window.__pwned"), "undefined");
    // Even with a broken boot, the search box exists and the greeting has text.
    EXPECT_EQ(Eval("document.getElementById('q') !== null && document.getElementById('greeting').textContent.length > 0"), true);
    // No handler attribute anywhere, and no link or picture that is not http(s), data or our own.
    EXPECT_EQ(Eval("Array.from(document.querySelectorAll('*')).filter(function(e){return Array.from(e.attributes).some(function(a){return /^on/i.test(a.name);});}).length"), 0);
    // Allowed are http(s), data images, the mascot folder, the logo and the page's two own
    // scripts. The doubled backslashes in the C++ string become single ones in the script's
    // regular expression.
    EXPECT_EQ(Eval("Array.from(document.querySelectorAll('[href],[src]')).map(function(e){return e.getAttribute('href')||e.getAttribute('src');}).filter(function(u){return !/^(https?:|data:image\\/|zibo\\/|logo-mark\\.png$|common\\.js$|zibo\\.js$)/.test(u);})"), json::array());
    // The direction must follow the language the page settled on, whatever dir the boot claimed.
    EXPECT_EQ(Eval("document.documentElement.dir"), Eval("document.documentElement.lang === 'ar' ? 'rtl' : 'ltr'"));

    // Nothing the page shows leads anywhere when clicked, unless it is a proper web address.
    Eval("(document.querySelectorAll('.tile--off, .support__plain, .ad:not(a), .strip:not(a)').forEach(function(e){e.click();}), 0)");
    // A condition that never holds turns RunUntil into a 300 ms pause that keeps the loop running,
    // so any click handler or navigation has time to act.
    RunUntil([] { return false; }, 300ms);
    EXPECT_EQ(Eval("typeof window.__pwned"), "undefined");
    EXPECT_TRUE(policy::IsInternalUrl(view().Source())) << view().Source();
}

INSTANTIATE_TEST_SUITE_P(Pages, HostileHomeBoot, ::testing::ValuesIn(HostileBoots()),
                         [](const ::testing::TestParamInfo<HostileBoot>& info) { return info.param.name; });

TEST_F(PagesTest, MarkupInTheBootObjectIsShownAsText) {
    ASSERT_TRUE(Load("home.html", WithEveryString(FullHomeBoot(), kMarkup)));
    const std::string markup = kMarkup;
    // kMarkup is 91 characters. A tile name is expected cut to the first 80, an ad title with its
    // limit of 120 keeps all 91, and the strip shows it whole.
    EXPECT_EQ(Eval("document.querySelector('.tile .tile__name').textContent"), markup.substr(0, 80));
    EXPECT_EQ(Eval("document.querySelector('.ad__title').textContent"), markup.substr(0, 120));
    EXPECT_EQ(Eval("document.querySelector('.strip span').textContent"), markup);
    // No URL in this boot is a web address, so nothing becomes a link.
    EXPECT_EQ(Eval("document.querySelectorAll('a.tile, a.ad, a.strip, #support a').length"), 0);
    // The mascot's state is polled, as the mascot test does, rather than read once.
    EXPECT_TRUE(EvalUntil("Home.mascot.state().message", kMarkup));
}

TEST_F(PagesTest, ScriptUrlsAreNeverLinked) {
    json boot = WithEveryString(FullHomeBoot(), kScriptUrl);
    // This site is added after the replacement, so it alone keeps a real web address.
    boot["sites"].push_back({{"name", "Real"}, {"url", "https://real.example/"}, {"image", ""}});
    ASSERT_TRUE(Load("home.html", boot));
    EXPECT_EQ(Eval("Array.from(document.querySelectorAll('a[href]')).map(function(a){return a.getAttribute('href');})"),
              json::array({"https://real.example/"}));
    // The six sites from the boot, whose URLs are now script URLs, become unlinked tiles.
    EXPECT_EQ(Eval("document.querySelectorAll('.tile--off').length"), 6);
}

TEST_F(PagesTest, MascotGreetsSitsSleepsAndWakesOnPointerMovement) {
    json boot = HomeBootFor(Settings("en", "tessel_red"));
    // Two messages, so the first one shown can be told from the second.
    boot["robot"]["messages"] = json::array({"First message", "Second message"});
    ASSERT_TRUE(Load("home.html", boot));
    // Every mascot frame must have loaded at its 256 pixel width before the posture checks mean
    // anything.
    EXPECT_TRUE(EvalUntil("Home.mascot.frames.every(function(i){return i.complete && i.naturalWidth === 256;})", true));
    EXPECT_TRUE(EvalUntil("Home.mascot.state().message", "First message"));
    EXPECT_EQ(Eval("Home.mascot.state().posture"), "stand");

    // update takes a time, so passing now plus the sitting threshold plus one second moves the
    // mascot into sitting without waiting.
    Eval("(Home.mascot.update(performance.now() + Zibo.SIT_AFTER_MS + 1000), 0)");
    EXPECT_EQ(Eval("Home.mascot.state().posture"), "sit");
    EXPECT_EQ(Eval("['sit','sit_blink','sit_listen','sit_wave'].indexOf(Home.mascot.state().frame) >= 0"), true);

    Eval("(Home.mascot.update(performance.now() + Zibo.SLEEP_AFTER_MS + 1000), 0)");
    // Sleeping clears the message and shows the sleep frame.
    EXPECT_EQ(Eval("Home.mascot.state()"), json({{"frame", "sleep"}, {"message", ""}, {"posture", "sleep"}}));
    EXPECT_EQ(Eval("document.querySelector('.zibo__img').getAttribute('src')"), "zibo/sleep.webp");

    // Any pointer movement wakes it, standing and cheering.
    Eval("(document.dispatchEvent(new PointerEvent('pointermove', {clientX: 10, clientY: 10})), 0)");
    EXPECT_EQ(Eval("Home.mascot.state().posture"), "stand");
    EXPECT_EQ(Eval("Home.mascot.state().frame"), "cheer");
}

TEST_F(PagesTest, MascotStaysHiddenWhenTheOperatorTurnsItOff) {
    json settings = Settings("kk", "tessel_light");
    // With show_robot false, the element must be absent entirely and Home.mascot must be null;
    // Kazakh with the light theme rides along as another combination.
    settings["show_robot"] = false;
    ASSERT_TRUE(Load("home.html", HomeBootFor(settings)));
    EXPECT_EQ(Errors(), json::array());
    EXPECT_EQ(Eval("document.querySelector('.zibo') === null && Home.mascot === null"), true);
}

TEST_F(PagesTest, StartPageShowsTheBadgesOfTheSettings) {
    json settings = Settings("en", "tessel_red");
    settings["safe_search"] = false;
    settings["downloads_enabled"] = false;
    settings["speed_limit_kbps"] = 2048;
    settings["video_quality"] = {{"youtube", "1080p"}, {"facebook", "480p"}, {"tiktok", "360p"}};
    // offline true adds the Offline badge, which is expected last in the order below.
    ASSERT_TRUE(Load("home.html", HomeBootFor(settings, true)));
    // The 2048 is expected with English grouping, as 2,048.
    EXPECT_EQ(Eval("Array.from(document.querySelectorAll('#badges .v-badge')).map(function(b){return b.textContent;})"),
              json::array({"Safe search off", "Downloads off", "Video quality: YouTube 1080p · Facebook 480p · TikTok 360p",
                           "Speed limit 2,048 KB/s", "Offline"}));
    // The empty facebook entry is left out, and the WhatsApp number becomes a wa.me link made of
    // its digits alone.
    EXPECT_EQ(Eval("Array.from(document.querySelectorAll('#support a')).map(function(a){return [a.textContent, a.getAttribute('href')];})"),
              json::array({json::array({"WhatsApp", "https://wa.me/201001234567"}), json::array({"Discord", "https://discord.gg/example"})}));
    EXPECT_EQ(Eval("document.querySelector('.strip').textContent"), "Tournament on Friday at 8 pm");
    EXPECT_EQ(Eval("document.querySelector('.ad__title').textContent"), "Energy drinks");
}

// The admin page against a stand-in host made in the page itself: it answers each command
// with the reply the test set for it, and keeps what the page sent.
class AdminPageTest : public PagesTest {
protected:
    // All tests share one view, so the host script is removed here; otherwise later admin.html
    // loads in other tests would still get this test's replies.
    void TearDown() override {
        if (!scriptId_.empty()) view().RemoveScriptToExecuteOnDocumentCreated(scriptId_);
    }

    // Loads the page with these replies by command ("hello", "login", "save", ...).
    bool LoadWithHost(const json& settings, const json& replies) {
        // The script runs at document creation and replaces window.chrome.webview for admin.html
        // only. postMessage records each message in __sent and, if __replies has an entry for its
        // cmd, sends a copy tagged with that request's reqId on a zero timeout, so answers arrive
        // asynchronously. Commands without an entry get no reply. Copying leaves __replies
        // unchanged, so a test can change a reply between calls; __deliver pushes a host message
        // that answers no request.
        const std::string script =
            "(function(){ if (location.pathname !== '/admin.html') return;"
            " var listeners = []; window.__sent = []; window.__replies = " + replies.dump() + ";"
            " window.chrome = { webview: {"
            "  postMessage: function (m) { window.__sent.push(m); var r = window.__replies[m.cmd];"
            "   if (!r) return; var o = JSON.parse(JSON.stringify(r)); o.reqId = m.reqId;"
            "   setTimeout(function () { listeners.forEach(function (l) { l({ data: o }); }); }, 0); },"
            "  addEventListener: function (t, l) { if (t === 'message') listeners.push(l); } } };"
            " window.__deliver = function (o) { listeners.forEach(function (l) { l({ data: o }); }); }; })();";
        std::string id;
        bool added = false;
        // Registration is asynchronous, and the id it returns is needed to remove the script
        // later.
        view().AddScriptToExecuteOnDocumentCreated(script, [&](engine::Result, std::string made) {
            id = std::move(made);
            added = true;
        });
        if (!RunUntil([&] { return added; })) return false;
        // The id is stored only after registration has finished, so TearDown removes nothing when
        // it timed out.
        scriptId_ = id;
        return Load("admin.html", pages::AdminBoot(settings, [](const char*) { return false; }));
    }

    // A successful hello reply: the given settings as config plus a fixed status, including an
    // offered update to 4.1.0 that the update test reads. noPassword is passed through.
    static json Welcome(const json& settings, bool noPassword = false) {
        json config = settings;
        return {{"ok", true},
                {"config", config},
                {"status",
                 {{"version", "4.0.4"}, {"machineId", "0c1d2e3f-0000-4000-8000-123456789abc"},
                  {"settingsFile", "/var/lib/vandrel-browser/settings.json"}, {"cloudConfigured", true},
                  {"offline", true}, {"isDefaultBrowser", false}, {"hasYtDlp", true}, {"hasFfmpeg", false},
                  {"noPassword", noPassword},
                  {"update", {{"version", "4.1.0"}, {"notes", "Faster tabs"}, {"signed", true}, {"skipped", false}}}}}};
    }

    std::string scriptId_;
};

class AdminPageInEveryLanguage : public AdminPageTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(AdminPageInEveryLanguage, EverySectionShowsWithoutScriptErrorsOrUntranslatedTexts) {
    // English uses the light theme, so both themes are drawn.
    const json settings = Settings(GetParam(), GetParam() == "en" ? "tessel_light" : "tessel_red");
    json welcome = Welcome(settings, true);
    // One managed key in each section, and a managed file not in force, so that the marks
    // and the status's notes are shown too.
    json keys = json::object();
    for (const char* key : {"blocked_sites", "max_volume", "download_path", "theme", "kiosk_mode",
                            "admin_password_hash"})
        keys[key] = "10-cafe.json";
    welcome["status"]["managed"] = {{"folder", "/etc/vandrel-browser/managed"},
                                    {"files", {"10-cafe.json"}},
                                    {"keys", keys},
                                    {"problems", {{{"file", "20-x.json"}, {"key", ""}, {"reason", "ignored"}}}}};
    ASSERT_TRUE(LoadWithHost(settings, {{"hello", welcome}}));
    // The panel appears only after the hello reply arrives, so it is waited for.
    ASSERT_TRUE(EvalUntil("document.getElementById('app').hidden", false));
    EXPECT_EQ(Eval("getComputedStyle(document.body).direction"), GetParam() == "ar" ? "rtl" : "ltr");
    EXPECT_EQ(Eval("document.title === Vandrel.t('panel_title')"), true);
    const json sections = Eval("Array.from(document.querySelectorAll('nav button[data-section]')).map(function(b){return b.dataset.section;})");
    // The eight sections in this order; the loop below visits each one.
    ASSERT_EQ(sections, json::array({"status", "filter", "media", "downloads", "look", "session", "security", "update"}));
    for (const json& section : sections) {
        // click() returns undefined; the trailing true gives Eval a value.
        Eval("document.querySelector('nav button[data-section=\"" + section.get<std::string>() + "\"]').click(), true");
        EXPECT_EQ(Eval("document.querySelector('main h2').textContent === Vandrel.t('sec_" + section.get<std::string>() + "')"), true)
            << section;
        EXPECT_EQ(Eval(kUntranslated), json::array()) << section;
        // A control counts as named when it has an aria-label or its own text, or when it sits
        // inside a row, tile or adder.
        EXPECT_EQ(Eval("Array.from(document.querySelectorAll('main input, main select, main button')).filter(function(e){"
                       "return !(e.getAttribute('aria-label') || e.textContent.trim() || e.closest('.row,.tile,.adder'));}).length"),
                  0)
            << section << ": a control without a name";
    }
    EXPECT_EQ(Errors(), json::array());
    EXPECT_EQ(Eval("Vandrel.missingTexts()"), json::array());
}

// Keys the café's managed files set cannot be edited in the panel and say so; the status
// names a managed file that is not in force; a change pushed by the host while the panel
// is open is shown, and the operator's own unsaved edits stay.
TEST_F(AdminPageTest, ManagedKeysAreReadOnlyAndMarkedAndAPushedChangeIsShown) {
    // max_volume starts at 40, so the 70 pushed later is a visible change.
    json settings = Settings("en", "tessel_red");
    settings["max_volume"] = 40;
    json welcome = Welcome(settings);
    welcome["status"]["managed"] = {
        {"folder", "/etc/vandrel-browser/managed"},
        {"files", {"10-cafe.json"}},
        {"keys", {{"max_volume", "10-cafe.json"}, {"blocked_sites", "10-cafe.json"}}},
        {"problems", {{{"file", "20-broken.json"}, {"key", ""}, {"reason", "ignored: not valid JSON"}}}}};
    ASSERT_TRUE(LoadWithHost(settings, {{"hello", welcome}}));
    ASSERT_TRUE(EvalUntil("document.getElementById('app').hidden", false));
    // textContent joins the heading and the problem line without a space, which the expected
    // string keeps.
    EXPECT_EQ(Eval("document.querySelector('main .v-banner .v-banner__text').textContent"),
              "Part of the managed settings is not in force:20-broken.json: ignored: not valid JSON");
    // Two managed keys from one file.
    EXPECT_EQ(Eval("Array.from(document.querySelectorAll('main dd')).some(function(d){"
                   "return d.textContent.indexOf('Settings: 2 · files: 1') >= 0;})"),
              true);

    const std::string volume = "document.querySelector('[data-key=max_volume]')";
    const std::string skip = "document.querySelector('[data-key=yt_skip_button]')";
    Eval("document.querySelector('nav button[data-section=media]').click(), true");
    EXPECT_EQ(Eval(volume + ".querySelector('input').disabled"), true);
    EXPECT_EQ(Eval(volume + ".querySelector('.managed-mark').textContent"), "Set by the café’s managed settings");
    EXPECT_EQ(Eval(volume + ".querySelector('.managed-mark').title"), "10-cafe.json");
    EXPECT_EQ(Eval(skip + ".querySelector('input').disabled"), false);
    // An unmanaged key has no mark at all, not an empty one.
    EXPECT_EQ(Eval(skip + ".querySelector('.managed-mark')"), nullptr);
    Eval("document.querySelector('nav button[data-section=filter]').click(), true");
    EXPECT_EQ(Eval("Array.from(document.querySelectorAll('[data-key=blocked_sites] input, [data-key=blocked_sites] button'))"
                   ".every(function(c){return c.disabled;})"),
              true);
    // Only the managed list is locked; the allowed-sites adder beside it stays editable.
    EXPECT_EQ(Eval("document.querySelector('[data-key=allowed_sites] .adder input').disabled"), false);

    Eval("document.querySelector('nav button[data-section=media]').click(), true");
    // Toggling an unmanaged setting creates an unsaved edit, which the pushed change below must
    // not discard.
    Eval(skip + ".querySelector('input').click(), true");
    EXPECT_EQ(Eval("document.getElementById('save-state').textContent"), "Unsaved changes");
    // The push sets max_volume to 70 and lists no managed keys. The volume must unlock and take
    // the new value, while the edit to the skip setting survives.
    json pushed = {{"type", "settings"}, {"config", settings}, {"status", Welcome(settings)["status"]}};
    pushed["config"]["max_volume"] = 70;
    pushed["status"]["managed"] = {{"folder", "/etc/vandrel-browser/managed"}, {"files", json::array()},
                                   {"keys", json::object()}, {"problems", json::array()}};
    // A pushed message has no reqId; __deliver hands it to the panel as the host would.
    Eval("window.__deliver(" + pushed.dump() + "), true");
    EXPECT_EQ(Eval(volume + ".querySelector('input').disabled"), false);
    EXPECT_EQ(Eval(volume + ".querySelector('input').value"), "70");
    EXPECT_EQ(Eval(skip + ".querySelector('input').checked"), true);
    EXPECT_EQ(Eval("document.getElementById('save-state').textContent"), "Unsaved changes");
    EXPECT_EQ(Errors(), json::array());
}

INSTANTIATE_TEST_SUITE_P(Languages, AdminPageInEveryLanguage, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return info.param; });

TEST_F(AdminPageTest, WrongPasswordAndTheLockoutAreShownAsTheHostAnswers) {
    const json settings = Settings("en", "tessel_red");
    // A hello with ok false shows the sign-in form instead of the panel.
    ASSERT_TRUE(LoadWithHost(settings, {{"hello", {{"ok", false}}}, {"login", {{"ok", false}}}}));
    ASSERT_TRUE(EvalUntil("document.getElementById('signin').hidden", false));
    Eval("document.getElementById('password').value = 'guess', document.getElementById('signin-button').click(), true");
    EXPECT_TRUE(EvalUntil("document.getElementById('gate-msg').textContent", "Wrong password."));
    EXPECT_EQ(Eval("window.__sent.filter(function(m){return m.cmd === 'login';})[0].password"), "guess");
    // Changing __replies.login takes effect on the next sign-in because the host script copies the
    // reply each time.
    Eval("window.__replies.login = {ok: false, locked: 7}, document.getElementById('signin-button').click(), true");
    EXPECT_TRUE(EvalUntil("document.getElementById('gate-msg').textContent", "Too many attempts. Wait 7 s."));
    // While locked, the button is disabled and the panel stays hidden.
    EXPECT_EQ(Eval("document.getElementById('signin-button').disabled"), true);
    EXPECT_EQ(Eval("document.getElementById('app').hidden"), true);
}

// The countdown is written in the language's own digits, as the start page's clock is.
TEST_F(AdminPageTest, TheLockoutCountsDownInArabicDigitsInArabic) {
    ASSERT_TRUE(LoadWithHost(Settings("ar", "tessel_red"), {{"hello", {{"ok", false}, {"locked", 95}}}}));
    // The 95 seconds are expected written with Arabic-Indic digits.
    EXPECT_TRUE(EvalUntil("document.getElementById('gate-msg').textContent", "محاولات كثيرة. انتظر ٩٥ ثانية."));
}

// A lock left before the panel opened (or the browser restarted) shows at once, and input
// in the panel reaches the host as activity, at most every few seconds.
TEST_F(AdminPageTest, ALockFoundAtOpeningIsCountedDownAndInputIsReportedAsActivity) {
    const json settings = Settings("en", "tessel_red");
    // The lock comes in the hello reply, before any sign-in attempt.
    ASSERT_TRUE(LoadWithHost(settings, {{"hello", {{"ok", false}, {"locked", 95}}}}));
    ASSERT_TRUE(EvalUntil("document.getElementById('gate-msg').textContent", "Too many attempts. Wait 95 s."));
    EXPECT_EQ(Eval("document.getElementById('signin-button').disabled"), true);
    EXPECT_EQ(Eval("document.getElementById('signin').hidden"), false);
    auto activities = [&] { return Eval("window.__sent.filter(function(m){return m.cmd === 'activity';}).length"); };
    EXPECT_EQ(activities(), 0);
    // Four input events in one burst must give exactly one activity message.
    Eval("['keydown', 'pointerdown', 'wheel', 'keydown'].forEach(function(k){"
         "document.getElementById('password').dispatchEvent(new Event(k, {bubbles: true}));}), true");
    EXPECT_EQ(activities(), 1);
    EXPECT_EQ(Errors(), json::array());
}

TEST_F(AdminPageTest, SaveSendsOnlyTheChangedKeysAndShowsTheHostsAnswer) {
    json settings = Settings("en", "tessel_red");
    json saved = Welcome(settings);
    saved["restart"] = true;
    saved["rejected"] = json::array();
    // The host's answer adds the shortened entry to blocked_sites.
    saved["config"]["blocked_sites"].push_back("shop.test");
    ASSERT_TRUE(LoadWithHost(settings, {{"hello", Welcome(settings)}, {"save", saved}}));
    ASSERT_TRUE(EvalUntil("document.getElementById('app').hidden", false));
    // With nothing changed yet, Save starts disabled.
    EXPECT_EQ(Eval("document.getElementById('save').disabled"), true);
    Eval("document.querySelector('nav button[data-section=\"filter\"]').click(), true");
    Eval("(function(){var i = document.querySelector('.adder input'); i.value = 'https://www.Shop.test/cart';"
         "i.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'})); return true;})()");
    EXPECT_EQ(Eval("document.getElementById('save-state').textContent"), "Unsaved changes");
    Eval("document.getElementById('save').click(), true");
    ASSERT_TRUE(EvalUntil("document.getElementById('save-state').textContent",
                          "Saved; the browser restarts to apply them."));
    json sent = Eval("window.__sent.filter(function(m){return m.cmd === 'save';})[0].config");
    ASSERT_TRUE(sent.is_object());
    // Only blocked_sites changed, so the sent config has exactly one key.
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent["blocked_sites"].back(), "shop.test");
    // After a successful save nothing is unsaved, so Save is disabled again.
    EXPECT_EQ(Eval("document.getElementById('save').disabled"), true);
}

TEST_F(AdminPageTest, AllowedSitesOnlyIsASwitchBesideTheAllowedListAndIsSavedOnItsOwn) {
    json settings = Settings("en", "tessel_red");
    settings["allowed_sites"] = {"school.test"};
    json saved = Welcome(settings);
    saved["restart"] = false;
    saved["config"]["allowed_sites_only"] = true;
    ASSERT_TRUE(LoadWithHost(settings, {{"hello", Welcome(settings)}, {"save", saved}}));
    ASSERT_TRUE(EvalUntil("document.getElementById('app').hidden", false));
    Eval("document.querySelector('nav button[data-section=\"filter\"]').click(), true");
    // The card is found by its heading's translated allowed_sites text, so the lookup follows the
    // text table.
    const std::string card =
        "Array.from(document.querySelectorAll('main .card')).filter(function(c){"
        "var h = c.querySelector('h3'); return h && h.textContent === Vandrel.t('allowed_sites');})[0]";
    EXPECT_EQ(Eval(card + ".querySelector('.lead').textContent"),
              "These sites and their subdomains open even when a blocked site or keyword matches them. Other sites "
              "open as usual unless “Allowed sites only” is on.");
    const std::string toggle = card + ".querySelector('input[role=switch]')";
    EXPECT_EQ(Eval(toggle + ".getAttribute('aria-label')"), "Allowed sites only");
    EXPECT_EQ(Eval(toggle + ".checked"), false);
    // The switch's row warns that, with the switch on, an empty list opens no site.
    EXPECT_EQ(Eval(toggle + ".closest('.row').querySelector('small').textContent.indexOf('With an empty list, no site "
                            "opens.') >= 0"),
              true);
    Eval(toggle + ".click(), true");
    Eval("document.getElementById('save').click(), true");
    // Waiting for the save message confirms the click reached the host before its config is read.
    ASSERT_TRUE(EvalUntil("window.__sent.filter(function(m){return m.cmd === 'save';}).length", 1));
    // Only the switch is sent; the unchanged allowed list is not.
    EXPECT_EQ(Eval("window.__sent.filter(function(m){return m.cmd === 'save';})[0].config"),
              json({{"allowed_sites_only", true}}));
    EXPECT_EQ(Errors(), json::array());
}

TEST_F(AdminPageTest, ASaveTheHostCouldNotWriteIsShownAsNotSaved) {
    json settings = Settings("en", "tessel_red");
    // The save reply fails with notSaved and returns the unchanged settings.
    ASSERT_TRUE(LoadWithHost(settings, {{"hello", Welcome(settings)},
                                        {"save", {{"ok", false}, {"error", "notSaved"}, {"restart", false}, {"config", settings}}}}));
    ASSERT_TRUE(EvalUntil("document.getElementById('app').hidden", false));
    Eval("document.querySelector('nav button[data-section=\"session\"]').click(), true");
    // The first switch in the session section gives the panel an unsaved change to save.
    Eval("(function(){var t = document.querySelector('main input[role=switch]'); t.click(); return true;})()");
    Eval("document.getElementById('save').click(), true");
    EXPECT_TRUE(EvalUntil("document.getElementById('save-state').textContent",
                          "The settings file could not be written; nothing changed."));
    // Save stays enabled, so the same edit can be sent again.
    EXPECT_EQ(Eval("document.getElementById('save').disabled"), false);
}

TEST_F(AdminPageTest, NumbersOutsideTheHostsRangeAreMarkedAndCannotBeSaved) {
    json settings = Settings("en", "tessel_red");
    ASSERT_TRUE(LoadWithHost(settings, {{"hello", Welcome(settings)}}));
    ASSERT_TRUE(EvalUntil("document.getElementById('app').hidden", false));
    Eval("document.querySelector('nav button[data-section=\"session\"]').click(), true");
    // 721 is one above the 0–720 range the page reports for this first number field; the input
    // event triggers the check.
    Eval("(function(){var i = document.querySelector('main input[type=number]'); i.value = '721';"
         "i.dispatchEvent(new Event('input')); return true;})()");
    EXPECT_EQ(Eval("document.querySelector('main .err').textContent"), "Out of range 0–720.");
    EXPECT_EQ(Eval("document.getElementById('save').disabled"), true);
    // Back in range, Save is enabled again.
    Eval("(function(){var i = document.querySelector('main input[type=number]'); i.value = '15';"
         "i.dispatchEvent(new Event('input')); return true;})()");
    EXPECT_EQ(Eval("document.getElementById('save').disabled"), false);
}

TEST_F(AdminPageTest, UpdateInstallShowsItsStagesAndTheHostsError) {
    json settings = Settings("en", "tessel_red");
    ASSERT_TRUE(LoadWithHost(settings, {{"hello", Welcome(settings)}}));
    ASSERT_TRUE(EvalUntil("document.getElementById('app').hidden", false));
    Eval("document.querySelector('nav button[data-section=\"update\"]').click(), true");
    EXPECT_EQ(Eval("document.querySelector('main h3').textContent"), "Version 4.1.0 is available.");
    EXPECT_EQ(Eval("document.querySelector('main .notes').textContent"), "Faster tabs");
    // The primary button starts the install. There is no reply set for updateInstall, so progress
    // arrives only through __deliver.
    Eval("document.querySelector('main .v-btn--primary').click(), true");
    ASSERT_TRUE(EvalUntil("window.__sent.some(function(m){return m.cmd === 'updateInstall';})", true));
    EXPECT_EQ(Eval("document.querySelector('main .v-btn--primary').disabled"), true);
    Eval("window.__deliver({type: 'update', stage: 'downloading', received: 50, total: 200}), true");
    // 50 of 200 received gives 25% for the bar's width.
    EXPECT_EQ(Eval("document.querySelector('.progress span').style.width"), "25%");
    Eval("window.__deliver({type: 'update', stage: 'verifying', received: 200, total: 200}), true");
    EXPECT_EQ(Eval("document.querySelector('.stages .on').dataset.stage"), "verifying");
    // A reply carrying the install request's reqId ends it. ok false with error signature is shown
    // and re-enables the button.
    Eval("window.__deliver({reqId: window.__sent.filter(function(m){return m.cmd === 'updateInstall';})[0].reqId,"
         " ok: false, error: 'signature'}), true");
    EXPECT_EQ(Eval("document.querySelector('main .err').textContent"), "Update failed: signature");
    EXPECT_EQ(Eval("document.querySelector('main .v-btn--primary').disabled"), false);
    EXPECT_EQ(Errors(), json::array());
}

}  // namespace
