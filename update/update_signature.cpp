/*
 * Signs and checks update installers with ECDSA on P-256, and converts the publisher key between
 * its 64-byte form, hex text and PEM. A signature covers SignedMessage, which is hashed with
 * SHA-256. It travels as base64 of raw r then s, each 32 big-endian bytes, and is re-encoded as
 * DER around the OpenSSL calls. Keys are stored as X then Y, 32 bytes each, and turned into
 * OpenSSL keys by KeyFromPoint when needed. Each OpenSSL object here is held by a unique_ptr with
 * its matching free function, so early returns release it.
 */
#include "update/update_signature.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <cctype>
#include <memory>

#include "app/encoding.h"

namespace updater {
namespace {

// Lets unique_ptr release T through the given OpenSSL free function.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

constexpr const char* kMessageHead = "VANDREL-BROWSER-UPDATE";

// Taken at configure time from the publisher key file in the repository.
constexpr PublicKey kBuiltInKey = {
#include "update/publisher_key.inc"
};

std::string Sha256(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// Prefixes 0x04 to X then Y, forming the 65-byte uncompressed point. It names the curve prime256v1
// and imports both values as a public key. Any failing step gives nullptr.
PkeyPtr KeyFromPoint(const PublicKey& key) {
    unsigned char point[65];
    point[0] = 0x04;  // uncompressed
    std::copy(key.begin(), key.end(), point + 1);
    std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>> build(OSSL_PARAM_BLD_new());
    if (!build || !OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
        !OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point))
        return nullptr;
    std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>> params(OSSL_PARAM_BLD_to_param(build.get()));
    PkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* made = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return PkeyPtr(made);
}

// priv selects the private-key or public-key PEM reader; unreadable text gives nullptr.
PkeyPtr ReadPem(const std::string& pem, bool priv) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    EVP_PKEY* key = priv ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                         : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    return PkeyPtr(key);
}

// Accepts either spelling of the P-256 group name. A null or non-EC key gives false.
bool IsP256(EVP_PKEY* key) {
    char group[64] = {};
    size_t length = 0;
    return key && EVP_PKEY_is_a(key, "EC") &&
           EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) == 1 &&
           (std::string(group) == "prime256v1" || std::string(group) == "P-256");
}

}  // namespace

const PublicKey& BuiltInPublicKey() { return kBuiltInKey; }

// For example, version "4.1" gives three lines joined by "\n" with no final newline: the fixed
// head, "4.1", and the 64 hex digits of the installer's SHA-256. Any extra byte, such as a
// trailing newline, changes the digest, so the signature no longer verifies.
std::string SignedMessage(std::string_view version, std::string_view installerBytes) {
    return std::string(kMessageHead) + "\n" + std::string(version) + "\n" + app::HexEncode(Sha256(installerBytes));
}

bool VerifyUpdateSignature(std::string_view installerBytes, std::string_view version,
                           std::string_view signatureBase64, const PublicKey& key) {
    const std::string raw = app::Base64Decode(signatureBase64);
    // Only exactly 64 decoded bytes are accepted, so 63 or 65 fail here.
    if (raw.size() != 64) return false;
    SigPtr signature(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()), 32, nullptr);
    BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()) + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only on success. On failure they are freed here,
    // and BN_free accepts null.
    if (!signature || !r || !s || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    unsigned char* der = nullptr;
    // EVP_PKEY_verify expects a DER signature, so r and s are re-encoded. i2d allocates der, which
    // ownedDer frees.
    int derLength = i2d_ECDSA_SIG(signature.get(), &der);
    if (derLength <= 0) return false;
    struct OpenSslFree {
        void operator()(unsigned char* p) const { OPENSSL_free(p); }
    };
    std::unique_ptr<unsigned char, OpenSslFree> ownedDer(der);
    PkeyPtr publicKey = KeyFromPoint(key);
    if (!publicKey) return false;
    PkeyCtxPtr context(EVP_PKEY_CTX_new(publicKey.get(), nullptr));
    // The message is hashed here and the digest is passed directly, matching what SignUpdate
    // signs.
    const std::string digest = Sha256(SignedMessage(version, installerBytes));
    return context && EVP_PKEY_verify_init(context.get()) == 1 &&
           EVP_PKEY_verify(context.get(), der, static_cast<size_t>(derLength),
                           reinterpret_cast<const unsigned char*>(digest.data()), digest.size()) == 1;
}

