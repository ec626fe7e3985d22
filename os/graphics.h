#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace os {

// Whether the machine has a device a GL driver can draw with: a DRM node or NVIDIA's own.
// Without one, GL is only a software rasteriser.
bool HasGraphicsDevice(const std::filesystem::path& devices = "/dev");

struct EnvironmentSetting {
    std::string name;
    std::string value;
};

// The setting that keeps GTK from starting GL, or none when GL stays: a graphics device is
// there, or a renderer was chosen in GSK_RENDERER. `newGtk` is GTK 4.16 or later, which reads
// GDK_DISABLE; older ones read GDK_DEBUG. `current` is that variable's value, kept.
std::optional<EnvironmentSetting> GtkGlOff(bool hasDevice, bool newGtk, const char* renderer, const char* current);

}  // namespace os
