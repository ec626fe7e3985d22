#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// An ECDSA P-256 public key as the program carries it: X then Y, 32 bytes each, big-endian.
using PublicKey = std::array<unsigned char, 64>;

// The update publisher's key; only installers signed with its private half are started.
const PublicKey& BuiltInPublicKey();

// "VANDREL-BROWSER-UPDATE" LF version LF lower-case hex SHA-256 of the installer, no
// trailing newline: what the publisher signs.
std::string SignedMessage(std::string_view version, std::string_view installerBytes);

// True only for a base64 signature of exactly 64 bytes (r then s) that the key accepts
// over the SHA-256 of the signed message.
bool VerifyUpdateSignature(std::string_view installerBytes, std::string_view version,
                           std::string_view signatureBase64, const PublicKey& key);

// The publisher's side: the base64 signature for an installer, from a PEM private key.
// Absent when the key cannot be read or is not a P-256 key.
std::optional<std::string> SignUpdate(std::string_view installerBytes, std::string_view version,
                                      const std::string& privateKeyPem);

// The key as a publisher key file holds it: X then Y in hexadecimal on one line.
std::string PublicKeyHex(const PublicKey& key);

// X and Y from a publisher key file: 128 hexadecimal digits; blank lines, lines starting
// with "#" and surrounding white space are ignored. Absent for anything else or a point
// that is not on the P-256 curve.
std::optional<PublicKey> PublicKeyFromHex(std::string_view text);

// True when the key is a point on the P-256 curve.
bool IsValidPublicKey(const PublicKey& key);

struct KeyPair {
    std::string privatePem;  // PKCS#8, unencrypted
    PublicKey publicKey;
};

// A fresh P-256 pair for a publisher; absent when OpenSSL fails.
std::optional<KeyPair> MakeKeyPair();

// X and Y of a PEM public (or private) P-256 key; absent when it is not one.
std::optional<PublicKey> PublicKeyFromPem(const std::string& pem);

}  // namespace updater