std::optional<std::string> SignUpdate(std::string_view installerBytes, std::string_view version,
                                      const std::string& privateKeyPem) {
    // A key that is unreadable or on another curve gives nullopt.
    PkeyPtr key = ReadPem(privateKeyPem, true);
    if (!IsP256(key.get())) return std::nullopt;
    const std::string digest = Sha256(SignedMessage(version, installerBytes));
    PkeyCtxPtr context(EVP_PKEY_CTX_new(key.get(), nullptr));
    size_t length = 0;
    // With a null output buffer, this first call only reports the maximum DER length. The second
    // call writes the signature and sets length to the real size, which d2i then uses.
    if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
        EVP_PKEY_sign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(digest.data()),
                      digest.size()) != 1)
        return std::nullopt;
    std::string der(length, '\0');
    if (EVP_PKEY_sign(context.get(), reinterpret_cast<unsigned char*>(der.data()), &length,
                      reinterpret_cast<const unsigned char*>(digest.data()), digest.size()) != 1)
        return std::nullopt;
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    SigPtr signature(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length)));
    if (!signature) return std::nullopt;
    unsigned char raw[64];
    // r and s are each left-padded to 32 bytes, giving the 64 raw bytes that VerifyUpdateSignature
    // requires.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), raw, 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), raw + 32, 32) != 32)
        return std::nullopt;
    return app::Base64Encode(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
}

std::optional<PublicKey> PublicKeyFromPem(const std::string& pem) {
    PkeyPtr key = ReadPem(pem, false);
    // Tries a public-key PEM first, then a private-key PEM, so either form yields the public half.
    if (!key) key = ReadPem(pem, true);
    if (!IsP256(key.get())) return std::nullopt;
    BIGNUM* x = nullptr;
    BIGNUM* y = nullptr;
    if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_EC_PUB_X, &x) != 1 ||
        EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &y) != 1) {
        BN_free(x);
        BN_free(y);
        return std::nullopt;
    }
    BnPtr ownedX(x), ownedY(y);
    PublicKey out{};
    // X then Y, each left-padded to exactly 32 bytes.
    if (BN_bn2binpad(x, out.data(), 32) != 32 || BN_bn2binpad(y, out.data() + 32, 32) != 32) return std::nullopt;
    return out;
}

std::string PublicKeyHex(const PublicKey& key) {
    return app::HexEncode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

// Reads the text line by line. It skips blank lines and lines whose first non-space character is
// '#', and ignores spaces, tabs and CR anywhere else. Any other non-hex character refuses the
// whole text, including a '#' after digits. For example, "# publisher\r\n\r\n" plus 128 digits
// plus "\r\n" leaves exactly the 128 digits.
std::optional<PublicKey> PublicKeyFromHex(std::string_view text) {
    std::string digits;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] == '#') continue;
        for (char c : line) {
            if (c == ' ' || c == '\t' || c == '\r') continue;
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
            digits += c;
        }
    }
    // Needs exactly 128 digits, two per byte; the point must then pass IsValidPublicKey.
    if (digits.size() != 128) return std::nullopt;
    PublicKey key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(std::stoi(digits.substr(2 * i, 2), nullptr, 16));
    if (!IsValidPublicKey(key)) return std::nullopt;
    return key;
}

// Imports the point and runs OpenSSL's public key check on it.
bool IsValidPublicKey(const PublicKey& key) {
    PkeyPtr publicKey = KeyFromPoint(key);
    if (!publicKey) return false;
    PkeyCtxPtr context(EVP_PKEY_CTX_new(publicKey.get(), nullptr));
    return context && EVP_PKEY_public_check(context.get()) == 1;
}

// Writes a new P-256 key as PEM, then derives the public half from that same PEM, so the pair
// matches what callers later read back.
std::optional<KeyPair> MakeKeyPair() {
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) return std::nullopt;
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::nullopt;
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    if (length <= 0) return std::nullopt;
    KeyPair pair;
    pair.privatePem.assign(data, static_cast<size_t>(length));
    std::optional<PublicKey> publicKey = PublicKeyFromPem(pair.privatePem);
    if (!publicKey) return std::nullopt;
    pair.publicKey = *publicKey;
    return pair;
}

}  // namespace updater
