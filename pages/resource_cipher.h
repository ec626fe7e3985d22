#pragma once

#include <array>
#include <string>
#include <string_view>

namespace pages {

// An embedded resource: 12-byte nonce, ciphertext, 16-byte tag; AES-256-GCM under the
// resource key with the resource's name as additional data, so a blob only opens under
// the name it was made for.
inline constexpr size_t kNonceSize = 12;
inline constexpr size_t kTagSize = 16;

// The plain bytes, or "" when the blob is short, damaged or made for another name.
std::string DecryptResource(std::string_view blob, std::string_view aad);

// The build's side (and the tests'): a blob in the layout above.
std::string EncryptResource(std::string_view plain, std::string_view aad,
                            const std::array<unsigned char, kNonceSize>& nonce);

}  // namespace pages
