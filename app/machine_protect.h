#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Data that only this machine can read back: AES-256-GCM under a key derived with
// HKDF-SHA-256 from the machine id and a random secret kept owner-only in the data folder.
// The machine id alone is readable by everyone, so it alone must not open the data.
namespace app {

inline constexpr const char* kMachineIdPath = "/etc/machine-id";
inline constexpr const char* kMachineKeyFile = "machine.key";
inline constexpr std::size_t kMachineSecretBytes = 32;

// Empty on failure (no machine id, no secret, cipher failure); an empty blob is never valid.
[[nodiscard]] std::string ProtectForMachine(std::string_view bytes);

// Absent for damaged data and for data protected under another machine id or secret.
[[nodiscard]] std::optional<std::string> UnprotectForMachine(std::string_view blob);

// The secret in <dataDir>/machine.key, made on first use: 32 random bytes, mode 0600,
// published whole, so that a creator racing another one reads the winner's. Absent when
// it cannot be made, or when what is there is not exactly a file of 32 bytes (a link is
// never followed, and nothing there is replaced).
[[nodiscard]] std::optional<std::string> MachineSecret(const std::string& dataDir);

// The same under a given machine id and secret; the two above use the id in kMachineIdPath
// and MachineSecret(DataDir()).
[[nodiscard]] std::string ProtectWithKeys(std::string_view bytes, std::string_view machineId,
                                          std::string_view secret);
[[nodiscard]] std::optional<std::string> UnprotectWithKeys(std::string_view blob, std::string_view machineId,
                                                           std::string_view secret);

}  // namespace app
