// OS layer: per-user data protection over OpenSSL's AES-256-GCM.
#include "platform/os/protectedstorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>

#include "platform/os/file.h"

namespace os {
namespace {

// Seals a block of bytes under a random key kept in a per-user file, and opens it again. A sealed
// block is laid out as header, nonce, encrypted text of the same length as the input, then tag.
// ProtectData goes through Seal, which makes the key file when there is none; UnprotectData goes
// through Open, which only reads an existing key. Open relies on exactly the layout Seal writes,
// so the two must change together.
constexpr char kMagic[4] = {'Q', 'V', 'P', 'D'};
constexpr unsigned char kVersion = 1;

// Wipes the key from the stack when it goes.
struct KeyBytes {
    unsigned char mBytes[kProtectedKeyBytes];
    ~KeyBytes() { OPENSSL_cleanse(mBytes, sizeof mBytes); }
};

// Succeeds only when the file holds exactly `size` bytes: an early end fails, and so does a
// further byte after the last one expected.
bool ReadAll(int fd, unsigned char* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    unsigned char extra;
    return ::read(fd, &extra, 1) == 0;
}

bool WriteAll(int fd, const unsigned char* buffer, size_t size) {
    size_t put = 0;
    while (put < size) {
        const ssize_t n = ::write(fd, buffer + put, size - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        put += size_t(n);
    }
    return true;
}

// The key file is the user's alone: a regular file owned by the user, no
// access for group or others.
bool IsPrivateKeyFile(int fd) {
    struct stat st;
    // The checks use the open descriptor, so they concern the very file that is then read. Mode
    // 0600 passes; 0640 fails, since 0640 & 077 leaves 040.
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0 && st.st_size == off_t(kProtectedKeyBytes);
}

bool ReadKey(const std::string& path, KeyBytes& key) {
    // O_NOFOLLOW makes the open fail when the key's own name is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool ok = IsPrivateKeyFile(fd) && ReadAll(fd, key.mBytes, sizeof key.mBytes);
    ::close(fd);
    return ok;
}

// The existing key, or a new one written beside it and linked into place
// (when two processes race, the first link wins and both read it).
bool LoadOrCreateKey(bool create, KeyBytes& key) {
    const std::string path = GetProtectedKeyPath();
    if (ReadKey(path, key)) return true;
    // A key file that exists but was refused is left alone, because data sealed under it could not
    // be opened with a new key.
    if (!create || PathExists(path.c_str())) return false;
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string parent = folder.substr(0, folder.rfind('/'));
    CreateFolders(parent.c_str());
    // Only this last folder is made with mode 0700; the levels above go through CreateFolders. A
    // parent that could not be made shows up here as a failed mkdir.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    KeyBytes fresh;
    if (RAND_bytes(fresh.mBytes, int(sizeof fresh.mBytes)) != 1) return false;
    const std::string temporary = path + ".new." + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // The content is flushed before the link, so the final name never leads to a partly written
    // key.
    const bool written = WriteAll(fd, fresh.mBytes, sizeof fresh.mBytes) && ::fsync(fd) == 0;
    ::close(fd);
    // Unlike a rename, link fails when the name is taken, so a key that another process put there
    // first is kept.
    const bool linked = written && ::link(temporary.c_str(), path.c_str()) == 0;
    ::unlink(temporary.c_str());
    (void)linked;
    // The key is read back from the file instead of taken from `fresh`, so the loser of a race
    // gets the winner's key; a failed write or link with no key in place ends as a failed read.
    return ReadKey(path, key);
}

}  // namespace

std::string GetProtectedKeyPath() { return GetUserDataFolder() + "/quorvane/protected.key"; }

// Compares only the leading mark and version; whether the content is genuine is settled by the tag
// check in Open.
bool LooksProtected(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    return size >= kProtectedHeaderBytes && std::memcmp(bytes, kMagic, 4) == 0 && bytes[4] == kVersion;
}

namespace {

bool Seal(const void* data, size_t size, std::string* out) {
    // The EVP calls take int lengths, so larger inputs are refused before the casts below.
    if (size > size_t(0x7fffffff)) return false;
    KeyBytes key;
    if (!LoadOrCreateKey(true, key)) return false;
    // GCM must not see the same nonce twice under one key, so each call draws a new one and stores
    // it in the block for Open.
    unsigned char nonce[kProtectedNonceBytes];
    if (RAND_bytes(nonce, int(sizeof nonce)) != 1) return false;
    std::string sealed(kProtectedHeaderBytes + sizeof nonce + size + kProtectedTagBytes, '\0');
    auto* p = reinterpret_cast<unsigned char*>(sealed.data());
    std::memcpy(p, kMagic, 4);
    p[4] = kVersion;
    std::memcpy(p + kProtectedHeaderBytes, nonce, sizeof nonce);
    unsigned char* cipher = p + kProtectedHeaderBytes + sizeof nonce;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    int tail = 0;
    // The header is authenticated with the text.
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(sizeof nonce), nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.mBytes, nonce) == 1 &&
              EVP_EncryptUpdate(ctx, nullptr, &length, p, int(kProtectedHeaderBytes)) == 1 &&
              EVP_EncryptUpdate(ctx, cipher, &length, static_cast<const unsigned char*>(data), int(size)) == 1 &&
              EVP_EncryptFinal_ex(ctx, cipher + length, &tail) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, int(kProtectedTagBytes), cipher + size) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (ok) out->swap(sealed);
    return ok;
}

bool Open(const void* data, size_t size, std::string* out) {
    const auto* p = static_cast<const unsigned char*>(data);
    constexpr size_t overhead = kProtectedHeaderBytes + kProtectedNonceBytes + kProtectedTagBytes;
    // The length is tested first so that the subtraction cannot wrap. A size equal to the overhead
    // is accepted and stands for an empty text.
    if (size < overhead || size - overhead > size_t(0x7fffffff) || !LooksProtected(data, size)) return false;
    KeyBytes key;
    if (!LoadOrCreateKey(false, key)) return false;
    const size_t textSize = size - overhead;
    const unsigned char* nonce = p + kProtectedHeaderBytes;
    const unsigned char* cipher = nonce + kProtectedNonceBytes;
    std::string plain(textSize, '\0');
    auto* text = reinterpret_cast<unsigned char*>(plain.data());
    unsigned char tag[kProtectedTagBytes];
    std::memcpy(tag, cipher + textSize, sizeof tag);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    int tail = 0;
    // The steps mirror Seal: nonce length before key and nonce, header before text. The expected
    // tag must be set before the final call, which is where a changed header, text or tag, or a
    // different key, makes decryption fail.
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(kProtectedNonceBytes), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.mBytes, nonce) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &length, p, int(kProtectedHeaderBytes)) == 1 &&
              EVP_DecryptUpdate(ctx, text, &length, cipher, int(textSize)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, int(sizeof tag), tag) == 1 &&
              EVP_DecryptFinal_ex(ctx, text + length, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (ok) {
        out->swap(plain);
    } else {
        // Decryption has already written text here before the tag was checked, so unverified
        // output is wiped instead of being passed on.
        OPENSSL_cleanse(plain.data(), plain.size());
    }
    return ok;
}

}  // namespace

// Both write the result only once it is complete, so `out` may hold the input.
bool ProtectData(const void* data, size_t size, std::string* out) {
    std::string sealed;
    const bool ok = Seal(data, size, &sealed);
    // On failure `out` ends up empty, so a caller that passes its input string as `out` no longer
    // has the input afterwards.
    out->swap(sealed);
    if (!ok) out->clear();
    return ok;
}

bool UnprotectData(const void* data, size_t size, std::string* out) {
    std::string plain;
    const bool ok = Open(data, size, &plain);
    out->swap(plain);
    if (!ok) out->clear();
    // After the swap `plain` holds what `out` had before, so this wipes the caller's previous
    // content and not the result.
    OPENSSL_cleanse(plain.data(), plain.size());
    return ok;
}

}  // namespace os
