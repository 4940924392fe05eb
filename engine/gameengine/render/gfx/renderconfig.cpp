// RenderConfig: the render configuration record, its defaults and change
// reactions, and the accessors of the render tunables.
#include "gameengine/render/gfx/renderconfig.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/rendertargets.h"

namespace {

// Quality levels run from 0, the richest, to 4, the plainest. The tables sized by this count are
// indexed by level, so a new level needs an entry in each of them.
constexpr int32_t kLevelCount = 5;
constexpr int32_t kLowest = 4;
constexpr int32_t kPlatformCount = 16;
constexpr int32_t kDebugModeCount = 20;

// The position of a name is its feature number and its bit in every feature mask. Reordering the
// list would silently change what the masks below and the literal feature numbers in this file,
// such as 12, 13 and 14, refer to.
const char* const kFeatureNames[RenderConfig::kFeatureCount] = {
    "dof",
    "glow",
    "motionblur",
    "brush",
    "lowresalpha",
    "finalresolve",
    "bakelit",
    "nprlines",
    "computecullshadows",
    "depthcullshadows",
    "optimizesdsm",
    "bokeh",
    "enlighten",
    "invertz",
    "forwardkeyshadow",
    "occlusion",
    "computelightcluster",
    "lowreslight",
    "histencilshadow",
    "lod",
    "computeskinning",
    "forcedepth",
};

// Turns feature numbers into a mask at compile time: Bits({0, 2}) gives 1 | 4 = 5. Numbers must
// stay below 32, the width of the mask.
constexpr uint32_t Bits(std::initializer_list<int> features) {
    uint32_t mask = 0;
    for (int f : features)
        mask |= 1u << f;
    return mask;
}

// Features 14 and 18 are absent here; SetQualityDefaults adds 18 to level 2 and 14 to level 3
// only.
constexpr uint32_t kHighMask = Bits({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 19, 20, 21});
constexpr uint32_t kMidMaskNoBrush = Bits({0, 1, 4, 5, 6, 8, 12, 13, 15, 16, 17, 19, 20, 21});
constexpr uint32_t kLowestMask = Bits({5, 6, 13, 19, 20, 21});
constexpr uint32_t kBrush = Bits({3});
constexpr uint32_t kRichOnly = Bits({0, 2});  // dof and motionblur
// Bits 6, 9, 10, 14 and 18 are set: bakelit, depthcullshadows, optimizesdsm, forwardkeyshadow and
// histencilshadow stay off, even at levels whose mask has them, until SetFeatureEnabled turns them
// on.
constexpr uint32_t kSwitchedOffAtStart = 0x44640;

// Allowed levels by the platform enumeration's value.
constexpr uint32_t kPlatformLevels[kPlatformCount] = {0,    0,   0x3, 0,   0x4, 0x4, 0xC, 0x8,
                                                      0x18, 0x8, 0x3, 0x1, 0x1, 0x1, 0x3, 0x2};

// What differs from one quality level to the next. Values are stored as given and limited only
// when they are read.
struct LevelRecord {
    uint32_t mFeatures = 0;
    float mVisibilityThreshold = 0.0f;
    float mShadowVisibilityThreshold = 0.0f;
    float mLightVisibilityThreshold = 0.0f;
    float mDecalVisibleDistance = 0.0f;
};

struct Config {
    LevelRecord mLevels[kLevelCount];
    int32_t mDebugRenderMode = 0;
    // One mask shared by all levels, kept apart from the level masks: a feature is enabled when
    // the current level has its bit and this mask does not.
    uint32_t mSwitchedOff = 0;
    const char* mFeatureNames[RenderConfig::kFeatureCount] = {};
    Symbol mFeatureSymbols[RenderConfig::kFeatureCount];
    int32_t mHDRSurfaceFormat = 0;
    int32_t mShadowQuality = 0;
    float mRenderScale = 1.0f;
    // Above zero it takes precedence over mRenderScale, and the scale is then worked out from the
    // viewport height at each query.
    int32_t mTargetVerticalResolution = 0;
    float mHDRColorBufferScale = 1.0f;
    float mGlobalLODScale = 1.0f;
    // Raised by StepDebugRenderMode when it lands on a mode other than 0. It stays raised for the
    // life of the record.
    bool mDebugModeChanged = false;
    uint32_t mPlatformLevels[kPlatformCount] = {};
    uint32_t mDisallowedLevels = 0;
};

// Null before Initialize and after Shutdown. The accessors test for that and answer with a neutral
// value, so they can be called at either time.
std::unique_ptr<Config> gConfig;
// The current level lives beside the record so that the effect system can be
// given a level where the renderer never started (tools and tests).
std::atomic<int32_t> gQualityLevel{-1};

int32_t CurrentLevel() { return gQualityLevel.load(std::memory_order_relaxed); }

void SetupForQuality(int32_t level) { RenderTargets::SetupForQuality(level); }

// The refresh hook is looked up on each call, and without one installed the request is dropped.
void InvalidateAllScenes(uint32_t mask) {
    if (auto refresh = Tunables::GetChangeServices().mpRefreshScenes) refresh(mask);
}

// The tunables' "recreate render targets": only while a configuration exists.
void RecreateTargetsForCurrentLevel() {
    // Shutdown leaves this hook installed, so a tunable may still change when there is no record;
    // the test makes that a no-op.
    if (gConfig) SetupForQuality(CurrentLevel());
}

// The level's record, level -2 standing for the current one; null for
// anything else out of range.
LevelRecord* Level(int32_t level) {
    if (!gConfig) return nullptr;
    if (level == RenderConfig::kCurrentLevel) level = CurrentLevel();
    // The range check comes after the substitution because the current level can itself be -1,
    // when none has been chosen. The result is then null as well.
    return level >= 0 && level < kLevelCount ? &gConfig->mLevels[level] : nullptr;
}

// The comparison is written so that a NaN fails it and becomes 0; std::clamp would let the NaN
// through.
float Clamp01(float v) { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; }

// Shared reader of the 0 to 1 thresholds. The pointer to member picks the field, and a missing
// record or level reads as 0.
float LevelValue(int32_t level, float LevelRecord::*field) {
    const LevelRecord* record = Level(level);
    return record ? Clamp01(record->*field) : 0.0f;
}

// Stores the raw value, so an out-of-range setting is kept but LevelValue reports it clamped. An
// invalid level is ignored.
void SetLevelValue(int32_t level, float LevelRecord::*field, float value) {
    if (LevelRecord* record = Level(level)) record->*field = value;
}

// Bit n of the result stands for level n. Platform 8, for instance, has 0x18, which allows levels
// 3 and 4. An unknown platform allows none. It reads the constant table rather than the record's
// copy, so it also answers before Initialize.
uint32_t AllowedLevels() {
    const int32_t platform = QVPlatform::GetPlatformType();
    const uint32_t levels = platform >= 0 && platform < kPlatformCount ? kPlatformLevels[platform] : 0;
    return levels & ~(gConfig ? gConfig->mDisallowedLevels : 0u);
}

}  // namespace

