// SHA-224, SHA-256, SHA-384 and SHA-512 with their HMAC forms. Each digest
// size has the same set of routines: init, update, final and a one-shot
// digest; the HMAC context keeps the contexts after the key blocks so that a
// new message restarts without the key being absorbed again.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kSha224DigestSize = 28;
constexpr size_t kSha256DigestSize = 32;
constexpr size_t kSha384DigestSize = 48;
constexpr size_t kSha512DigestSize = 64;
constexpr size_t kSha256BlockSize = 64;  // also SHA-224
constexpr size_t kSha512BlockSize = 128;  // also SHA-384

struct Sha256Context {
    uint64_t mTotalLength = 0;  // bytes compressed so far
    size_t mPending = 0;  // bytes waiting in the block buffer
    uint8_t mBlock[2 * kSha256BlockSize] = {};
    uint32_t mHash[8] = {};
};
using Sha224Context = Sha256Context;

struct Sha512Context {
    uint64_t mTotalLength = 0;
    size_t mPending = 0;
    uint8_t mBlock[2 * kSha512BlockSize] = {};
    uint64_t mHash[8] = {};
};
using Sha384Context = Sha512Context;

void Sha224Init(Sha224Context& context);
void Sha224Update(Sha224Context& context, const void* bytes, size_t length);
void Sha224Final(Sha224Context& context, uint8_t (&digest)[kSha224DigestSize]);
void Sha224(const void* bytes, size_t length, uint8_t (&digest)[kSha224DigestSize]);

void Sha256Init(Sha256Context& context);
void Sha256Update(Sha256Context& context, const void* bytes, size_t length);
void Sha256Final(Sha256Context& context, uint8_t (&digest)[kSha256DigestSize]);
void Sha256(const void* bytes, size_t length, uint8_t (&digest)[kSha256DigestSize]);

void Sha384Init(Sha384Context& context);
void Sha384Update(Sha384Context& context, const void* bytes, size_t length);
void Sha384Final(Sha384Context& context, uint8_t (&digest)[kSha384DigestSize]);
void Sha384(const void* bytes, size_t length, uint8_t (&digest)[kSha384DigestSize]);

void Sha512Init(Sha512Context& context);
void Sha512Update(Sha512Context& context, const void* bytes, size_t length);
void Sha512Final(Sha512Context& context, uint8_t (&digest)[kSha512DigestSize]);
void Sha512(const void* bytes, size_t length, uint8_t (&digest)[kSha512DigestSize]);

template <typename Context, size_t BlockSize>
struct HmacContext {
    Context mInner;
    Context mOuter;
    Context mInnerSaved;
    Context mOuterSaved;
    uint8_t mInnerKeyBlock[BlockSize] = {};
    uint8_t mOuterKeyBlock[BlockSize] = {};
};
using HmacSha224Context = HmacContext<Sha256Context, kSha256BlockSize>;
using HmacSha256Context = HmacContext<Sha256Context, kSha256BlockSize>;
using HmacSha384Context = HmacContext<Sha512Context, kSha512BlockSize>;
using HmacSha512Context = HmacContext<Sha512Context, kSha512BlockSize>;

// A key longer than the block is replaced by its digest first. The final
// routines copy the first `macLength` bytes of the MAC (at most the digest
// size).
void HmacSha224Init(HmacSha224Context& context, const void* key, size_t keyLength);
void HmacSha224Reinit(HmacSha224Context& context);
void HmacSha224Update(HmacSha224Context& context, const void* bytes, size_t length);
void HmacSha224Final(HmacSha224Context& context, uint8_t* mac, size_t macLength);
void HmacSha224(const void* key, size_t keyLength, const void* bytes, size_t length, uint8_t* mac,
                size_t macLength);

void HmacSha256Init(HmacSha256Context& context, const void* key, size_t keyLength);
void HmacSha256Reinit(HmacSha256Context& context);
void HmacSha256Update(HmacSha256Context& context, const void* bytes, size_t length);
void HmacSha256Final(HmacSha256Context& context, uint8_t* mac, size_t macLength);
void HmacSha256(const void* key, size_t keyLength, const void* bytes, size_t length, uint8_t* mac,
                size_t macLength);

void HmacSha384Init(HmacSha384Context& context, const void* key, size_t keyLength);
void HmacSha384Reinit(HmacSha384Context& context);
void HmacSha384Update(HmacSha384Context& context, const void* bytes, size_t length);
void HmacSha384Final(HmacSha384Context& context, uint8_t* mac, size_t macLength);
void HmacSha384(const void* key, size_t keyLength, const void* bytes, size_t length, uint8_t* mac,
                size_t macLength);

void HmacSha512Init(HmacSha512Context& context, const void* key, size_t keyLength);
void HmacSha512Reinit(HmacSha512Context& context);
void HmacSha512Update(HmacSha512Context& context, const void* bytes, size_t length);
void HmacSha512Final(HmacSha512Context& context, uint8_t* mac, size_t macLength);
void HmacSha512(const void* key, size_t keyLength, const void* bytes, size_t length, uint8_t* mac,
                size_t macLength);
