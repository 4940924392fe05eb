// OS layer: per-user data protection. Bytes are sealed with AES-256-GCM
// (OpenSSL 3) under a key that only the current user can read: 32 random
// bytes in "quorvane/protected.key" of the XDG data folder, created on first
// use with mode 0600 (its folder 0700). A sealed blob holds a 4-byte tag, a
// version byte, a fresh 12-byte nonce, the cipher text and the 16-byte
// authentication tag; anything altered, truncated or sealed under another
// key does not open. Neither the key nor the plain bytes are ever logged.
#pragma once

#include <cstddef>
#include <string>

namespace os {

constexpr size_t kProtectedKeyBytes = 32;
constexpr size_t kProtectedNonceBytes = 12;
constexpr size_t kProtectedTagBytes = 16;
// "QVPD" and the version byte.
constexpr size_t kProtectedHeaderBytes = 5;

// The key file's path: <XDG data folder>/quorvane/protected.key.
std::string GetProtectedKeyPath();

// Seals the bytes; false (out emptied) when the key cannot be read or made,
// or the cipher fails.
bool ProtectData(const void* data, size_t size, std::string* out);
// Opens a sealed blob; false (out emptied) for a blob that is not one, was
// altered or was sealed under another key, or when there is no key.
bool UnprotectData(const void* data, size_t size, std::string* out);
// True when the bytes start like a sealed blob (tag and version).
bool LooksProtected(const void* data, size_t size);

}  // namespace os
