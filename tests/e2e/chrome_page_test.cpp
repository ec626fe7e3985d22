/*
 * Runs chrome.html in a real engine view and checks it from both sides. ChromeHost serves the page
 * from the embedded resources and keeps every JSON command the page posts. The fixture waits for
 * the page's "ready" command before any test starts. Send posts a host message, then runs a script
 * round trip so the message has been handled before the test looks. Tests then read the DOM
 * through Eval and the recorded commands through Count and Last.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "pages/resources.h"
#include "tests/e2e/webkit_fixture.h"

namespace {

using nlohmann::json;

// The chrome view's side of the window: serves the embedded page and records its commands.
class ChromeHost : public engine::ViewDelegate {
public:
    // Serves each request from the chrome view's embedded resources, using the Content-Type stored
    // with the resource. Any URI without a resource gets an empty 404 response.
    void WebResourceRequested(engine::WebResourceRequest& request) override {
        pages::InternalResource resource = pages::FindInternalResource(request.Uri(), pages::ViewKind::Chrome);
        if (resource.found)
            request.Respond(200, "OK", {{"Content-Type", resource.contentType}}, std::move(resource.body));
        else
            request.Respond(404, "Not Found", {}, {});
    }
    void WebMessageReceived(const std::string&, const std::string& text) override {
        // Parsing without exceptions stores text that is not JSON as a discarded value rather than
        // aborting the test.
        commands.push_back(json::parse(text, nullptr, false));
    }
    int Count(const std::string& cmd) const {
        int n = 0;
        // The comparison is a bool, so each command whose "cmd" matches adds exactly 1.
        for (const json& c : commands) n += c.value("cmd", "") == cmd;
        return n;
    }
    json Last(const std::string& cmd) const {
        // Walks from the newest command backwards, so a command the page sent several times yields
        // its latest arguments.
        for (auto it = commands.rbegin(); it != commands.rend(); ++it)
            if (it->value("cmd", "") == cmd) return *it;
        // No matching command gives a JSON null, which the tests compare against or index.
        return nullptr;
    }
    std::vector<json> commands;
};

json Config(const std::string& lang, json theme = json::object()) {
    // Mirrors the window's config message. Only "ar" gets right-to-left; every other language is
    // "ltr". The theme defaults to an empty object, and "update" is null unless a test sets it.
    return {{"type", "config"}, {"lang", lang},        {"dir", lang == "ar" ? "rtl" : "ltr"},
            {"theme", theme},   {"kiosk", false},      {"maximized", true},
            {"showDl", true},   {"dlQuality", "720p"}, {"defaultBanner", false},
            {"offline", false}, {"safe", true},        {"update", nullptr}};
}

// chrome.html in the real engine, fed host messages as the window sends them.
class ChromePageTest : public e2e::WebkitBackendTest {
protected:
    void SetUp() override {
        WebkitBackendTest::SetUp();
        engine::ViewOptions viewOptions;
        viewOptions.webMessages = true;
        // webMessages must be on, or the page's commands would never reach host_.
        view_ = MakeView(viewOptions, &host_);
        ASSERT_NE(view_, nullptr);
        // A 1280×400 view: wide enough for the tab strip and toolbar, and tall enough for the
        // downloads panel to grow the page.
        view_->SetBounds(os::Rect{0, 0, 1280, 400});
        view_->Navigate("https://vandrel.invalid/chrome.html");
        // Until the page says "ready", host messages could arrive before it listens for them.
        ASSERT_TRUE(RunUntil([&] { return host_.Count("ready") > 0; }));
    }

    void Send(const json& message) {
        view_->PostWebMessageAsJson(message.dump());
        // A round trip through the page: its answer comes after the message was handled.
        Eval("1");
    }
    // The value of a script expression in the page, as JSON.
    json Eval(const std::string& expression) {
        // The expression is wrapped in JSON.stringify so any result crosses the engine as text.
        json outer = json::parse(
            WebkitBackendTest::Eval(view_, "JSON.stringify((function(){return " + expression + ";})())"), nullptr,
            false);
        // The engine's answer is itself JSON, so a stringified result comes back as a JSON string
        // and is parsed a second time. A result JSON.stringify cannot encode, such as undefined,
        // is not a string and is returned as it came.
        return outer.is_string() ? json::parse(outer.get<std::string>(), nullptr, false) : outer;
    }

    ChromeHost host_;
    // Owned by the fixture's MakeView; set in SetUp.
    engine::View* view_ = nullptr;
};

// Tab 1 is the start page with an empty title. Tab 2 is active, plays audio and can go back but
// not forward. The tests read these flags back from the strip and toolbar.
const json kTwoTabs = {{"type", "tabs"},
                       {"active", 2},
                       {"tabs",
                        {{{"id", 1}, {"title", ""}, {"url", ""}, {"page", "home"}, {"favicon", ""}, {"loading", false},
                          {"audio", false}, {"canBack", false}, {"canFwd", false}},
                         {{"id", 2}, {"title", "Recipes"}, {"url", "https://food.example/"}, {"page", ""},
                          {"favicon", ""}, {"loading", false}, {"audio", true}, {"canBack", true},
                          {"canFwd", false}}}}};

TEST_F(ChromePageTest, SaysReadyAndReportsTheHeightOfItsTwoRows) {
    ASSERT_TRUE(RunUntil([&] { return host_.Count("height") > 0; }));
    // 84 is the combined height of the strip and the toolbar, and the page reports it without any
    // host message.
    EXPECT_EQ(host_.Last("height")["h"], 84);
}

TEST_F(ChromePageTest, ShowsTheTabsWithTitlesAudioAndTheActiveOneAndTheAddress) {
    Send(Config("en"));
    Send(kTwoTabs);
    // The start page's empty title is shown as "Start page"; tab 2 shows its own title.
    EXPECT_EQ(Eval("[...document.querySelectorAll('.tab .title')].map(e => e.textContent)"),
              (json{"Start page", "Recipes"}));
    EXPECT_EQ(Eval("document.querySelector('.tab.active').dataset.id"), "2");
    // Only tab 2 has "audio" set, so only its speaker is shown.
    EXPECT_EQ(Eval("[...document.querySelectorAll('.tab .audio')].map(e => e.hidden)"), (json{true, false}));
    EXPECT_EQ(Eval("document.getElementById('address').value"), "https://food.example/");
    // The back and forward buttons follow the active tab's canBack and canFwd, not tab 1's.
    EXPECT_EQ(Eval("document.getElementById('back').disabled"), false);
    EXPECT_EQ(Eval("document.getElementById('forward').disabled"), true);
}

TEST_F(ChromePageTest, ABlockPageTabIsNamedByTheBlockPagesHeading) {
    Send(Config("en"));
    json tabs = {{"type", "tabs"}, {"active", 1}, {"tabs", json::array()}};
    int id = 1;
    // Ids count up from 1, so "blocked", "reels" and "other" become tabs 1, 2 and 3.
    for (const char* page : {"blocked", "reels", "other"})
        tabs["tabs"].push_back({{"id", id++}, {"title", ""}, {"url", ""}, {"page", page}, {"favicon", ""},
                                {"loading", false}, {"audio", false}, {"canBack", false}, {"canFwd", false}});
    Send(tabs);
    // Each page kind is titled by its own heading. An unknown kind such as "other" gets the
    // generic not-available heading.
    EXPECT_EQ(Eval("[...document.querySelectorAll('.tab .title')].map(e => e.textContent)"),
              (json{"This site is blocked", "Short videos are blocked", "This page is not available"}));
}

TEST_F(ChromePageTest, ClicksBecomeCommands) {
    Send(Config("en"));
    Send(kTwoTabs);
    Eval("document.querySelector('.tab[data-id=\"1\"]').click()");
    Eval("document.querySelector('.tab[data-id=\"2\"] .close').click()");
    // A middle-button auxclick on a tab closes it the way its close button does.
    Eval("document.querySelector('.tab[data-id=\"1\"]').dispatchEvent(new MouseEvent('auxclick', {button: 1, bubbles: true}))");
    Eval("document.getElementById('newTab').click()");
    Eval("document.getElementById('back').click()");
    Eval("document.getElementById('reload').click()");
    Eval("document.getElementById('videoDl').click()");
    // Waits for the command of the last click before checking the commands the earlier clicks
    // sent.
    ASSERT_TRUE(RunUntil([&] { return host_.Count("downloadVideo") == 1; }));
    // Clicking tab 1 activates it, so the last activate names id 1.
    EXPECT_EQ(host_.Last("activate"), (json{{"cmd", "activate"}, {"id", 1}}));
    std::vector<json> closes;
    for (const json& c : host_.commands)
        if (c.value("cmd", "") == "closeTab") closes.push_back(c["id"]);
    // The close button on tab 2 comes first, then the middle click on tab 1.
    EXPECT_EQ(closes, (std::vector<json>{2, 1}));
    EXPECT_EQ(host_.Count("newTab"), 1);
    EXPECT_EQ(host_.Count("back"), 1);
    EXPECT_EQ(host_.Count("reload"), 1);
}

TEST_F(ChromePageTest, TheAddressFieldTakesFocusSendsWhatWasTypedAndEscapeRestores) {
    Send(Config("en"));
    Send(kTwoTabs);
    Send({{"type", "focusUrl"}});
    EXPECT_EQ(Eval("document.activeElement.id"), "address");
    EXPECT_EQ(Eval("(() => { const a = document.getElementById('address'); return [a.selectionStart, a.selectionEnd]; })()"),
              (json{0, 21}));
    Eval("(() => { const a = document.getElementById('address'); a.value = 'cats and dogs';"
         " a.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); })()");
    EXPECT_EQ(Eval("document.getElementById('address').value"), "https://food.example/");
    Eval("(() => { const a = document.getElementById('address'); a.focus(); a.value = 'cats and dogs';"
         " a.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true})); })()");
    ASSERT_TRUE(RunUntil([&] { return host_.Count("navigate") == 1; }));
    // Enter sends the raw typed text. It is not turned into a URL here, so search words pass
    // through unchanged.
    EXPECT_EQ(host_.Last("navigate")["text"], "cats and dogs");
}

// Ctrl+L's request to select the field may arrive after the customer began typing.
TEST_F(ChromePageTest, AFocusRequestArrivingWhileTheCustomerTypesKeepsWhatWasTyped) {
    Send(Config("en"));
    Send(kTwoTabs);
    Send({{"type", "focusUrl"}});
    Eval("(() => { const a = document.getElementById('address'); a.value = 'http://www.exa';"
         " a.setSelectionRange(14, 14); a.dispatchEvent(new InputEvent('input', {bubbles: true})); })()");
    Send({{"type", "focusUrl"}});
    EXPECT_EQ(Eval("document.activeElement.id"), "address");
    // The second focusUrl leaves the typed text and caret untouched instead of selecting
    // everything.
    EXPECT_EQ(Eval("(() => { const a = document.getElementById('address'); return [a.value, a.selectionStart, a.selectionEnd]; })()"),
              (json{"http://www.exa", 14, 14}));
    // Left and entered again, the field is selected whole as ever.
    Eval("document.getElementById('address').blur()");
    Send({{"type", "focusUrl"}});
    // An end of 21 shows that the field holds the 21-character address again, not the 14 typed
    // characters. Leaving the field gives up the typed text, and the next focus request selects it
    // all.
    EXPECT_EQ(Eval("(() => { const a = document.getElementById('address'); return [a.selectionStart, a.selectionEnd]; })()"),
              (json{0, 21}));
}

TEST_F(ChromePageTest, DownloadsShowABadgeAPanelThatGrowsThePageAndTheirButtons) {
    Send(Config("en"));
    // Two items: id 7 is in progress and id 6 is done. The badge checked next shows "1", only one
    // of the two.
    Send({{"type", "downloads"},
          {"items",
           {{{"id", 7}, {"kind", "file"}, {"name", "report.pdf"}, {"state", "progress"}, {"received", 1048576},
             {"total", 4194304}, {"percent", 25.0}, {"speed", "1.2 MB/s"}, {"eta", "3 s"}, {"error", ""}},
            {{"id", 6}, {"kind", "video"}, {"name", "clip.mp4"}, {"state", "done"}, {"received", 10},
             {"total", 10}, {"percent", 100.0}, {"speed", ""}, {"eta", ""}, {"error", ""}}}}});
    EXPECT_EQ(Eval("document.getElementById('dlBadge').textContent"), "1");
    EXPECT_EQ(Eval("document.getElementById('dlBadge').hidden"), false);
    Send({{"type", "toggleDownloads"}});
    // Opening the panel makes the page report a height above the 84 of its two rows.
    ASSERT_TRUE(RunUntil([&] { return host_.Last("height")["h"].get<int>() > 84; }));
    EXPECT_EQ(Eval("[...document.querySelectorAll('#dlList .name')].map(e => e.textContent)"),
              (json{"report.pdf", "clip.mp4"}));
    // 1048576 bytes show as "1.0 MB" and 4194304 as "4.0 MB", followed by the host's speed and ETA
    // strings.
    EXPECT_EQ(Eval("document.querySelector('#dlList .meta').textContent"), "1.0 MB / 4.0 MB · 1.2 MB/s · 3 s left");
    Eval("document.querySelector('#dlList .item .actions button').click()");
    // The first button of the in-progress item sends cancel for id 7. The second button of the
    // done item sends folder for id 6.
    Eval("document.querySelectorAll('#dlList .item')[1].querySelectorAll('.actions button')[1].click()");
    Eval("document.getElementById('dlClear').click()");
    ASSERT_TRUE(RunUntil([&] { return host_.Count("dl") == 3; }));
    std::vector<json> dl;
    for (const json& c : host_.commands)
        if (c.value("cmd", "") == "dl") dl.push_back(c);
    EXPECT_EQ(dl[0], (json{{"cmd", "dl"}, {"action", "cancel"}, {"id", 7}}));
    EXPECT_EQ(dl[1], (json{{"cmd", "dl"}, {"action", "folder"}, {"id", 6}}));
    // Clear carries no id, since it applies to the whole list.
    EXPECT_EQ(dl[2], (json{{"cmd", "dl"}, {"action", "clear"}}));
    Send({{"type", "toggleDownloads"}});
    // Closing the panel brings the reported height back to exactly 84.
    ASSERT_TRUE(RunUntil([&] { return host_.Last("height")["h"] == 84; }));
}

TEST_F(ChromePageTest, EveryLanguageHasEveryTextAndArabicRunsRightToLeft) {
    // The page's own check that every language defines every text key.
    EXPECT_EQ(Eval("Vandrel.missingTexts()"), json::array());
    json english;
    for (const char* lang : {"en", "ar", "ru", "es", "fr", "kk", "uz", "tr"}) {
        Send(Config(lang));
        Send(kTwoTabs);
        json texts = Eval("[...document.querySelectorAll('[data-text]')].map(e => e.textContent)"
                          ".concat([...document.querySelectorAll('[data-tip]')].map(e => e.title))"
                          ".concat([document.getElementById('address').placeholder])");
        // Checks every text node, every tooltip and the address placeholder. Each must be
        // non-empty in every language, and each language's set must differ from English.
        for (const json& text : texts) EXPECT_FALSE(text.get<std::string>().empty()) << lang;
        if (std::string(lang) == "en")
            english = texts;
        else
            EXPECT_NE(texts, english) << lang;
        EXPECT_EQ(Eval("document.documentElement.lang"), lang);
        const bool rtl = std::string(lang) == "ar";
        // Only "ar" switches the document to rtl, matching the dir that Config derives.
        EXPECT_EQ(Eval("document.documentElement.dir"), rtl ? "rtl" : "ltr");
        // Mirrored: in Arabic the first tab sits at the right and the window buttons at the left.
        EXPECT_EQ(Eval("document.querySelector('.tab').getBoundingClientRect().left >"
                       " document.getElementById('winClose').getBoundingClientRect().left"),
                  rtl)
            << lang;
    }
}

// French is used so the check covers a translation other than English.
TEST_F(ChromePageTest, EveryToastKeyHasItsTextAndUnknownKeysShowNothing) {
    Send(Config("fr"));
    for (const char* key : {"restarting", "video_blocked", "open_video_first", "video_downloads_disabled",
                            "downloads_disabled", "tools_ready", "tools_failed"}) {
        Send({{"type", "toast"}, {"key", key}, {"args", json::object()}});
        EXPECT_EQ(Eval("document.getElementById('toast').hidden"), false) << key;
        std::string text = Eval("document.getElementById('toast').textContent");
        // A real sentence is longer than 10 characters. Not finding the key in the text shows the
        // page did not fall back to printing the key.
        EXPECT_GT(text.size(), 10u) << key;
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    }
    // Hiding the toast first lets the last check tell whether either of the next two messages
    // showed it.
    Eval("document.getElementById('toast').hidden = true");
    // "constructor" is a property every JavaScript object inherits, so it must not count as a
    // known toast key. A key that is not a string (5) must also be ignored.
    Send({{"type", "toast"}, {"key", "constructor"}, {"args", json::object()}});
    Send({{"type", "toast"}, {"key", 5}});
    EXPECT_EQ(Eval("document.getElementById('toast').hidden"), true);
}

TEST_F(ChromePageTest, FollowsEveryThemeColourAndIgnoresValuesThatAreNotColours) {
    // Every colour key of a theme, given as hex values. The id is skipped below because it is not
    // a colour.
    const json light = {{"id", "tessel_light"}, {"bg", "#F5F6F8"}, {"surface", "#FFFFFF"}, {"card", "#FFFFFF"},
                        {"accent", "#E11D2E"}, {"accent2", "#FF5A5F"}, {"text", "#16181D"}, {"border", "#D9DCE3"},
                        {"tab_bg", "#E4E7EC"}, {"titlebar_bg", "#DADDE3"}, {"toolbar_bg", "#FFFFFF"},
                        {"tab_active_bg", "#FFFFFF"}};
    Send(Config("en", light));
    for (const auto& [key, value] : light.items()) {
        if (key == "id") continue;
        std::string property = key;
        // Theme keys become CSS custom properties with underscores turned into hyphens, e.g.
        // "titlebar_bg" → "--titlebar-bg".
        std::replace(property.begin(), property.end(), '_', '-');
        EXPECT_EQ(Eval("getComputedStyle(document.documentElement).getPropertyValue('--" + property + "').trim()"),
                  value)
            << key;
    }
    // The strip draws with titlebar_bg: #DADDE3 computes as rgb(218, 221, 227). The toolbar takes
    // toolbar_bg, #FFFFFF.
    EXPECT_EQ(Eval("getComputedStyle(document.getElementById('strip')).backgroundColor"), "rgb(218, 221, 227)");
    EXPECT_EQ(Eval("getComputedStyle(document.getElementById('toolbar')).backgroundColor"), "rgb(255, 255, 255)");
    // A string carrying extra CSS declarations, and a number, are both values the page must not
    // apply.
    Send(Config("en", {{"titlebar_bg", "red;background:url(https://evil.example/)"}, {"toolbar_bg", 12}}));
    // The strip ends up neither the injected red nor the previous light theme's rgb(218, 221,
    // 227). The bad value was dropped and the earlier theme did not linger.
    EXPECT_EQ(Eval("getComputedStyle(document.getElementById('strip')).backgroundColor"), "rgb(6, 7, 9)");
}

TEST_F(ChromePageTest, BannersAnswerWithTheirCommands) {
    json config = Config("en");
    config["defaultBanner"] = true;
    // A non-null "update" object shows the update banner with that version number in its text.
    config["update"] = {{"version", "4.1"}};
    Send(config);
    EXPECT_EQ(Eval("document.getElementById('updateBanner').hidden"), false);
    EXPECT_NE(Eval("document.getElementById('updateText').textContent").get<std::string>().find("4.1"),
              std::string::npos);
    EXPECT_EQ(Eval("document.getElementById('defaultBanner').hidden"), false);
    Eval("document.getElementById('updateLater').click()");
    Eval("document.getElementById('dismissDefault').click()");
    Eval("document.getElementById('setDefault').click()");
    // needTools reveals the install button, whose command asks for ffmpeg.
    Send({{"type", "needTools"}});
    Eval("document.getElementById('installTools').click()");
    ASSERT_TRUE(RunUntil([&] { return host_.Count("installTools") == 1; }));
    EXPECT_EQ(host_.Count("updateLater"), 1);
    EXPECT_EQ(host_.Count("dismissDefault"), 1);
    EXPECT_EQ(host_.Count("setDefault"), 1);
    EXPECT_EQ(host_.Last("installTools")["ffmpeg"], true);
}

TEST_F(ChromePageTest, HostileTextsStayTextAndFloodsAreBounded) {
    Send(Config("en"));
    json tabs = {{"type", "tabs"}, {"active", 1}, {"tabs", json::array()}};
    // Markup in the title and javascript: URLs in the url and favicon fields must reach the DOM
    // only as text.
    tabs["tabs"].push_back({{"id", 1}, {"title", "<img src=x onerror=\"window.pwned=1\">"}, {"url", "javascript:alert(1)"},
                            {"page", ""}, {"favicon", "javascript:alert(2)"}, {"loading", false}, {"audio", false},
                            {"canBack", false}, {"canFwd", false}});
    // Together with tab 1 and the tab with an invalid id, 5001 entries are sent; the strip shows
    // only 500 of them.
    for (int i = 2; i <= 5000; ++i)
        tabs["tabs"].push_back({{"id", i}, {"title", "t"}, {"url", ""}, {"page", ""}, {"favicon", ""}});
    tabs["tabs"].push_back({{"id", "x"}, {"title", "bad id"}});
    Send(tabs);
    // The cap bounds the DOM whatever the message length.
    EXPECT_EQ(Eval("document.querySelectorAll('.tab').length"), 500);
    // Neither the title markup nor the javascript: favicon turns into an img element inside a tab.
    EXPECT_EQ(Eval("document.querySelectorAll('.tab img').length"), 0);
    EXPECT_EQ(Eval("document.querySelector('.tab .title').textContent"), "<img src=x onerror=\"window.pwned=1\">");
    // The onerror handler in the title never ran.
    EXPECT_EQ(Eval("window.pwned === undefined"), true);
    // A tabs list that is not an array empties the strip. The malformed downloads message, a
    // message whose type is a number, and a bare array must not break the page.
    Send({{"type", "tabs"}, {"tabs", "nonsense"}, {"active", "1"}});
    Send({{"type", "downloads"}, {"items", {nullptr, 5, "x", {{"id", "y"}, {"name", 7}, {"state", "progress"}}}}});
    Send({{"type", 12}});
    Send(json::array());
    EXPECT_EQ(Eval("document.querySelectorAll('.tab').length"), 0);
    EXPECT_EQ(Eval("document.getElementById('dlBadge').textContent"), "1");
}

}  // namespace
