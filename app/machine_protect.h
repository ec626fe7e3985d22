#pragma once

#include <optional>
#include <string>
#include <string_view>

// Data that only this machine can read back: AES-256-GCM under a key derived with
// HKDF-SHA-256 from the machine id. Any account on the machine can unprotect it.
namespace app {

inline constexpr const char* kMachineIdPath = "/etc/machine-id";

// Empty on failure (no machine id, cipher failure); an empty blob is never valid.
[[nodiscard]] std::string ProtectForMachine(std::string_view bytes);

// Absent for damaged data and for data protected under another machine id.
[[nodiscard]] std::optional<std::string> UnprotectForMachine(std::string_view blob);

// The same under a given machine id; the two above use the id in kMachineIdPath.
[[nodiscard]] std::string ProtectWithMachineId(std::string_view bytes, std::string_view machineId);
[[nodiscard]] std::optional<std::string> UnprotectWithMachineId(std::string_view blob, std::string_view machineId);

}  // namespace app
