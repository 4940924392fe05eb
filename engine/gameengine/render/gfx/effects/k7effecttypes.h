// Effect types, their descriptions and names: the 219 effect types, effect
// names built from type, features, user value and quality, the look-ups from
// names back to them, and the mounting of the shader packages.
#pragma once

#include <cstdint>
#include <string_view>

#include "gameengine/render/gfx/effects/k7effectfeatures.h"

class String;

constexpr int32_t kEffectTypeCount = 219;

enum K7EffectCategory : int32_t {
    eEffectCategory_Scene = 0,
    eEffectCategory_Particle = 1,
    eEffectCategory_Deferred = 2,
    eEffectCategory_Post = 3,
    eEffectCategory_Utility = 4,
    eEffectCategory_Compute = 5,
};

struct K7EffectDesc {
    struct Quality {
        K7EffectFeatures mExtraFeatures;
        K7EffectStaticFeatures mAllowedStatic;
        K7EffectDynamicFeatures mAllowedDynamic = 0;
    };
    const char* mpName = nullptr;
    const char* mpSourceFile = nullptr;
    const char* mpDefines = nullptr;
    int32_t mCategory = -1;
    K7EffectFeatures mBaseFeatures;
    Quality mQualities[kEffectQualityCount];
    uint32_t mQualityAvailability = 0;  // bit q: not built for effect quality q
    uint32_t mPlatformExclusion = 0;    // bit p: absent on platform p
};

// Fills the descriptions and their allowed masks (InitializeEffectFeatures runs it).
void InitializeEffectTypes();

const K7EffectDesc& GetEffectDescription(int32_t effectType);
const char* GetEffectTypeName(int32_t effectType);
// Specified with no engine user named.
const char* GetEffectCategoryName(int32_t category);
const K7EffectStaticFeatures& GetEffectAllowedStatic(int32_t effectType, int32_t quality);
K7EffectDynamicFeatures GetEffectAllowedDynamic(int32_t effectType, int32_t quality);

// Writes the effect name into the buffer, always NUL-terminated within
// bufferSize, and returns its length. No allocation.
int32_t MakeEffectName(char* buffer, int32_t bufferSize, int32_t effectType, const K7EffectFeatures& features,
                       const uint32_t* qualityMask, uint64_t userValue, bool debug, const char* extension);
int32_t AppendEffectFeatureSuffixes(char* buffer, int32_t bufferSize, const K7EffectFeatures& features);
int32_t AppendEffectQualitySuffixes(char* buffer, int32_t bufferSize, const uint32_t* qualityMask);

int32_t FindEffectTypeByName(std::string_view name);
// Specified with no engine user named.
int32_t FindEffectTypeByName(const String& name);
inline int32_t FindEffectTypeByName(const char* name) { return FindEffectTypeByName(std::string_view(name ? name : "")); }
// Specified with no engine user named.
int32_t FindEffectQualityByName(std::string_view name);
// Specified with no engine user named.
int32_t FindEffectQualityByName(const String& name);
// Specified with no engine user named.
inline int32_t FindEffectQualityByName(const char* name) { return FindEffectQualityByName(std::string_view(name ? name : "")); }
// Specified with no engine user named.
bool ParseEffectFeatures(std::string_view name, K7EffectFeatures& features);
// Specified with no engine user named.
bool ParseEffectFeatures(const String& name, K7EffectFeatures& features);
// Specified with no engine user named.
inline bool ParseEffectFeatures(const char* name, K7EffectFeatures& features) {
    return ParseEffectFeatures(std::string_view(name ? name : ""), features);
}
// Specified with no engine user named.
uint64_t ParseEffectUserValue(std::string_view name);
// Specified with no engine user named.
uint64_t ParseEffectUserValue(const String& name);
// Specified with no engine user named.
inline uint64_t ParseEffectUserValue(const char* name) { return ParseEffectUserValue(std::string_view(name ? name : "")); }

// Mounts the shader packages once per effect cache; engine start-up.
void InitializeEffectPackages();
// Destroys the effect cache (and so clears the packages' mark).
void ShutdownEffectPackages();

// At most size - 1 characters and a NUL; the count copied.
int32_t CopyStringBounded(char* buffer, const char* text, int32_t size);
// printf into the buffer; on overflow size - 1 characters are kept and size - 1 returned.
// Specified with no engine user named.
int32_t PrintBounded(char* buffer, int32_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
