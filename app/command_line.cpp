/*
 * Turns the process arguments into startup options and a line of re-quoted arguments to forward,
 * and splits such a line back into arguments. ParseCommandLine quotes each forwarded argument with
 * AppendQuoted, and SplitCommandLine undoes that quoting, so an argument passes through unchanged.
 */
#include "app/command_line.h"

namespace app {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Quotes one argument so that SplitCommandLine gives it back unchanged: a quote gets a
// backslash, and backslashes are doubled where a quote follows them (the closing quote
// included), since only there do they escape.
void AppendQuoted(std::string& line, std::string_view argument) {
    line += '"';
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            line.append(2 * backslashes + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, '\\');
    line += "\" ";
}

}  // namespace

bool IsWebUrlArgument(std::string_view argument) {
    return StartsWithNoCase(argument, "http://") || StartsWithNoCase(argument, "https://");
}

StartupOptions ParseCommandLine(const std::vector<std::string>& args) {
    StartupOptions options;
    for (const std::string& argument : args) {
        if (argument == kSwitchPanel) {
            options.openPanel = true;
        } else if (argument == kSwitchRestart) {
            options.restart = true;
        } else if (argument == kSwitchEndSession) {
            options.endSession = true;
        } else if (argument == kSwitchHangUiForTests) {
            options.hangUiForTests = true;
            // The two test switches skip forwarding, and so does the restart switch at the end of
            // the loop; every other argument, unknown ones included, is forwarded.
            continue;
        } else if (argument == kSwitchOutOfOrder) {
            options.outOfOrder = true;
            continue;
        } else if (IsWebUrlArgument(argument)) {
            options.urls.push_back(argument);
        }
        if (argument != kSwitchRestart) AppendQuoted(options.forwardLine, argument);
    }
    return options;
}

std::vector<std::string> SplitCommandLine(std::string_view text) {
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = text.size();

    std::string program;
    // The program name is taken without escape rules: a leading quote runs to the next quote, or
    // to the end if none follows.
    if (i < n && text[i] == '"') {
        ++i;
        while (i < n && text[i] != '"') program += text[i++];
        if (i < n) ++i;
    } else {
        while (i < n && !IsBlank(text[i])) program += text[i++];
    }
    out.push_back(std::move(program));
    while (i < n && IsBlank(text[i])) ++i;

    while (i < n) {
        std::string argument;
        int quotes = 0;       // 1 inside quotes; runs of quotes are counted modulo three
        size_t backslashes = 0;
        // A blank ends the argument only outside quotes.
        while (i < n && !(IsBlank(text[i]) && quotes == 0)) {
            char c = text[i];
            if (c == '\\') {
                argument += c;
                ++backslashes;
                ++i;
            } else if (c == '"') {
                // A run of n backslashes before a quote keeps n/2; an odd run turns its last
                // backslash into a literal quote, so three backslashes and a quote give one
                // backslash and a quote.
                argument.resize(argument.size() - backslashes / 2);
                if (backslashes % 2 == 0) {
                    ++quotes;
                } else {
                    argument.back() = '"';
                }
                backslashes = 0;
                ++i;
                // Within a run of quotes every third adds a literal quote and resets the count:
                // a"""b gives a"b, ending outside quotes.
                while (i < n && text[i] == '"') {
                    if (++quotes == 3) {
                        argument += '"';
                        quotes = 0;
                    }
                    ++i;
                }
                if (quotes == 2) quotes = 0;
            } else {
                argument += c;
                backslashes = 0;
                ++i;
            }
        }
        out.push_back(std::move(argument));
        while (i < n && IsBlank(text[i])) ++i;
    }
    return out;
}

}  // namespace app
