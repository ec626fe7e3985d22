#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// Result codes are signed 32-bit numbers, 0 for success, logged as they are.
using Result = int32_t;
inline constexpr Result kOk = 0;
inline constexpr Result kFail = static_cast<Result>(0x80004005);
inline constexpr Result kNotImplemented = static_cast<Result>(0x80004001);
// The backend cannot offer the operation at all; the caller skips the feature.
inline constexpr Result kNoInterface = static_cast<Result>(0x80004002);
inline constexpr Result kInvalidArgument = static_cast<Result>(0x80070057);
// The view or environment was closed before the operation could run.
inline constexpr Result kAborted = static_cast<Result>(0x80004004);

// HTTP header lines as name and value, in order.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The kind of resource a request loads; the numbers are the engine's own.
enum class ResourceContext : int32_t {
    All = 0,
    Document = 1,
    Stylesheet = 2,
    Image = 3,
    Media = 4,
    Font = 5,
    Script = 6,
    XmlHttpRequest = 7,
    Fetch = 8,
    TextTrack = 9,
    EventSource = 10,
    Websocket = 11,
    Manifest = 12,
    SignedExchange = 13,
    Ping = 14,
    CspViolationReport = 15,
    Other = 16,
};

// How a main-document navigation came about.
enum class NavigationKind : int32_t { Reload = 0, BackOrForward = 1, NewDocument = 2 };

// Which process failed; the numbers are the engine's own and are what the log shows.
enum class ProcessFailedKind : int32_t {
    BrowserProcessExited = 0,
    RenderProcessExited = 1,
    RenderProcessUnresponsive = 2,
    FrameRenderProcessExited = 3,
    UtilityProcessExited = 4,
    SandboxHelperProcessExited = 5,
    GpuProcessExited = 6,
    Unknown = 9,
};

// The permissions a page may ask for; the numbers are the engine's own.
enum class PermissionKind : int32_t {
    Unknown = 0,
    Microphone = 1,
    Camera = 2,
    Geolocation = 3,
    Notifications = 4,
    OtherSensors = 5,
    ClipboardRead = 6,
    MultipleAutomaticDownloads = 7,
    FileReadWrite = 8,
    Autoplay = 9,
    LocalFonts = 10,
    MidiSystemExclusiveMessages = 11,
    WindowManagement = 12,
};

// The answer to a permission request: leave it to the engine, or refuse it.
enum class PermissionState : int32_t { Default = 0, Deny = 2 };

// Key events offered to the host before the page sees them. The system kinds are the
// ones made while Alt is held, or F10.
enum class KeyEventKind : int32_t { KeyDown = 0, KeyUp = 1, SystemKeyDown = 2, SystemKeyUp = 3 };

}  // namespace engine
