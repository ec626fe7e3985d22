#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace registration {

inline constexpr const char* kDesktopEntryName = "vandrel-browser.desktop";

// Where registration reads and writes, and how it finds the desktop's tools. The process
// uses ForThisUser; tests point every member into a temporary folder.
struct Places {
    std::string applicationsDir;  // $XDG_DATA_HOME/applications
    std::string mimeappsList;     // $XDG_CONFIG_HOME/mimeapps.list
    std::string exePath;          // app::ExePath()
    std::string searchPath;       // $PATH: where update-desktop-database and xdg-settings are looked for
    std::chrono::milliseconds toolLimit{10000};

    static Places ForThisUser();
};

// The Exec value for a program path: quoted and escaped so that the desktop reads back
// exactly that path, followed by " %u".
std::string ExecLine(std::string_view exePath);

// The whole desktop entry for a program path.
std::string DesktopEntry(std::string_view exePath);

// Writes the desktop entry when its Exec line differs from ours (a moved program
// re-registers), then tells the desktop database. True when it wrote.
bool RegisterBrowser(const Places& places = Places::ForThisUser());

// True only when the user's https handler in [Default Applications] names our entry first,
// exactly.
bool IsDefaultBrowser(const Places& places = Places::ForThisUser());

// Registers, then asks the desktop to make us the default web browser. True when the
// desktop's tool ran and succeeded within the limit.
bool OpenDefaultAppsSettings(const Places& places = Places::ForThisUser());

}  // namespace registration
