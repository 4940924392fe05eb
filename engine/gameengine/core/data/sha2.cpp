// SHA-2 compression and padding, and HMAC over it. The padding carries the
// message length in bits as a full 64-bit (SHA-224/256) or 128-bit
// (SHA-384/512) big-endian count.
#include "gameengine/core/data/sha2.h"

#include <cstring>

namespace {

// Entry i is added in round i of Compress, so the order matters as much as the values. These words
// are the upper halves of the first 64 entries of kSha512K, which gives a quick check after an
// edit.
constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// One entry for each of the 80 rounds of the 64-bit variant. A single wrong digit still compiles
// and runs but changes every SHA-384 and SHA-512 digest.
constexpr uint64_t kSha512K[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// Starting hash of SHA-224. It runs the same rounds as SHA-256, so apart from the digest's length
// this table is all that tells the two apart. Its words are the lower halves of those in
// kSha384Init.
constexpr uint32_t kSha224Init[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                     0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
constexpr uint32_t kSha256Init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint64_t kSha384Init[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                     0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                     0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
// The upper halves of these words are the entries of kSha256Init.
constexpr uint64_t kSha512Init[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                     0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                     0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// Rotates right; `n` has to lie between 1 and the word's width less 1, because n = 0 would shift
// left by the full width, which is undefined. Rotr(uint32_t(1), 2) gives 0x40000000.
template <typename T>
constexpr T Rotr(T x, unsigned n) {
    return T((x >> n) | (x << (sizeof(T) * 8 - n)));
}

// The word-size specific parts: round count, rotation amounts, constants.
struct Sha256Traits {
    using Word = uint32_t;
    using Context = Sha256Context;
    static constexpr size_t kBlock = kSha256BlockSize;
    static constexpr int kRounds = 64;
    static Word K(int i) { return kSha256K[i]; }
    static Word BigSigma0(Word x) { return Rotr(x, 2) ^ Rotr(x, 13) ^ Rotr(x, 22); }
    static Word BigSigma1(Word x) { return Rotr(x, 6) ^ Rotr(x, 11) ^ Rotr(x, 25); }
    // The last term of the two small sigmas is a plain shift that loses its low bits, not a third
    // rotation; the big sigmas rotate three times.
    static Word SmallSigma0(Word x) { return Rotr(x, 7) ^ Rotr(x, 18) ^ (x >> 3); }
    static Word SmallSigma1(Word x) { return Rotr(x, 17) ^ Rotr(x, 19) ^ (x >> 10); }
};

// Has the same member names as Sha256Traits, which is what lets Compress, Update and Final serve
// both word sizes. The wider word also doubles the block, whose first 16 words are read from the
// message.
struct Sha512Traits {
    using Word = uint64_t;
    using Context = Sha512Context;
    static constexpr size_t kBlock = kSha512BlockSize;
    static constexpr int kRounds = 80;
    static Word K(int i) { return kSha512K[i]; }
    static Word BigSigma0(Word x) { return Rotr(x, 28) ^ Rotr(x, 34) ^ Rotr(x, 39); }
    static Word BigSigma1(Word x) { return Rotr(x, 14) ^ Rotr(x, 18) ^ Rotr(x, 41); }
    static Word SmallSigma0(Word x) { return Rotr(x, 1) ^ Rotr(x, 8) ^ (x >> 7); }
    static Word SmallSigma1(Word x) { return Rotr(x, 19) ^ Rotr(x, 61) ^ (x >> 6); }
};

// Folds `count` consecutive whole blocks into mHash and touches neither mPending nor mTotalLength,
// which the callers keep. `blocks` may be the caller's own data, as nothing is written to it.
template <typename Traits>
void Compress(typename Traits::Context& c, const uint8_t* blocks, size_t count) {
    using Word = typename Traits::Word;
    constexpr size_t kWordBytes = sizeof(Word);
    for (size_t b = 0; b < count; ++b) {
        const uint8_t* block = blocks + b * Traits::kBlock;
        Word w[Traits::kRounds];
        for (int i = 0; i < 16; ++i) {
            Word v = 0;
            // Builds the word from its most significant byte down, so the result depends neither
            // on the machine's byte order nor on the alignment of `blocks`: bytes 01 02 03 04 give
            // 0x01020304.
            for (size_t j = 0; j < kWordBytes; ++j)
                v = Word((v << 8) | block[size_t(i) * kWordBytes + j]);
            w[i] = v;
        }
        // Stretches the 16 message words to one per round. Each new word needs only earlier ones,
        // w[16] being made from w[14], w[9], w[1] and w[0], so the loop has to run upwards.
        for (int i = 16; i < Traits::kRounds; ++i)
            w[i] = Word(Traits::SmallSigma1(w[i - 2]) + w[i - 7] + Traits::SmallSigma0(w[i - 15]) + w[i - 16]);
        // The rounds work on a copy, since the hash from before the block is needed again at the
        // end.
        Word v[8];
        for (int i = 0; i < 8; ++i)
            v[i] = c.mHash[i];
        for (int i = 0; i < Traits::kRounds; ++i) {
            // Picks bit by bit: where v[4] has a 1 the bit comes from v[5], elsewhere from v[6].
            const Word ch = Word((v[4] & v[5]) ^ (~v[4] & v[6]));
            // Each bit is the value that at least two of the three words have.
            const Word maj = Word((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
            // t1 and t2 are both taken from the old state, before the moves below overwrite it.
            // Sums wrap at the word's width, as the algorithm requires.
            const Word t1 = Word(v[7] + Traits::BigSigma1(v[4]) + ch + Traits::K(i) + w[i]);
            const Word t2 = Word(Traits::BigSigma0(v[0]) + maj);
            // The state moves up one place, starting from the top so that each word is read before
            // it is replaced. Two places get more than a move: v[4] adds t1 to the old v[3], and
            // v[0] is new.
            v[7] = v[6];
            v[6] = v[5];
            v[5] = v[4];
            v[4] = Word(v[3] + t1);
            v[3] = v[2];
            v[2] = v[1];
            v[1] = v[0];
            v[0] = Word(t1 + t2);
        }
        // Adding the old hash chains this block to those before it; without it the rounds could be
        // run backwards.
        for (int i = 0; i < 8; ++i)
            c.mHash[i] = Word(c.mHash[i] + v[i]);
    }
}

// Has to run before the first Update, and again before a context is reused after Final, which
// leaves its padding in mBlock and does not reset the counts.
template <typename Traits, typename InitWord>
void Init(typename Traits::Context& c, const InitWord (&init)[8]) {
    c.mTotalLength = 0;
    c.mPending = 0;
    std::memset(c.mBlock, 0, sizeof c.mBlock);
    for (int i = 0; i < 8; ++i)
        c.mHash[i] = init[i];
}

// Takes input in pieces of any size, with the same digest as if it came at once. Between calls
// mPending stays below a full block, and mTotalLength counts only bytes already compressed. With
// 50 bytes pending in SHA-256, 100 more first give 14 to fill the block, then one whole block
// straight from the input, and leave 22 pending.
template <typename Traits>
void Update(typename Traits::Context& c, const void* data, size_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Returning here keeps a null `data` of length 0 away from memcpy.
    if (length == 0) return;
    if (c.mPending) {
        const size_t take = length < Traits::kBlock - c.mPending ? length : Traits::kBlock - c.mPending;
        std::memcpy(c.mBlock + c.mPending, bytes, take);
        c.mPending += take;
        bytes += take;
        length -= take;
        // The input ran out before the block was full, so the bytes wait for the next call.
        if (c.mPending < Traits::kBlock) return;
        Compress<Traits>(c, c.mBlock, 1);
        c.mTotalLength += Traits::kBlock;
        c.mPending = 0;
    }
    // Whole blocks are compressed where they lie, without a detour through mBlock.
    const size_t whole = length / Traits::kBlock;
    if (whole) {
        Compress<Traits>(c, bytes, whole);
        c.mTotalLength += whole * Traits::kBlock;
        bytes += whole * Traits::kBlock;
        length -= whole * Traits::kBlock;
    }
    if (length) std::memcpy(c.mBlock, bytes, length);
    // Correct for both ways in: a block begun earlier has been compressed by now, so the remainder
    // starts at the front of mBlock.
    c.mPending = length;
}

// Pads the pending bytes, compresses them and writes the first `digestSize` bytes of the hash. The
// padding overwrites mBlock and the hash moves on, so a second call would not give the same
// digest.
template <typename Traits>
void Final(typename Traits::Context& c, uint8_t* digest, size_t digestSize) {
    using Word = typename Traits::Word;
    constexpr size_t kLengthField = 2 * sizeof(Word);  // 8 or 16 bytes
    // The message length in bits, pending bytes included; it is taken before the padding, which
    // does not count.
    const uint64_t bits = (c.mTotalLength + c.mPending) * 8u;
    // The marker byte and the length field must fit behind the pending bytes. For SHA-256, 55
    // pending bytes make exactly 64 and need one block, while 56 spill into a second; for SHA-512
    // the step is from 111 to 112. mBlock therefore has to have room for two blocks.
    const size_t blocks = c.mPending + 1 + kLengthField > Traits::kBlock ? 2 : 1;
    const size_t end = blocks * Traits::kBlock;
    // Clears first and sets the marker after, as the other order would wipe it. The marker always
    // fits, because mPending is below a full block.
    std::memset(c.mBlock + c.mPending, 0, end - c.mPending);
    c.mBlock[c.mPending] = 0x80;
    // Stored backwards from the end of the last block, which makes the count big-endian. The upper
    // 8 bytes of a 16-byte field keep the zeros set above.
    for (size_t i = 0; i < 8; ++i)
        c.mBlock[end - 1 - i] = uint8_t(bits >> (8 * i));
    Compress<Traits>(c, c.mBlock, blocks);
    // Writes each word from its top byte down. A shorter digest simply stops early: the 28 bytes
    // of SHA-224 use seven of the eight words, the 48 of SHA-384 six.
    for (size_t i = 0; i < digestSize; ++i)
        digest[i] = uint8_t(c.mHash[i / sizeof(Word)] >> (8 * (sizeof(Word) - 1 - i % sizeof(Word))));
}

// HMAC over either word size. The starting hash is passed at run time, so SHA-224 and SHA-256
// share one State type, and a state has to be finished by the same variant that started it.
template <typename Traits, typename InitWord, size_t DigestSize>
struct Hmac {
    using Context = typename Traits::Context;
    using State = HmacContext<Context, Traits::kBlock>;
    static void Digest(const void* bytes, size_t length, uint8_t* out, const InitWord (&init)[8]) {
        Context c;
        Init<Traits>(c, init);
        Update<Traits>(c, bytes, length);
        Final<Traits>(c, out, DigestSize);
    }
    static void Start(State& h, const void* key, size_t keyLength, const InitWord (&init)[8]) {
        // Declared outside the branch because `key` may point at it until the loop below has run.
        uint8_t keyDigest[DigestSize];
        // Only a key longer than a block is hashed: for SHA-256 a 64-byte key is used as it is,
        // and one of 65 bytes becomes its 32-byte digest.
        if (keyLength > Traits::kBlock) {
            Digest(key, keyLength, keyDigest, init);
            key = keyDigest;
            keyLength = DigestSize;
        }
        std::memset(h.mInnerKeyBlock, 0x36, Traits::kBlock);
        std::memset(h.mOuterKeyBlock, 0x5c, Traits::kBlock);
        const uint8_t* k = static_cast<const uint8_t*>(key);
        // Bytes past the key's end keep the bare 0x36 and 0x5c, the same as a key padded with
        // zeros. An empty key is never read.
        for (size_t i = 0; i < keyLength; ++i) {
            h.mInnerKeyBlock[i] ^= k[i];
            h.mOuterKeyBlock[i] ^= k[i];
        }
        Init<Traits>(h.mInner, init);
        Init<Traits>(h.mOuter, init);
        // Each key block fills one block exactly, so it is compressed at once and nothing stays
        // pending.
        Update<Traits>(h.mInner, h.mInnerKeyBlock, Traits::kBlock);
        Update<Traits>(h.mOuter, h.mOuterKeyBlock, Traits::kBlock);
        // Saved with the key already absorbed, so Restart can begin another message under the same
        // key without seeing the key again.
        h.mInnerSaved = h.mInner;
        h.mOuterSaved = h.mOuter;
    }
    // Specified with no engine user named: the HMAC re-initialisation.
    static void Restart(State& h) {
        h.mInner = h.mInnerSaved;
        h.mOuter = h.mOuterSaved;
    }
    // Hashes the inner digest behind the outer key block. Both running contexts are used up, so
    // the state needs Restart or Start before another message.
    static void Finish(State& h, uint8_t* mac, size_t macLength) {
        uint8_t inner[DigestSize];
        Final<Traits>(h.mInner, inner, DigestSize);
        Update<Traits>(h.mOuter, inner, DigestSize);
        uint8_t outer[DigestSize];
        Final<Traits>(h.mOuter, outer, DigestSize);
        // A shorter `macLength` gets the leading bytes of the code; a longer one gets DigestSize
        // bytes, and the rest of `mac` is not written.
        std::memcpy(mac, outer, macLength < DigestSize ? macLength : DigestSize);
    }
    static void OneShot(const void* key, size_t keyLength, const void* bytes, size_t length, uint8_t* mac,
                        size_t macLength, const InitWord (&init)[8]) {
        State h;
        Start(h, key, keyLength, init);
        Update<Traits>(h.mInner, bytes, length);
        Finish(h, mac, macLength);
    }
};

using Hmac224 = Hmac<Sha256Traits, uint32_t, kSha224DigestSize>;
using Hmac256 = Hmac<Sha256Traits, uint32_t, kSha256DigestSize>;
using Hmac384 = Hmac<Sha512Traits, uint64_t, kSha384DigestSize>;
using Hmac512 = Hmac<Sha512Traits, uint64_t, kSha512DigestSize>;

}  // namespace

// Generates the public functions of one variant, binding its traits, starting hash and digest size
// together. Plain digests go out through an array reference, so a buffer of the wrong size does
// not compile, whereas the HMAC functions take a pointer and a length. HMAC updates feed only the
// inner hash; the outer one waits for Finish.
#define QV_SHA2_ROUTINES(Name, Traits, InitTable, HmacType, DigestSize)                                        \
    void Name##Init(Traits::Context& c) { Init<Traits>(c, InitTable); }                                       \
    void Name##Update(Traits::Context& c, const void* bytes, size_t length) {                                 \
        Update<Traits>(c, bytes, length);                                                                     \
    }                                                                                                          \
    void Name##Final(Traits::Context& c, uint8_t (&digest)[DigestSize]) { Final<Traits>(c, digest, DigestSize); } \
    void Name(const void* bytes, size_t length, uint8_t (&digest)[DigestSize]) {                              \
        HmacType::Digest(bytes, length, digest, InitTable);                                                   \
    }                                                                                                          \
    void Hmac##Name##Init(HmacType::State& h, const void* key, size_t keyLength) {                            \
        HmacType::Start(h, key, keyLength, InitTable);                                                        \
    }                                                                                                          \
    void Hmac##Name##Reinit(HmacType::State& h) { HmacType::Restart(h); }                                     \
    void Hmac##Name##Update(HmacType::State& h, const void* bytes, size_t length) {                           \
        Update<Traits>(h.mInner, bytes, length);                                                              \
    }                                                                                                          \
    void Hmac##Name##Final(HmacType::State& h, uint8_t* mac, size_t macLength) {                              \
        HmacType::Finish(h, mac, macLength);                                                                  \
    }                                                                                                          \
    void Hmac##Name(const void* key, size_t keyLength, const void* bytes, size_t length, uint8_t* mac,        \
                    size_t macLength) {                                                                       \
        HmacType::OneShot(key, keyLength, bytes, length, mac, macLength, InitTable);                          \
    }

// The table, the Hmac type and the digest size must belong to the same variant. The compiler would
// accept kSha256Init in the SHA-224 line, since both tables have the same type, and the digests
// would be wrong.
QV_SHA2_ROUTINES(Sha224, Sha256Traits, kSha224Init, Hmac224, kSha224DigestSize)
QV_SHA2_ROUTINES(Sha256, Sha256Traits, kSha256Init, Hmac256, kSha256DigestSize)
QV_SHA2_ROUTINES(Sha384, Sha512Traits, kSha384Init, Hmac384, kSha384DigestSize)
QV_SHA2_ROUTINES(Sha512, Sha512Traits, kSha512Init, Hmac512, kSha512DigestSize)

#undef QV_SHA2_ROUTINES
