/*
 * Pure decisions of the chrome protocol, with no window state: which keys kiosk mode keeps, the
 * shortcut table, the config message, typed readers of command fields and the plan of a forwarded
 * command line. Callers pass every input, so equal inputs give equal results.
 */
#include "browser/chrome_protocol.h"

#include "app/command_line.h"
#include "settings/read.h"

namespace browser {

bool KioskSwallowsKey(engine::VirtualKey k, engine::KeyModifiers m) {
    switch (k) {
        // Plain Escape passes on; only Alt+Escape and Ctrl+Escape are kept. The Windows and
        // context-menu keys are kept whatever the modifiers.
        case engine::kVkEscape: return m.alt || m.ctrl;
        case engine::kVkTab: return m.alt;
        case engine::kVkF4: return m.alt;
        case engine::kVkLeftWin:
        case engine::kVkRightWin:
        case engine::kVkApps: return true;
        default: return false;
    }
}

KeyAction DecideAccelerator(engine::VirtualKey k, engine::KeyModifiers m, const KeyContext& c) {
    using engine::KeyOfLetter;
    constexpr auto Letter = KeyOfLetter;
    // The swallow rows come before the action rows, so Ctrl+Shift+J is swallowed and only Ctrl+J
    // without Shift reaches ToggleDownloads. Ctrl+S is kept only with downloads off; otherwise it
    // reaches no row and goes to the engine.
    if (k == engine::kVkF12) return KeyAction::Swallow;
    if (m.ctrl && !m.shift && (k == Letter('O') || k == Letter('U'))) return KeyAction::Swallow;
    if (m.ctrl && !m.shift && k == Letter('S') && !c.downloadsEnabled) return KeyAction::Swallow;
    if (m.ctrl && m.shift &&
        (k == engine::kVkDelete || k == Letter('C') || k == Letter('I') || k == Letter('J') || k == Letter('K') ||
         k == Letter('N')))
        return KeyAction::Swallow;
    if (c.kiosk && KioskSwallowsKey(k, m)) return KeyAction::Swallow;
    if (m.ctrl && m.shift && k == Letter('A')) return KeyAction::OpenAdmin;
    if (m.ctrl && !m.shift && (k == Letter('T') || k == Letter('N'))) return KeyAction::NewTab;
    // Without an active tab the key is still swallowed, so the engine does not act on it.
    if (m.ctrl && (k == Letter('W') || k == engine::kVkF4)) return c.hasTab ? KeyAction::CloseTab : KeyAction::Swallow;
    // With no tabs Ctrl+Tab matches nothing and, having no Alt, ends as NotHandled.
    if (m.ctrl && k == engine::kVkTab && c.anyTabs) return m.shift ? KeyAction::PreviousTab : KeyAction::NextTab;
    if ((m.ctrl && k == Letter('L')) || k == engine::kVkF6 || (m.alt && k == Letter('D'))) return KeyAction::FocusUrl;
    if (m.ctrl && k == Letter('J')) return KeyAction::ToggleDownloads;
    if ((k == engine::kVkF5 || (m.ctrl && k == Letter('R'))) && c.hasView) return KeyAction::Reload;
    // Every row below needs Alt, so Left, Right and Home without Alt stay with the page.
    if (!m.alt) return KeyAction::NotHandled;
    if (k == engine::kVkLeft && c.hasView) return KeyAction::Back;
    if (k == engine::kVkRight && c.hasView) return KeyAction::Forward;
    if (k == engine::kVkHome && c.hasTab) return KeyAction::Home;
    return KeyAction::NotHandled;
}

nlohmann::json ConfigMessage(const nlohmann::json& s, const ConfigInputs& in) {
    const nlohmann::json& theme = settings::Section(s, settings::kTheme);
    // The download button shows only when all four hold, e.g. it is hidden with video playback
    // blocked even if downloads are on.
    const bool showDl = settings::Read(s, settings::kShowDownloadButton) &&
                        settings::Read(s, settings::kDownloadsEnabled) &&
                        settings::Read(s, settings::kVideoDownloadEnabled) &&
                        !settings::Read(s, settings::kBlockVideoPlayback);
    const bool defaultBanner =
        !in.kiosk && !settings::Read(s, settings::kDefaultBrowserDismissed) && !in.isDefaultBrowser;
    // Null when there is no update or its banner was dismissed; "dir" is right-to-left only for
    // "ar".
    nlohmann::json update = nullptr;
    if (in.pendingUpdate && !in.updateBannerDismissed) update = {{"version", in.pendingUpdate->version}};
    return {{"type", "config"},
            {"lang", in.lang},
            {"dir", in.lang == "ar" ? "rtl" : "ltr"},
            {"theme", theme},
            {"kiosk", in.kiosk},
            {"maximized", in.maximized},
            {"showDl", showDl},
            {"dlQuality", settings::Read(s, settings::kDownloadVideoQuality)},
            {"defaultBanner", defaultBanner},
            {"offline", false},
            {"safe", settings::Read(s, settings::kSafeSearch)},
            {"update", update}};
}

// Fractional numbers also pass the is_number test.
int32_t IntField(const nlohmann::json& command, const char* key, int32_t fallback) {
    auto it = command.find(key);
    if (it == command.end() || !it->is_number()) return fallback;
    return settings::ToInt32(*it);
}

std::string StringField(const nlohmann::json& command, const char* key) {
    auto it = command.find(key);
    return it != command.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool BoolField(const nlohmann::json& command, const char* key, bool fallback) {
    auto it = command.find(key);
    return it != command.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

ForwardedPlan PlanForwardedLine(const std::string& forwardLine) {
    ForwardedPlan plan;
    // The placeholder word fills args[0], which the loop skips, so the forwarded line's first word
    // is read as an argument.
    std::vector<std::string> args = app::SplitCommandLine("x " + forwardLine);
    bool handled = false;
    size_t tabs = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& argument = args[i];
        if (argument == app::kSwitchPanel) {
            plan.steps.push_back({ForwardedStep::Kind::OpenAdmin, ""});
            handled = true;
        } else if (argument == app::kSwitchEndSession) {
            plan.steps.push_back({ForwardedStep::Kind::EndSession, ""});
            plan.bringForward = false;
            return plan;
        } else if (app::IsWebUrlArgument(argument)) {
            handled = true;
            // With 60 addresses, 50 become OpenTab steps and dropped is 10; the line still counts
            // as handled.
            if (tabs == kMaxForwardedTabs) {
                ++plan.dropped;
                continue;
            }
            ++tabs;
            plan.steps.push_back({ForwardedStep::Kind::OpenTab, argument});
        }
    }
    // A line with neither the panel switch nor a web address, e.g. an empty line, opens one tab on
    // the start page.
    if (!handled) plan.steps.push_back({ForwardedStep::Kind::OpenTab, ""});
    return plan;
}

}  // namespace browser