// Device flags 18 and 19 are read through SetQualityDefaults during this call, so they have to be
// settled beforehand. A second call without a Shutdown between them does nothing.
void RenderConfig::Initialize() {
    if (gConfig) return;
    gConfig = std::make_unique<Config>();
    Config& c = *gConfig;
    // Drops any level that SetQualityLevel stored while there was no record; the platform's choice
    // below replaces it.
    gQualityLevel.store(-1, std::memory_order_relaxed);
    for (int32_t i = 0; i < kFeatureCount; ++i) {
        c.mFeatureNames[i] = kFeatureNames[i];
        c.mFeatureSymbols[i] = Symbol(kFeatureNames[i]);
    }
    SetQualityDefaults();

    // The whole set of hooks is read, changed and written back so that the others, such as the
    // scene refresh, are kept.
    Tunables::ChangeServices services = Tunables::GetChangeServices();
    services.mpRecreateRenderTargets = &RecreateTargetsForCurrentLevel;
    Tunables::SetChangeServices(services);

    // The lowest allowed number wins, which is the richest level: 0x18 starts at level 3. With no
    // allowed level the current one stays -1, no targets are set up here, and every feature reads
    // as unsupported. The defaults are already in place when SetupForQuality runs.
    const uint32_t allowed = AllowedLevels();
    for (int32_t level = 0; level < kLevelCount; ++level) {
        if ((allowed >> level) & 1u) {
            gQualityLevel.store(level, std::memory_order_relaxed);
            SetupForQuality(level);
            break;
        }
    }
}

