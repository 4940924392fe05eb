// Local light shadow maps: the shadow casters a light's cameras see, split
// into static and dynamic casters and into those its cache already holds;
// the cache of a light's static map (redrawn only when its set of static
// casters changes) and of its dynamic casters; and the EVSM conversion's
// program choice.
//
// A caster list entry's key carries the cameras that see the caster in bits
// 58..61 (bit 58 + camera index) above the caster's own static or dynamic
// key; the cache compares whole keys, so a caster seen by other cameras
// than last time counts as new.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/math/vector.h"
#include "gameengine/render/gfx/k7occlusion.h"

class LinearHeap;
class RenderTargetRegistry;
class RenderView;

enum ShadowCasterFlag : uint32_t {
    eShadowCaster_Static = 0x80000,
    eShadowCaster_NeverCached = 0x100000,  // a static caster drawn with the dynamic ones every update
    eShadowCaster_StaticAlt = 0x800000,
};

// One potential caster of the light scene.
struct LocalShadowCaster {
    uint64_t mStaticKey = 0;
    uint64_t mDynamicKey = 0;
    int32_t mRenderObjectIndex = -1;
    int32_t mEnvGroupIndex = -1;
    uint32_t mLightGroupMask = 0;
    uint32_t mFlags = 0;
    Vector3 mCentre;
    float mRadius = 0.0f;
    float mDistance = 0.0f;  // the queries' maximum distance (0: none)

    bool IsStatic() const { return (mFlags & (eShadowCaster_Static | eShadowCaster_StaticAlt)) != 0; }
};

struct ShadowCasterEntry {
    K7OcclusionQuery* mpQueries[4] = {};  // null for a camera that does not see it
    uint64_t mKey = 0;
    uint32_t mFlags = 0;
    uint32_t mRenderObjectIndex = 0;
};

struct ShadowCasterLists {
    enum : int32_t { eDynamicNew = 0, eStaticNew = 1, eDynamicCached = 2, eStaticCached = 3, eListCount = 4 };
    ShadowCasterEntry* mpEntries[eListCount] = {};
    uint32_t mCounts[eListCount] = {};
};

// The light as its caster culling sees it.
struct ShadowCasterLight {
    int32_t mType = 0;      // 0 point, 1 spot
    int32_t mMobility = 0;  // 0 static, 1 stationary, 2 moveable
    uint32_t mLightGroupMask = 0;
    int32_t mEnvGroupIndex = -1;  // below 0: casters of every group
    Vector3 mPosition;
    Vector3 mDirection;  // spot: unit axis of the cone
    float mRange = 0.0f;
    float mConeAngle = 0.0f;  // spot: full cone, radians
};

// What a light's last caster culling was given and answered, kept with its
// shadow data. When the light, its cameras' snapshots and the casters are
// bit for bit those of the last culling, every caster's queries would give
// the answers they gave then: the culling takes those answers (each result
// made again from its kept test record, as the query would have made it)
// and asks the light's cache again only where the cache's keys changed.
struct ShadowCullingMemo {
    struct Seen {
        ShadowCasterEntry mEntry;  // its queries unset
        K7OcclusionTestRecord mTests[4];  // per camera that sees it
        int32_t mList = 0;
        bool mbStatic = false;  // in the static lists
    };
    bool mbValid = false;
    bool mbStaticWanted = false;
    bool mbCacheCounts = false;
    int32_t mCameraCount = 0;
    ShadowCasterLight mLight;
    K7OcclusionCamera mCameras[4];
    std::vector<LocalShadowCaster> mCasters;
    std::vector<Seen> mSeen;  // in caster order
    // The cache's keys the lists were sorted against, and the sorted keys
    // of the seen static and dynamic casters (a cache that recorded these
    // lists holds exactly these).
    std::vector<uint64_t> mStaticKeys;
    std::vector<uint64_t> mDynamicKeys;
    std::vector<uint64_t> mSeenStaticKeys;
    std::vector<uint64_t> mSeenDynamicKeys;
    uint32_t mMask = 0;

