#include "app/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "app/encoding.h"

namespace app {
namespace {

constexpr int kDerivedKeyBytes = 32;

}  // namespace

std::string RandomHex(std::size_t n) {
    if (n == 0 || n > INT_MAX) return {};
    std::string bytes(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1) return {};
    return HexEncode(bytes);
}

std::string DeriveKeyHex(std::string_view password, std::string_view saltHex, std::uint32_t iterations) {
    if (iterations == 0 || iterations > INT_MAX || password.size() > INT_MAX) return {};
    const std::string salt = HexDecode(saltHex);
    if (salt.size() > INT_MAX) return {};
    unsigned char key[kDerivedKeyBytes];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), kDerivedKeyBytes, key) != 1)
        return {};
    std::string hex = HexEncode(std::string_view(reinterpret_cast<const char*>(key), sizeof key));
    OPENSSL_cleanse(key, sizeof key);
    return hex;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void KeepCryptoForDetachedThreads() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

}  // namespace app