// Can also be called on a live record, but it does not set up the render targets again. The
// general and light visibility thresholds are left as they are.
void RenderConfig::SetQualityDefaults() {
    if (!gConfig) return;
    Config& c = *gConfig;
    c.mHDRColorBufferScale = RenderDevice::HasDeviceFlag(19) ? 1.0f : 2.0f;
    c.mShadowQuality = 3;
    static constexpr float kShadowThresholds[kLevelCount] = {0.0003f, 0.001f, 0.002f, 0.002f, 0.002f};
    for (int32_t i = 0; i < kLevelCount; ++i) {
        c.mLevels[i].mShadowVisibilityThreshold = kShadowThresholds[i];
        c.mLevels[i].mDecalVisibleDistance = i == 0 ? 100.0f : 20.0f;
    }
    std::copy(std::begin(kPlatformLevels), std::end(kPlatformLevels), c.mPlatformLevels);
    // Brush joins the mid mask, and through it level 3, only when the device has flag 18.
    const uint32_t mid = kMidMaskNoBrush | (RenderDevice::HasDeviceFlag(18) ? kBrush : 0u);
    c.mLevels[0].mFeatures = kHighMask;
    c.mLevels[1].mFeatures = mid;
    // Level 2 is the high set without dof and motionblur but with histencilshadow. Level 3 derives
    // from the mid set in the same way, with forwardkeyshadow; the mid set never had motionblur,
    // so only dof is lost there.
    c.mLevels[2].mFeatures = (kHighMask | Bits({18})) & ~kRichOnly;
    c.mLevels[3].mFeatures = (mid | Bits({14})) & ~kRichOnly;
    c.mLevels[4].mFeatures = kLowestMask;
    // Added to the mask rather than assigned: features switched off earlier stay off, and the ones
    // in the constant go off again.
    c.mSwitchedOff |= kSwitchedOffAtStart;
}

void RenderConfig::Shutdown() {
    gConfig.reset();
    gQualityLevel.store(-1, std::memory_order_relaxed);
}

bool RenderConfig::Exists() { return gConfig != nullptr; }

// ---- quality levels ---------------------------------------------------------

uint32_t RenderConfig::GetAllowedQualityLevels() { return AllowedLevels(); }

// Answers for any platform, not just the running one, and takes no account of mDisallowedLevels.
// Without a record it is 0.
uint32_t RenderConfig::GetQualityLevelsForPlatform(int32_t platform) {
    return gConfig && platform >= 0 && platform < kPlatformCount ? gConfig->mPlatformLevels[platform] : 0;
}

int32_t RenderConfig::GetQualityLevel() { return CurrentLevel(); }

void RenderConfig::SetQualityLevel(int32_t level) {
    // The range is tested before the shift, since shifting by a negative count is undefined.
    const bool allowed = level >= 0 && level < kLevelCount && ((AllowedLevels() >> level) & 1u);
    if (!gConfig) {
        // Without a record only the number is kept and no targets are touched. Here -1 clears the
        // level; once a record exists, -1 is refused.
        if (allowed || level == -1) gQualityLevel.store(level, std::memory_order_relaxed);
        return;
    }
    if (!allowed || level == CurrentLevel()) return;
    // Stored before the set-up so that anything asking for the current level during it gets the
    // new one.
    gQualityLevel.store(level, std::memory_order_relaxed);
    SetupForQuality(level);
}

const char* RenderConfig::GetQualityLevelName(int32_t level) {
    static const char* const kNames[kLevelCount] = {"High", "Mid", "Low+", "Low", "Lowest"};
    return level >= 0 && level < kLevelCount ? kNames[level] : "None";
}

