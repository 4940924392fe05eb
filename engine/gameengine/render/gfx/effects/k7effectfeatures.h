// Effect features and quality techniques: the 84 feature records, the five
// effect qualities, feature sets in their three forms, and the normalisation
// that brings a requested set to the form under which a permutation exists.
#pragma once

#include <cstdint>
#include <string_view>

class String;

// The platforms content is built for, by their stored numbers; the meta
// catalogue describes the same numbers as the enumeration EnumPlatformType.
enum PlatformType : int32_t {
    ePlatform_None = 0,
    ePlatform_All = 1,
    ePlatform_PC = 2,
    ePlatform_Wii = 3,
    ePlatform_Xbox = 4,
    ePlatform_PS3 = 5,
    ePlatform_Mac = 6,
    ePlatform_iPhone = 7,
    ePlatform_Android = 8,
    ePlatform_Vita = 9,
    ePlatform_Linux = 10,
    ePlatform_PS4 = 11,
    ePlatform_XBOne = 12,
    ePlatform_WiiU = 13,
    ePlatform_Win10 = 14,
    ePlatform_NX = 15,
    ePlatform_Count = 16,
};

constexpr int32_t kEffectFeatureCount = 84;
constexpr int32_t kEffectStaticFeatureCount = 54;
constexpr int32_t kEffectDynamicFeatureCount = 30;
constexpr int32_t kEffectQualityCount = 5;

// Feature n is bit n % 32 of word n / 32.
struct K7EffectFeatures {
    uint32_t mWords[3] = {0, 0, 0};
    bool Has(int32_t feature) const { return (mWords[feature >> 5] >> (feature & 31)) & 1u; }
    void Set(int32_t feature) { mWords[feature >> 5] |= 1u << (feature & 31); }
    bool operator==(const K7EffectFeatures& o) const {
        return mWords[0] == o.mWords[0] && mWords[1] == o.mWords[1] && mWords[2] == o.mWords[2];
    }
};
// Features 0..53 in bits 0..53.
struct K7EffectStaticFeatures {
    uint32_t mWords[2] = {0, 0};
    bool Has(int32_t feature) const { return (mWords[feature >> 5] >> (feature & 31)) & 1u; }
    void Set(int32_t feature) { mWords[feature >> 5] |= 1u << (feature & 31); }
    void Clear(int32_t feature) { mWords[feature >> 5] &= ~(1u << (feature & 31)); }
    bool operator==(const K7EffectStaticFeatures& o) const {
        return mWords[0] == o.mWords[0] && mWords[1] == o.mWords[1];
    }
};
// Bit d is feature 54 + d.
using K7EffectDynamicFeatures = uint32_t;

struct K7EffectFeatureDesc {
    const char* mpMacro = nullptr;
    const char* mpDisplayName = nullptr;
    const char* mpSuffix = nullptr;
    K7EffectStaticFeatures mRequired;
    K7EffectStaticFeatures mExcluded;
    K7EffectDynamicFeatures mImplied = 0;
    K7EffectDynamicFeatures mAnyOf = 0;
    uint32_t mQualityExclusion = 0;   // bit q: not at effect quality q
    uint32_t mPlatformExclusion = 0;  // bit p: not on platform p
    int32_t mMinVersion = -1;
    int32_t mMaxVersion = -1;
};

struct K7EffectQualityDesc {
    const char* mpMacro = nullptr;
    const char* mpSuffix = nullptr;
};

// Builds the tables of features and effect types, then the parameter table
// and the effect cache. Once, at render start-up.
void InitializeEffectFeatures();
// Test double's entry: the engine never asks; tests check start-up built the tables.
bool AreEffectFeaturesInitialized();

const K7EffectFeatureDesc& GetEffectFeatureDesc(int32_t feature);
const K7EffectQualityDesc& GetEffectQualityDesc(int32_t quality);
const char* GetEffectQualityMacro(int32_t quality);
// Specified with no engine user named.
const K7EffectFeatures& GetAllStaticFeatures();
// Specified with no engine user named.
const K7EffectFeatures& GetAllDynamicFeatures();
// Specified with no engine user named.
const K7EffectStaticFeatures& GetAllStaticFeatureWords();
// Specified with no engine user named.
const K7EffectDynamicFeatures& GetAllDynamicFeatureWord();

