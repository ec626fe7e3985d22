#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Random tokens, password key derivation and comparison (OpenSSL libcrypto).
namespace app {

// 2n lower-case hex digits from the system's random generator; empty when the generator
// fails, so that a failure can never pass for a predictable token.
[[nodiscard]] std::string RandomHex(std::size_t n);

// PBKDF2-HMAC-SHA-256 of the password's bytes with the hex-decoded salt, 32-byte key,
// hex-encoded (64 digits). Empty when the derivation fails (zero iterations included).
[[nodiscard]] std::string DeriveKeyHex(std::string_view password, std::string_view saltHex,
                                       std::uint32_t iterations);

// Compares every byte whatever the first difference, so the time taken tells nothing
// about where two equal-length secrets differ.
[[nodiscard]] bool ConstantTimeEquals(std::string_view a, std::string_view b);

// Call first in main: OpenSSL would otherwise tear itself down at exit while detached
// workers (the cloud sync, downloads) may still be using it.
void KeepCryptoForDetachedThreads();

}  // namespace app