int32_t RenderConfig::FindQualityLevel(Symbol name) {
    for (int32_t level = 0; level < kLevelCount; ++level)
        if (Symbol(GetQualityLevelName(level)) == name) return level;
    // Not -1, as FindFeature returns: -2 stands for the current level in the per-level accessors,
    // so test for it before passing the result on.
    return -2;
}

// Scripts see a 0 to 9 scale that grows with quality, the reverse of the level numbers. With no
// record or no valid level the answer is the top value, 9.
int32_t RenderConfig::GetScriptQualityNumber(int32_t level) {
    static constexpr int32_t kNumbers[kLevelCount] = {9, 6, 3, 2, 0};
    return gConfig && level >= 0 && level < kLevelCount ? kNumbers[level] : 9;
}

// Accepts the numbers between those GetScriptQualityNumber produces: 8 gives level 0, 5 gives
// level 1, and zero or less gives the lowest. Each number produced there maps back to its own
// level.
int32_t RenderConfig::GetQualityForScriptNumber(int32_t number) {
    if (number >= 7) return 0;
    if (number >= 4) return 1;
    if (number == 3) return 2;
    if (number >= 1) return 3;
    return kLowest;
}

// ---- features -----------------------------------------------------------------

uint32_t RenderConfig::GetQualityFeatures(int32_t level) {
    const LevelRecord* record = Level(level);
    return record ? record->mFeatures : 0u;
}

// Tells what the current level offers, whether or not the feature has been switched off. The range
// test precedes the shift.
bool RenderConfig::IsFeatureSupported(int32_t feature) {
    const LevelRecord* record = Level(kCurrentLevel);
    return record && feature >= 0 && feature < kFeatureCount && ((record->mFeatures >> feature) & 1u);
}

bool RenderConfig::IsFeatureEnabled(int32_t feature) {
    // The first test is true only when a record exists, which is why gConfig can be dereferenced
    // after it.
    return IsFeatureSupported(feature) && !((gConfig->mSwitchedOff >> feature) & 1u);
}

// The switch applies to all levels. Turning on a feature the current level lacks leaves it
// disabled there, though the targets and scenes are still refreshed.
void RenderConfig::SetFeatureEnabled(int32_t feature, bool on) {
    if (!gConfig || feature < 0 || feature >= kFeatureCount) return;
    const uint32_t bit = 1u << feature;
    const bool off = (gConfig->mSwitchedOff & bit) != 0;
    // The two flags have opposite senses, so unequal values mean the feature is already in the
    // wanted state: off false with on true needs no work. When they are equal the bit must flip,
    // which the exclusive or does.
    if (off != on) return;
    gConfig->mSwitchedOff ^= bit;
    SetupForQuality(CurrentLevel());
    InvalidateAllScenes(Tunables::kRefreshAll);
    // Every projection's depth convention changes with it.
    if (feature == 13)
        if (auto invalidate = GetEngineServices().mpInvalidateCameras) invalidate();
}

// The symbols are filled in by Initialize, so nothing is found before it.
int32_t RenderConfig::FindFeature(Symbol name) {
    if (!gConfig) return -1;
    for (int32_t i = 0; i < kFeatureCount; ++i)
        if (gConfig->mFeatureSymbols[i] == name) return i;
    return -1;
}

const char* RenderConfig::GetFeatureName(int32_t feature) {
    return gConfig && feature >= 0 && feature < kFeatureCount ? gConfig->mFeatureNames[feature] : "";
}

// ---- shadows, lighting, capabilities ----------------------------------------------

int32_t RenderConfig::GetQualitySetting() {
    // The lowest level reports 0 whatever was set. The stored value is kept and shows again when
    // the level changes.
    return gConfig && CurrentLevel() != kLowest ? gConfig->mShadowQuality : 0;
}

void RenderConfig::SetShadowQuality(int32_t quality) {
    if (!gConfig || gConfig->mShadowQuality == quality) return;
    gConfig->mShadowQuality = quality;
    InvalidateAllScenes(Tunables::kRefreshAll);
}

