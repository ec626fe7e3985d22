#pragma once

#include <sstream>
#include <string>

#include "os/geometry.h"

namespace e2e {

// A window's rectangle on the screen from `xdotool getwindowgeometry --shell`.
inline os::Rect ParseShellGeometry(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    int x = -1, y = -1, width = 0, height = 0;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos || equals + 1 == line.size()) continue;
        const std::string name = line.substr(0, equals);
        const int value = std::stoi(line.substr(equals + 1));
        if (name == "X") x = value;
        if (name == "Y") y = value;
        if (name == "WIDTH") width = value;
        if (name == "HEIGHT") height = value;
    }
    return os::Rect{x, y, x + width, y + height};
}

// The first word of a tool's output (a window id), empty when there is none.
inline std::string FirstWord(const std::string& output) {
    std::istringstream words(output);
    std::string word;
    words >> word;
    return word;
}

}  // namespace e2e