K7EffectStaticFeatures ExtractStaticFeatures(const K7EffectFeatures& features);
K7EffectDynamicFeatures ExtractDynamicFeatures(const K7EffectFeatures& features);
K7EffectFeatures JoinEffectFeatures(const K7EffectStaticFeatures& s, K7EffectDynamicFeatures d);
// The same conversions into an output the caller holds: each clears the
// output, then copies the part's bits (static bits 0..53 stay in place,
// dynamic bit k is full bit 54 + k).
// Specified with no engine user named.
void ExpandStaticEffectFeatures(K7EffectFeatures& out, const K7EffectStaticFeatures& staticFeatures);
// Specified with no engine user named.
void ExpandDynamicEffectFeatures(K7EffectFeatures& out, K7EffectDynamicFeatures dynamicFeatures);
// Specified with no engine user named.
void ExtractStaticEffectFeatures(K7EffectStaticFeatures& out, const K7EffectFeatures& features);
// Specified with no engine user named.
void ExtractDynamicEffectFeatures(K7EffectDynamicFeatures& out, const K7EffectFeatures& features);

// The effect version every feature bound is tested against (the render
// configuration's constant answer).
int32_t GetEffectVersion();

K7EffectStaticFeatures NormalizeStaticFeatures(int32_t effectType, const K7EffectStaticFeatures& requested,
                                               int32_t quality);
K7EffectStaticFeatures NormalizeStaticFeaturesForQuality(const K7EffectStaticFeatures& requested,
                                                         int32_t quality);
K7EffectDynamicFeatures NormalizeDynamicFeatures(int32_t effectType,
                                                 const K7EffectStaticFeatures& staticFeatures,
                                                 K7EffectDynamicFeatures requested, int32_t quality,
                                                 int32_t platform);
int32_t CountDynamicFeatureVariants(int32_t effectType, const K7EffectStaticFeatures& staticFeatures,
                                    int32_t quality);
// Specified with no engine user named.
K7EffectDynamicFeatures GetAvailableDynamicFeatures(int32_t quality, int32_t platform);
// Specified with no engine user named.
bool AreStaticFeaturesNormalized(int32_t effectType, const K7EffectStaticFeatures& features, int32_t quality);
// Specified with no engine user named.
bool AreDynamicFeaturesNormalized(int32_t effectType, const K7EffectStaticFeatures& staticFeatures,
                                  K7EffectDynamicFeatures features, int32_t quality, int32_t platform);
// Specified with no engine user named.
bool IsEffectFeatureInVersion(int32_t feature);

int32_t MapQualityToEffectQuality(int32_t renderQualityLevel);
int32_t GetCurrentEffectQuality();
// Specified with no engine user named.
uint32_t GetAllEffectQualitiesMask();
// Specified with no engine user named.
uint32_t MapQualityMaskToEffectQualityMask(uint32_t renderQualityMask);

int32_t FindEffectFeatureByToken(std::string_view token);
// Specified with no engine user named.
int32_t FindEffectFeatureByToken(const String& token);
inline int32_t FindEffectFeatureByToken(const char* token) { return FindEffectFeatureByToken(std::string_view(token ? token : "")); }
// Specified with no engine user named.
int32_t FindDynamicFeatureByDisplayName(std::string_view name);
// Specified with no engine user named.
int32_t FindDynamicFeatureByDisplayName(const String& name);
// Specified with no engine user named.
inline int32_t FindDynamicFeatureByDisplayName(const char* name) {
    return FindDynamicFeatureByDisplayName(std::string_view(name ? name : ""));
}

// Specified with no engine user named.
void DumpEffectFeatures(const K7EffectFeatures& features);

// The engine's debug trace of the effect system. It writes nothing unless a
// hook is set (tests listen through it).
using EffectTraceHook = void (*)(const char* line, void* user);
// Test double's entry: the engine never calls this; tests inject a listener for the effect trace.
void SetEffectTraceHook(EffectTraceHook hook, void* user);
void EffectTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