// Gives 1 to 3, leaving 0 for an unknown name; the default of 3 corresponds to "high".
int32_t RenderConfig::FindShadowQuality(Symbol name) {
    static const Symbol kNames[] = {Symbol("low"), Symbol("medium"), Symbol("high")};
    for (int32_t i = 0; i < 3; ++i)
        if (kNames[i] == name) return i + 1;
    return 0;
}

bool RenderConfig::AreShadowsEnabled() { return GetShadowQuality() != 0; }

bool RenderConfig::IsShadowKindActive(int32_t kind) { return kind == 3 && AreShadowsEnabled(); }

// Kind 3 is deferred unless forwardkeyshadow is enabled. Only level 3 has that feature and it
// starts switched off, so by default kind 3 is deferred at every level.
bool RenderConfig::IsDeferredShadowKind(int32_t kind) {
    if (kind == 1 || kind == 2) return true;
    return kind == 3 && !IsFeatureEnabled(14);
}

bool RenderConfig::IsEnlightenEnabledForKind(int32_t kind) {
    return (kind == 0 || kind == 1) && IsFeatureEnabled(12);
}

bool RenderConfig::IsLightAssignmentComputeAllowed() {
    const int32_t level = CurrentLevel();
    // The record is tested as well as the level, because a level can be set where no record
    // exists.
    return gConfig && (level == 0 || level == 1) && GFXPlatform::HasCapability(7);
}

bool RenderConfig::IsBokehVariantAllowed() {
    return gConfig && CurrentLevel() == 0 && GFXPlatform::HasCapability(9);
}

// ---- antialiasing, ambient occlusion, depth of field ----------------------------

int32_t RenderConfig::GetEffectiveAntialiasType() {
    // Below the top level the costlier ranges collapse: types 3 to 5 become 1 and 6 to 8 become 9,
    // so type 7 gives 9 at level 1. Without a record the same reduction applies.
    const int32_t type = GetAntialiasType();
    if (gConfig && CurrentLevel() == 0) return type;
    if (type >= 3 && type <= 5) return 1;
    if (type >= 6 && type <= 8) return 9;
    return type;
}

int32_t RenderConfig::GetAOResolution() {
    // Any deinterleaving mode overrides the resolution setting and forces 0.
    return GetHBAODeinterleaving() != 0 ? 0 : GetHBAOResolutionSetting();
}

float RenderConfig::ClampDOFRadius(float radius) {
    const int32_t q = GetDOFQuality();
    const float limits[4] = {0.0f, GetDOFRadiusLow(), GetDOFRadiusMedium(), GetDOFRadiusHigh()};
    // Must come before limits is indexed by q. An unknown quality leaves the radius alone.
    if (q < 0 || q > 3) return radius;
    // In relative mode the radius is taken as a share of the high limit and applied to the limit
    // of the current quality. With a high limit of 8 and a medium one of 4, a radius of 6 at
    // quality 2 gives 0.75 * 4 = 3. Quality 0 gives 0 here, whereas in the absolute mode below it
    // returns the radius unchanged.
    if (GetDOFScaleByQuality()) {
        if (q == 3) return std::clamp(radius, 0.0f, limits[3]);
        const float high = limits[3];
        const float t = high != 0.0f ? Clamp01(radius / high) : 0.0f;
        return limits[q] * t;
    }
    return q == 0 ? radius : std::clamp(radius, 0.0f, limits[q]);
}

// ---- resolution and scales ------------------------------------------------------

float RenderConfig::GetRenderScale() {
    if (!gConfig) return 1.0f;
    if (gConfig->mTargetVerticalResolution > 0) {
        int32_t width = 0, height = 0;
        RenderDevice::GetGameViewportSize(width, height);
        if (height <= 0) return 1.0f;
        // A target of 1080 in a 2160-line viewport gives 0.5. A viewport smaller than the target
        // is capped at 1, so this path never scales up.
        return std::min(float(gConfig->mTargetVerticalResolution) / float(height), 1.0f);
    }
    return gConfig->mRenderScale;
}

