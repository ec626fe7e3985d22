#include "pages/resource_cipher.h"

#include <openssl/evp.h>

#include <memory>

#include "pages/resource_key.h"

namespace pages {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

std::string DecryptResource(std::string_view blob, std::string_view aad) {
    if (blob.size() < kNonceSize + kTagSize) return {};
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context) return {};
    std::string_view nonce = blob.substr(0, kNonceSize);
    std::string_view cipher = blob.substr(kNonceSize, blob.size() - kNonceSize - kTagSize);
    std::string tag(blob.substr(blob.size() - kTagSize));
    std::string plain(cipher.size(), '\0');
    int length = 0;
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, kResourceKey.data(), Bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length, Bytes(aad), static_cast<int>(aad.size())) != 1)
        return {};
    int written = 0;
    if (!cipher.empty() &&
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &written, Bytes(cipher),
                          static_cast<int>(cipher.size())) != 1)
        return {};
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1) return {};
    int last = 0;
    if (EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &last) != 1)
        return {};
    plain.resize(static_cast<size_t>(written + last));
    return plain;
}

std::string EncryptResource(std::string_view plain, std::string_view aad,
                            const std::array<unsigned char, kNonceSize>& nonce) {
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context) return {};
    std::string out(reinterpret_cast<const char*>(nonce.data()), nonce.size());
    std::string cipher(plain.size() + 16, '\0');
    int length = 0, written = 0, last = 0;
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, kResourceKey.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, Bytes(aad), static_cast<int>(aad.size())) != 1)
        return {};
    if (!plain.empty() &&
        EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(cipher.data()), &written, Bytes(plain),
                          static_cast<int>(plain.size())) != 1)
        return {};
    if (EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(cipher.data()) + written, &last) != 1)
        return {};
    cipher.resize(static_cast<size_t>(written + last));
    unsigned char tag[kTagSize];
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1) return {};
    out += cipher;
    out.append(reinterpret_cast<const char*>(tag), kTagSize);
    return out;
}

}  // namespace pages
