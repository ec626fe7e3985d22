#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/events.h"
#include "engine/virtual_keys.h"
#include "update/updater.h"

// The chrome page's protocol, as pure decisions: the config message, the keyboard
// shortcuts every view shares, and a command line forwarded by a second start.
namespace browser {

enum class KeyAction {
    NotHandled,  // the engine has the key
    Swallow,     // handled, and nothing happens
    OpenAdmin,
    NewTab,
    CloseTab,
    NextTab,
    PreviousTab,
    FocusUrl,
    ToggleDownloads,
    Reload,
    Back,
    Forward,
    Home,
};

struct KeyContext {
    bool downloadsEnabled = true;
    bool kiosk = false;
    bool hasTab = false;   // an active tab
    bool hasView = false;  // the active tab's engine view exists
    bool anyTabs = false;
};

// The keys kiosk mode keeps from the desktop and the page: window switching (Alt+Tab,
// Alt+Escape), closing (Alt+F4), the start menu (Ctrl+Escape, the Windows keys) and the
// context-menu key.
bool KioskSwallowsKey(engine::VirtualKey key, engine::KeyModifiers mods);

// The shortcut table, rows tried in order; the first that matches decides.
KeyAction DecideAccelerator(engine::VirtualKey key, engine::KeyModifiers mods, const KeyContext& context);

struct ConfigInputs {
    std::string lang;
    bool kiosk = false;
    bool maximized = false;
    bool isDefaultBrowser = false;
    std::optional<updater::Info> pendingUpdate;
    bool updateBannerDismissed = false;
};
// {"type":"config", ...} from the window's settings copy and state.
nlohmann::json ConfigMessage(const nlohmann::json& settings, const ConfigInputs& inputs);

// A whole number field of a page command: the default when absent or not a number; held at
// the 32-bit range's ends.
int32_t IntField(const nlohmann::json& command, const char* key, int32_t fallback);
std::string StringField(const nlohmann::json& command, const char* key);
bool BoolField(const nlohmann::json& command, const char* key, bool fallback);

// What a forwarded command line asks for, in order.
struct ForwardedStep {
    enum class Kind { OpenAdmin, OpenTab, EndSession } kind;
    std::string url;  // OpenTab: empty means the start page
    bool operator==(const ForwardedStep&) const = default;
};
struct ForwardedPlan {
    std::vector<ForwardedStep> steps;
    // False only when the session ends: the window is not brought forward.
    bool bringForward = true;
    // Web addresses beyond the limit of one hand-off, left unopened.
    size_t dropped = 0;
};
// One forwarded line opens at most this many tabs; a line of thousands would otherwise
// make thousands of engine views.
inline constexpr size_t kMaxForwardedTabs = 50;
ForwardedPlan PlanForwardedLine(const std::string& forwardLine);

}  // namespace browser