bool RenderConfig::IsRenderScaled() {
    // A target resolution counts as scaled even when GetRenderScale works out to 1.
    return gConfig && (gConfig->mRenderScale < 1.0f || gConfig->mTargetVerticalResolution != 0);
}

// A fixed scale and a target resolution exclude each other, so each setter resets the other's
// field.
void RenderConfig::SetRenderScale(float scale) {
    if (!gConfig) return;
    gConfig->mRenderScale = scale;
    gConfig->mTargetVerticalResolution = 0;
}

void RenderConfig::SetRenderScaleForResolution(int32_t verticalResolution) {
    if (!gConfig) return;
    gConfig->mRenderScale = 1.0f;
    gConfig->mTargetVerticalResolution = verticalResolution;
}

float RenderConfig::GetHDRColorBufferScale() {
    if (!gConfig) return 1.0f;
    const float v = gConfig->mHDRColorBufferScale;
    // Kept between 0.1 and 10 on reading, with a NaN giving 0.1; the setter stores what it is
    // given.
    return v >= 0.1f ? std::min(v, 10.0f) : 0.1f;
}

void RenderConfig::SetHDRColorBufferScale(float scale) {
    if (gConfig) gConfig->mHDRColorBufferScale = scale;
}

float RenderConfig::GetGlobalLODScale() {
    if (!gConfig) return 1.0f;
    const float v = gConfig->mGlobalLODScale;
    return v >= 0.0f ? std::min(v, 100.0f) : 0.0f;
}

void RenderConfig::SetGlobalLODScale(float scale) {
    if (gConfig) gConfig->mGlobalLODScale = scale;
}

int32_t RenderConfig::GetHDRSurfaceFormat() { return gConfig ? gConfig->mHDRSurfaceFormat : 0; }

void RenderConfig::SetHDRSurfaceFormat(int32_t format) {
    // An unchanged format returns early, which spares setting up the render targets again.
    if (!gConfig || gConfig->mHDRSurfaceFormat == format) return;
    gConfig->mHDRSurfaceFormat = format;
    SetupForQuality(CurrentLevel());
}

// Gives 1 to 4, with 0 for an unknown name; 0 is also the value a new record starts with.
int32_t RenderConfig::FindHDRSurfaceFormat(Symbol name) {
    static const Symbol kNames[] = {Symbol("srgb"), Symbol("rgb10"), Symbol("rgb10f"), Symbol("rgb16f")};
    for (int32_t i = 0; i < 4; ++i)
        if (kNames[i] == name) return i + 1;
    return 0;
}

// ---- per-level thresholds ---------------------------------------------------------

float RenderConfig::GetVisibilityThreshold(int32_t level) {
    return LevelValue(level, &LevelRecord::mVisibilityThreshold);
}
float RenderConfig::GetShadowVisibilityThreshold(int32_t level) {
    return LevelValue(level, &LevelRecord::mShadowVisibilityThreshold);
}
float RenderConfig::GetLightVisibilityThreshold(int32_t level) {
    return LevelValue(level, &LevelRecord::mLightVisibilityThreshold);
}
float RenderConfig::GetDecalVisibleDistance(int32_t level) {
    const LevelRecord* record = Level(level);
    // A distance, not a fraction, so only negative values are cut; clamping to 1 would ruin the
    // defaults of 100 and 20.
    return record ? std::max(record->mDecalVisibleDistance, 0.0f) : 0.0f;
}
void RenderConfig::SetVisibilityThreshold(float value, int32_t level) {
    SetLevelValue(level, &LevelRecord::mVisibilityThreshold, value);
}
void RenderConfig::SetShadowVisibilityThreshold(float value, int32_t level) {
    SetLevelValue(level, &LevelRecord::mShadowVisibilityThreshold, value);
}
void RenderConfig::SetLightVisibilityThreshold(float value, int32_t level) {
    SetLevelValue(level, &LevelRecord::mLightVisibilityThreshold, value);
}
void RenderConfig::SetDecalVisibleDistance(float value, int32_t level) {
    SetLevelValue(level, &LevelRecord::mDecalVisibleDistance, value);
}

// ---- debug render mode ---------------------------------------------------------------

