// Blowfish: the shared legacy block cipher (a Blowfish variant) that older
// enciphered content is read with, and LegacyCipherConfig, the parameters of
// the legacy format it is keyed with.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "gameengine/core/handles/ptr.h"

// Block size and block periods of one legacy enciphered stream variant.
// A block size of 0 marks a variant that was not configured.
struct LegacyStreamVariant {
    uint32_t mBlockSize = 0;     // a multiple of 8
    uint32_t mFirstPeriod = 0;   // blocks at multiples of it are enciphered
    uint32_t mSecondPeriod = 0;  // other blocks off its multiples are complemented
};

// The legacy format's parameters. They are configuration: the program
// carries none of them, and without them legacy content is refused.
struct LegacyCipherConfig {
    static constexpr uint32_t kMaxKeyBytes = 72;
    static constexpr int kPermutedRoundKeys = 5;
    static constexpr int kVariantCount = 3;
    // Legacy enciphered object streams come in versions 1 to 3.
    static constexpr int kStreamVersionCount = 3;

    uint8_t mKey[kMaxKeyBytes] = {};
    uint32_t mKeyLength = 0;
    // The P-array entry each of the bulk cipher's first five rounds takes.
    uint8_t mRoundKeyOrder[kPermutedRoundKeys] = {};
    LegacyStreamVariant mVariants[kVariantCount];
    // The variant each legacy object-stream version is read with; -1 when
    // that version is not configured.
    int8_t mStreamVersionVariants[kStreamVersionCount] = {-1, -1, -1};

    // True when the key is set, the order is a permutation of 0..4 and every
    // configured variant has a block size that is a multiple of 8 and two
    // non-zero periods; logs what is wrong otherwise.
    bool IsValid() const;

    // Text form, one "name = value" per line, '#' starts a comment:
    //   key = <the key bytes in hexadecimal>
    //   round-key-order = <five indexes>
    //   variant0 = <block size> <first period> <second period>  (also variant1, variant2)
    //   stream-version1 = <variant index>  (also stream-version2, stream-version3)
    // Key and order are required, variants and stream versions optional; a
    // stream version must name a configured variant. False (with a log line
    // naming the line) on anything else; *config is then unchanged.
    static bool Parse(const char* text, size_t length, LegacyCipherConfig* config);
    static bool LoadFromFile(const char* path, LegacyCipherConfig* config);
};

class Blowfish;
void PtrModifyRefCount(Blowfish* cipher, int delta);

// One keyed cipher: the P-array and S-boxes after the published key
// schedule, and the round keys of the bulk cipher, whose first five rounds
// take the P-array entries in the legacy order. The tables are read-only
// once keyed, so any number of threads may use one instance.
class Blowfish {
public:
    static constexpr uint32_t kBlockBytes = 8;
    static constexpr int kRounds = 16;
    static constexpr int kPArrayWords = kRounds + 2;

    // Keyed with `keyLength` key bytes; an empty key leaves it unkeyed.
    Blowfish(const uint8_t* key, uint32_t keyLength, const uint8_t roundKeyOrder[5],
             const LegacyStreamVariant* variants = nullptr);
    // A caller's key text (the "LoadWithEncryptionKey" path) with the
    // configured round-key order and variants; unkeyed, with a log line, when
    // no legacy cipher is configured.
    explicit Blowfish(const char* key);
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    // Engine start-up: creates the global instance keyed with the configured
    // key, when none exists. False (logged) for an invalid configuration;
    // without a call, legacy content is refused.
    static bool Initialize(const LegacyCipherConfig& config);
    static void Shutdown();
    // The global instance; null, with a log line, when none was initialized.
    static Ptr<Blowfish> GetInstance();
    // The same without the log line, for callers that only ask.
    static Ptr<Blowfish> FindInstance();

    // The work of EncryptJob and DecryptJob: the byte count rounded down to
    // whole blocks, in place, with the cipher given (null: the global one).
    // Returns the job result: 0, or 2 (logged) without a keyed cipher.
    static int32_t RunEncrypt(Blowfish* cipher, uint8_t* data, uint32_t count);
    static int32_t RunDecrypt(Blowfish* cipher, uint8_t* data, uint32_t count);

    bool IsKeyed() const { return mbKeyed; }
    // The variant's parameters, or null when it is not configured.
    const LegacyStreamVariant* GetVariant(int variant) const;
    // The variant a legacy enciphered object stream of `version` (1 to 3) is
    // read with; -1 when the configuration does not say.
    int GetStreamVersionVariant(int32_t version) const;

    // The bulk cipher, in place, block by block. False with nothing changed
    // for a length that is not a multiple of 8 or an unkeyed cipher.
    bool EncryptBlocks(void* buffer, uint32_t length) const;
    bool DecryptBlocks(void* buffer, uint32_t length) const;

    // The published block function (round keys P0..P15, whitening P16 and
    // P17) that the key schedule uses, on a block's two words.
    void EncryptBlock(uint32_t* left, uint32_t* right) const;
    // Test double's entry: tests check the published block inverse.
    void DecryptBlock(uint32_t* left, uint32_t* right) const;

    void AdjustRefCount(int delta);

private:
    ~Blowfish() = default;

    bool TransformBlocks(void* buffer, uint32_t length, bool decrypt) const;
    void SetKey(const uint8_t* key, uint32_t keyLength, const uint8_t roundKeyOrder[5]);
    uint32_t F(uint32_t x) const;
    void Encipher(const uint32_t* keys, uint32_t* left, uint32_t* right) const;
    void Decipher(const uint32_t* keys, uint32_t* left, uint32_t* right) const;

    std::atomic<uint32_t> mRefCount{0};
    bool mbKeyed = false;
    uint32_t mP[kPArrayWords];
    uint32_t mS[4][256];
    uint32_t mBulkKeys[kPArrayWords];
    LegacyStreamVariant mVariants[LegacyCipherConfig::kVariantCount];
    int8_t mStreamVersionVariants[LegacyCipherConfig::kStreamVersionCount] = {-1, -1, -1};
};

inline void PtrModifyRefCount(Blowfish* cipher, int delta) { cipher->AdjustRefCount(delta); }
