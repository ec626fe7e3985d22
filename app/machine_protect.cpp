#include "app/machine_protect.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <memory>

#include "app/crypto.h"
#include "app/files.h"
#include "app/folders.h"
#include "app/text.h"

namespace app {
namespace {

// Blob layout: version, nonce, cipher text, tag. The version lets a later format be told apart.
constexpr unsigned char kBlobVersion = 1;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kOverhead = 1 + kNonceBytes + kTagBytes;
constexpr std::string_view kKeyLabel = "Vandrel machine protection";
constexpr std::string_view kAssociatedData = "Vandrel";

using Key = std::array<unsigned char, kKeyBytes>;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

struct KdfFree {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Key is wiped when it goes out of scope.
struct ScopedKey {
    Key key{};
    ~ScopedKey() { OPENSSL_cleanse(key.data(), key.size()); }
};

bool DeriveMachineKey(std::string_view machineId, std::string_view secret, Key& key) {
    if (machineId.empty() || secret.size() != kMachineSecretBytes) return false;
    std::string material;
    material.reserve(machineId.size() + secret.size());
    material.append(machineId).append(secret);
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) return false;
    std::unique_ptr<EVP_KDF_CTX, KdfFree> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) return false;
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, material.data(), material.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(kKeyLabel.data()),
                                          kKeyLabel.size()),
        OSSL_PARAM_construct_end(),
    };
    bool derived = EVP_KDF_derive(ctx.get(), key.data(), key.size(), params) == 1;
    OPENSSL_cleanse(material.data(), material.size());
    return derived;
}

std::string ReadMachineId() {
    std::optional<std::string> text = ReadWholeFile(kMachineIdPath);
    return text ? Trim(*text) : std::string();
}

enum class Publish { Done, LostTheRace, Failed };

// Writes a new secret under a private temporary name and links it into place, which never
// replaces a file already there.
Publish PublishNewSecret(const std::string& path, std::string_view secret) {
    const std::string temporary = path + "." + RandomHex(8) + ".tmp";
    int fd = CreateFreshFile(temporary, 0600);
    if (fd < 0) return Publish::Failed;
    bool written = true;
    for (std::string_view left = secret; written && !left.empty();) {
        ssize_t n = ::write(fd, left.data(), left.size());
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) left.remove_prefix(static_cast<size_t>(n));
    }
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    Publish result = Publish::Failed;
    if (written) {
        if (::link(temporary.c_str(), path.c_str()) == 0)
            result = Publish::Done;
        else if (errno == EEXIST)
            result = Publish::LostTheRace;
    }
    ::unlink(temporary.c_str());
    return result;
}

}  // namespace

std::optional<std::string> MachineSecret(const std::string& dataDir) {
    const std::string path = dataDir + "/" + kMachineKeyFile;
    // Once to make it, once more to read the secret of a creator that won the race.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ReadResult existing = ReadOwnFile(path, kMachineSecretBytes);
        if (existing.status == ReadStatus::Read) {
            if (existing.bytes.size() != kMachineSecretBytes) return std::nullopt;
            return existing.bytes;
        }
        if (existing.status == ReadStatus::Unreadable) return std::nullopt;
        std::string secret(kMachineSecretBytes, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(secret.data()), static_cast<int>(secret.size())) != 1)
            return std::nullopt;
        Publish published = PublishNewSecret(path, secret);
        if (published == Publish::Done) return secret;
        OPENSSL_cleanse(secret.data(), secret.size());
        if (published == Publish::Failed) return std::nullopt;
    }
    return std::nullopt;
}

std::string ProtectWithKeys(std::string_view bytes, std::string_view machineId, std::string_view secret) {
    if (bytes.size() > INT_MAX - kOverhead) return {};
    ScopedKey key;
    if (!DeriveMachineKey(machineId, secret, key.key)) return {};

    std::string blob(kOverhead + bytes.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    out[0] = kBlobVersion;
    unsigned char* nonce = out + 1;
    unsigned char* cipherText = nonce + kNonceBytes;
    unsigned char* tag = cipherText + bytes.size();
    if (RAND_bytes(nonce, kNonceBytes) != 1) return {};

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, Bytes(kAssociatedData),
                          static_cast<int>(kAssociatedData.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipherText, &length, Bytes(bytes), static_cast<int>(bytes.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipherText + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) != 1)
        return {};
    return blob;
}

std::optional<std::string> UnprotectWithKeys(std::string_view blob, std::string_view machineId,
                                             std::string_view secret) {
    if (blob.size() < kOverhead || blob.size() > INT_MAX) return std::nullopt;
    if (static_cast<unsigned char>(blob[0]) != kBlobVersion) return std::nullopt;
    ScopedKey key;
    if (!DeriveMachineKey(machineId, secret, key.key)) return std::nullopt;

    const unsigned char* nonce = Bytes(blob) + 1;
    const unsigned char* cipherText = nonce + kNonceBytes;
    const std::size_t cipherBytes = blob.size() - kOverhead;
    // The tag control takes a non-const buffer.
    std::array<unsigned char, kTagBytes> tag{};
    std::copy_n(cipherText + cipherBytes, kTagBytes, tag.begin());

    std::string plain(cipherBytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.key.data(), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, Bytes(kAssociatedData),
                          static_cast<int>(kAssociatedData.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &length, cipherText, static_cast<int>(cipherBytes)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + length, &length) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

std::string ProtectForMachine(std::string_view bytes) {
    std::optional<std::string> secret = MachineSecret(DataDir());
    if (!secret) return {};
    std::string blob = ProtectWithKeys(bytes, ReadMachineId(), *secret);
    OPENSSL_cleanse(secret->data(), secret->size());
    return blob;
}

std::optional<std::string> UnprotectForMachine(std::string_view blob) {
    std::optional<std::string> secret = MachineSecret(DataDir());
    if (!secret) return std::nullopt;
    std::optional<std::string> plain = UnprotectWithKeys(blob, ReadMachineId(), *secret);
    OPENSSL_cleanse(secret->data(), secret->size());
    return plain;
}

}  // namespace app