int32_t RenderConfig::GetDebugRenderMode() { return gConfig ? gConfig->mDebugRenderMode : 0; }

// Takes any number unchecked and does not raise the changed flag, unlike stepping.
void RenderConfig::SetDebugRenderMode(int32_t mode) {
    if (gConfig) gConfig->mDebugRenderMode = mode;
}

void RenderConfig::StepDebugRenderMode(bool forward) {
    if (!gConfig) return;
    // Wraps both ways: forward from 19 reaches 20 and becomes 0, back from 0 reaches -1 and
    // becomes 19. A number outside the range left by SetDebugRenderMode is brought back inside.
    int32_t mode = gConfig->mDebugRenderMode + (forward ? 1 : -1);
    if (mode < 0) mode = kDebugModeCount - 1;
    if (mode >= kDebugModeCount) mode = 0;
    gConfig->mDebugRenderMode = mode;
    if (mode != 0) gConfig->mDebugModeChanged = true;
}

bool RenderConfig::HasDebugRenderModeChanged() { return gConfig && gConfig->mDebugModeChanged; }

const char* RenderConfig::GetDebugRenderModeName(int32_t mode) {
    // Ordered by mode number. The array size is fixed, so a missing name would leave a null
    // pointer at the end rather than fail to compile.
    static const char* const kNames[kDebugModeCount] = {
        "Standard",      "Lightmap Only",    "Indirect (Enlighten) Only",
        "Base Texture",  "Normals",          "Diffuse Only",
        "Specular Only", "Light Only",       "Depth",
        "Light Count",   "Shadow Cascades",  "Mip Usage",
        "Alpha",         "Double Sided",     "LOD",
        "LOD Count",     "Screen Area",      "Draw Calls",
        "Color Range",   "Waveform Monitor",
    };
    return mode >= 0 && mode < kDebugModeCount ? kNames[mode] : "Unknown";
}

const char* RenderConfig::GetRenderLayerName(int32_t layer) {
    static const char* const kNames[] = {"unused",    "Main",          "Alpha",
                                         "EnvShadow", "CascadeShadow", "RayShadow"};
    return layer >= 0 && layer < int32_t(std::size(kNames)) ? kNames[layer] : "";
}

// ---- ambient light -----------------------------------------------------------------------

namespace {
// Held outside the record, so it works without one and keeps its value across Shutdown and
// Initialize.
bool gAmbientSpecularEnabled = true;
}  // namespace

bool RenderConfig::IsAmbientSpecularEnabled() { return gAmbientSpecularEnabled; }
void RenderConfig::SetAmbientSpecularEnabled(bool on) { gAmbientSpecularEnabled = on; }

// ---- intensity -------------------------------------------------------------------------

float RenderConfig::GetIntensity(bool) {
    // The HDR output query never answers on this platform, so no adjustment applies.
    return Tunables::gFramePassValues[1].Get();
}

void RenderConfig::SetIntensity(float value) {
    // The tunable is given the value directly, so the change does not depend on a preferences
    // object. Only when there is one is the value also written under the tunable's key and saved.
    Tunables::gFramePassValues[1].OnKeyChanged(&value);
    if (PropertySet* prefs = GameEngine::GetPreferencesObject()) {
        prefs->SetKeyValue(Tunables::gFramePassValues[1].GetKey(), value, true);
        GameEngine::SavePreferences();
    }
}

// ---- the render tunables ----------------------------------------------------------------
// Each accessor reads the tunable of its preference key: the keys are the
// only identity the preferences know, so this block is the one map from
// accessor to key.

