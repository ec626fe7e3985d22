#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr const char* kSwitchPanel = "--panel";
inline constexpr const char* kSwitchRestart = "--restart";
inline constexpr const char* kSwitchEndSession = "--end-session";
// For tests of the kiosk session's watchdog only: once the window is up, the UI thread
// stops for good. Honoured only by the process that becomes the browser, never forwarded.
inline constexpr const char* kSwitchHangUiForTests = "--hang-ui-for-tests";
// The kiosk session's plain screen while the browser keeps failing; no browser starts.
inline constexpr const char* kSwitchOutOfOrder = "--out-of-order";

struct StartupOptions {
    bool openPanel = false;
    bool restart = false;
    bool endSession = false;
    bool hangUiForTests = false;
    bool outOfOrder = false;
    std::vector<std::string> urls;  // http(s) arguments in order, as typed, duplicates kept
    // Sent to a running instance; SplitCommandLine gives the arguments back. Every argument
    // but --restart and the two switches above, which only the starting process acts on.
    std::string forwardLine;
};

// The arguments after the program name, as the system split them.
StartupOptions ParseCommandLine(const std::vector<std::string>& args);

// True when the argument starts with "http://" or "https://" in any letter case.
bool IsWebUrlArgument(std::string_view argument);

// Splits a command line by the rules of Windows' CommandLineToArgvW, which the forward
// format was made for: the first token is a program name (up to the next blank, or
// inside quotes with no escapes); then blanks separate arguments, 2n backslashes before
// a quote give n and the quote toggles quoting, 2n+1 give n and a literal quote,
// backslashes elsewhere are literal, and runs of quotes count in threes.
std::vector<std::string> SplitCommandLine(std::string_view text);

}  // namespace app