    void Clear();
};

// What survives between a light's shadow updates.
struct LocalShadowMapCache {
    std::vector<uint64_t> mStaticKeys;  // sorted
    uint32_t mStaticFlags = 0;
    std::vector<uint64_t> mDynamicKeys;  // sorted
    uint32_t mDynamicFlags = 0;
    bool mbHasStaticMap = false;  // the persistent "StaticShadowMap" is held
    float mSoftness = 0.0f;  // the light's shadow softness at its last update: the conversion's blur
    uint32_t mLastUpdateFrame = 0;
    uint16_t mResolution = 0;
    uint32_t mUnchangedFrames = 0;  // kept by the light's shadow data
    bool mbStaticDirty = false;     // the static casters changed since the static map was drawn
    ShadowCullingMemo mCulling;     // the light's last caster culling

    bool HasStaticKey(uint64_t key) const;
    bool HasDynamicKey(uint64_t key) const;
};

// Where the EVSM conversion writes: the atlas target, the slice and the
// block's first texel.
struct EVSMOutputBlock {
    int32_t mTarget = -1;
    int32_t mSlice = 0;
    int32_t mX = 0;
    int32_t mY = 0;
};

// What one update of a light's maps has to draw.
struct ShadowMapRedraw {
    bool mbStatic = false;   // the static map is redrawn (its casters: both static lists)
    bool mbDynamic = false;  // the dynamic casters are drawn over it
    bool mbEVSM = false;     // the maps are converted (quality 0)
    int32_t mBlurKind = 0;   // 0 none, 1 3x3, 2 9x9
};

struct LocalShadowMaps {
    static constexpr int32_t kCameraKeyShift = 58;
    static constexpr uint64_t kCasterKeyMask = (uint64_t(1) << kCameraKeyShift) - 1;

    static uint64_t MakeCasterKey(uint32_t cameraMask, uint64_t casterKey) {
        return (uint64_t(cameraMask & 0xF) << kCameraKeyShift) | (casterKey & kCasterKeyMask);
    }
    // Whether the cache is consulted for the light: it is given and the
    // light is not moveable, or is moveable and unchanged for over 2 frames.
    static bool CacheCounts(const LocalShadowMapCache* cache, int32_t mobility);

    // The casters of the records that the light's cameras see (each camera's
    // query set, 1 or 4) into the four lists on the heap; answers the mask of
    // cameras that see at least one caster. With a memo, a culling given
    // what the last one was given reuses its answers (see ShadowCullingMemo),
    // and any other culling is kept in it.
    static uint32_t CullShadowCasters(LinearHeap* heap, ShadowCasterLists& out, const LocalShadowCaster* casters,
                                      uint32_t casterCount, const ShadowCasterLight& light,
                                      const LocalShadowMapCache* cache, K7OcclusionQuerySet* const* cameras,
                                      int32_t cameraCount, bool staticWanted, ShadowCullingMemo* memo = nullptr);
    // Brings the cache up to this update and says what to draw; false (the
    // last maps kept, the cache unchanged) when nothing has to be redrawn.
    static bool UpdateCache(LocalShadowMapCache& cache, const ShadowCasterLists& lists, int32_t mobility,
                            int32_t quality, uint32_t frame, ShadowMapRedraw& out);

    // 2 above a softness of 1.5, 1 above 0.01, else 0.
    static int32_t BlurKind(float softness);
    // The EVSM program (effect type) by depth layout (0 non-linear, 1
    // linear) and blur kind, with its name.
    static int32_t EVSMProgram(int32_t depthLayout, int32_t blurKind, const char** name);
    // Bit 44 with the EVSM feature flag, and bit 45 with both sources.
    static uint64_t EVSMFeatureBits(bool evsmFeature, bool hasStatic, bool hasDynamic);
};