int32_t RenderConfig::GetAntialiasType() { return Tunables::gAntialiasType.Get().mVal; }
int32_t RenderConfig::GetDOFQuality() { return Tunables::gDOFQualityLevel.Get().mVal; }
int32_t RenderConfig::GetBokehQuality() { return Tunables::gBokehQualityLevel.Get().mVal; }
int32_t RenderConfig::GetHBAOQuality() { return Tunables::gHBAOQualityLevel.Get().mVal; }
int32_t RenderConfig::GetHBAOResolutionSetting() { return Tunables::gHBAOResolution.Get().mVal; }
int32_t RenderConfig::GetHBAODeinterleaving() { return Tunables::gHBAODeinterleaving.Get().mVal; }
int32_t RenderConfig::GetHBAOPreset() { return Tunables::gHBAOPreset.Get().mVal; }
float RenderConfig::GetHBAOTunable() { return Tunables::gAmbientOcclusionAndShadowScale.Get(); }
bool RenderConfig::IsAmbientOcclusionEnabled() { return Tunables::gAmbientOcclusionEnabled.Get(); }
bool RenderConfig::GetDOFScaleByQuality() { return Tunables::gDOFBlurSizeRelative.Get(); }
// The limits are indexed from low to high, one less than the quality number ClampDOFRadius uses.
float RenderConfig::GetDOFRadiusHigh() { return Tunables::gDOFBlurLimits[2].Get(); }
float RenderConfig::GetDOFRadiusMedium() { return Tunables::gDOFBlurLimits[1].Get(); }
float RenderConfig::GetDOFRadiusLow() { return Tunables::gDOFBlurLimits[0].Get(); }
// The six parameters are near and far pairs for low, medium and high: near at an even index, far
// at the odd one after it.
float RenderConfig::GetDOFLowNearBlur() { return Tunables::gDOFParameters[0].Get(); }
float RenderConfig::GetDOFLowFarBlur() { return Tunables::gDOFParameters[1].Get(); }
float RenderConfig::GetDOFMediumNearBlur() { return Tunables::gDOFParameters[2].Get(); }
float RenderConfig::GetDOFMediumFarBlur() { return Tunables::gDOFParameters[3].Get(); }
float RenderConfig::GetDOFHighNearBlur() { return Tunables::gDOFParameters[4].Get(); }
float RenderConfig::GetDOFHighFarBlur() { return Tunables::gDOFParameters[5].Get(); }
bool RenderConfig::GetSceneSetupSwitch() { return Tunables::gDebugSwitches[0].Get(); }
bool RenderConfig::GetMeshRenderSwitch() { return Tunables::gDebugSwitches[1].Get(); }
bool RenderConfig::GetLineGenerationSwitch() { return Tunables::gDebugSwitches[2].Get(); }
bool RenderConfig::GetMeshFlagSwitch() { return Tunables::gDebugSwitches[3].Get(); }
bool RenderConfig::GetDOFSwitch() { return Tunables::gDebugSwitches[4].Get(); }
bool RenderConfig::GetLightGroupSwitch() { return Tunables::gLightGroups.Get(); }
bool RenderConfig::GetIdleSwitch() { return Tunables::gRenderConfigSwitch.Get(); }
bool RenderConfig::GetLightBufferSwitch() { return Tunables::gLightingParameterBuffers.Get(); }
bool RenderConfig::GetDeferredShadowSwitch() { return Tunables::gDeferredShadows.Get(); }
bool RenderConfig::GetMeshLightSwitch() { return Tunables::gMeshLighting.Get(); }
bool RenderConfig::GetTextTunable() { return Tunables::gTextTunable.Get(); }
bool RenderConfig::GetNodeLockSwitch() { return Tunables::gNodeListenersLeaveTransforms.Get(); }
// The level is held on a 0 to 255 scale and returned as a fraction: 51 gives 0.2. Values outside
// that scale are clamped.
float RenderConfig::GetBlackLevel() { return Clamp01(float(Tunables::gLevelLow.Get()) / 255.0f); }
float RenderConfig::GetWhiteLevel() { return Clamp01(float(Tunables::gLevelHigh.Get()) / 255.0f); }
int32_t RenderConfig::GetViewTunable() { return std::max(Tunables::gFramePassCount.Get(), 0); }
float RenderConfig::GetTAAMotionThreshold() { return Tunables::gTAAJitterFrameTimeLimit.Get(); }
// This array also holds the intensity at index 1, so the indices here must not be shifted.
float RenderConfig::GetSceneParamA() { return Tunables::gFramePassValues[2].Get(); }
float RenderConfig::GetSceneParamB() { return Tunables::gFramePassValues[0].Get(); }
