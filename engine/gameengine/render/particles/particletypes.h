// The value types particle settings are stored as: the emitter enumerations,
// the level-of-detail key, the property connection, and the small records
// the emitter shares with the buckets.
#pragma once

#include <cstdint>

#include "gameengine/core/math/color.h"
#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/base/metatypename.h"

// Each emitter choice is a small struct around one int32_t, mVal, with a default, an explicit
// constructor from a number and comparison by that number. The two records, ParticleLODKey and
// ParticlePropConnect, hold plain values with an exact operator==, and their static meta
// operations take untyped pointers so that the meta system can call them without knowing the type.
// The macros after the types tie each one to its registered name. ComputeSortKeys in the particle
// buckets chooses its sort factors from the geometry, sort mode and constraint numbers defined
// here.
class MetaClassDescription;
struct MetaMemberDescription;

// The order of an emitter's colour set: by red, green, then blue; alpha
// takes no part, so two colours differing only in alpha are one element.
inline bool operator<(const Color& a, const Color& b) {
    // Each channel decides only when the ones before it tie: (1, 0, 0.2) sorts before (1, 0, 0.5)
    // on blue alone. Equality for the set means that neither colour is less than the other.
    if (a.r != b.r) return a.r < b.r;
    if (a.g != b.g) return a.g < b.g;
    return a.b < b.b;
}

// Emitter enumerations: numbered from 1 in the order their names list.
struct EnumEmitterSpawnShape : EnumBase {
    // The enumerators are unscoped inside the struct, so they are reached through its name yet
    // compare directly with an int32_t. Counting starts at 1, so a zeroed mVal matches no
    // enumerator.
    enum : int32_t {
        eEmitterSpawn_Box = 1,
        eEmitterSpawn_Sphere = 2,
        eEmitterSpawn_Cylinder = 3,
        eEmitterSpawn_ToTarget = 4,
        eEmitterSpawn_Particle = 5,
        eEmitterSpawn_ParticleInterpolate = 6,
        eEmitterSpawn_Bones = 7,
        eEmitterSpawn_BoneBoxes = 8,
    };
    int32_t mVal = eEmitterSpawn_Box;
    constexpr EnumEmitterSpawnShape() = default;
    // Explicit, so a bare number does not silently turn into a spawn shape. The value is stored
    // unchecked, and one outside 1 to 8 is kept as given; the other wrappers' constructors behave
    // the same way.
    constexpr explicit EnumEmitterSpawnShape(int32_t value) : mVal(value) {}
    // Specified with no engine user named.
    friend constexpr bool operator==(EnumEmitterSpawnShape a, EnumEmitterSpawnShape b) { return a.mVal == b.mVal; }
};

struct EnumEmitterBoneSelection : EnumBase {
    enum : int32_t { eEmitterBoneSelection_All = 1, eEmitterBoneSelection_Children = 2 };
    // A default-built selection takes all bones, not just the children.
    int32_t mVal = eEmitterBoneSelection_All;
    constexpr EnumEmitterBoneSelection() = default;
    constexpr explicit EnumEmitterBoneSelection(int32_t value) : mVal(value) {}
    // Specified with no engine user named.
    friend constexpr bool operator==(EnumEmitterBoneSelection a, EnumEmitterBoneSelection b) {
        return a.mVal == b.mVal;
    }
};

struct EnumEmitterColorType : EnumBase {
    enum : int32_t {
        eEmitterColorType_Constant = 1,
        eEmitterColorType_Random_Lerp = 2,
        eEmitterColorType_Random_Discrete = 3,
        eEmitterColorType_BurstLife_Lerp = 4,
        eEmitterColorType_Index_Lerp = 5,
        eEmitterColorType_KeyControl01 = 6,
    };
    int32_t mVal = eEmitterColorType_Constant;
    constexpr EnumEmitterColorType() = default;
    constexpr explicit EnumEmitterColorType(int32_t value) : mVal(value) {}
    // Specified with no engine user named.
    friend constexpr bool operator==(EnumEmitterColorType a, EnumEmitterColorType b) { return a.mVal == b.mVal; }
};

// The constraint also affects drawing: ComputeSortKeys orders a strip youngest first only when its
// owner has None here, and oldest first for the three point constraints.
struct EnumEmitterConstraintType : EnumBase {
    enum : int32_t {
        // None is 1, not 0, so testing mVal for zero does not detect an unconstrained emitter.
        eEmitterConstraintType_None = 1,
        eEmitterConstraintType_0Point = 2,
        eEmitterConstraintType_1Point = 3,
        eEmitterConstraintType_2Point = 4,
    };
    int32_t mVal = eEmitterConstraintType_None;
    constexpr EnumEmitterConstraintType() = default;
    constexpr explicit EnumEmitterConstraintType(int32_t value) : mVal(value) {}
    // Specified with no engine user named.
    friend constexpr bool operator==(EnumEmitterConstraintType a, EnumEmitterConstraintType b) {
        return a.mVal == b.mVal;
    }
};

struct EnumEmitterParticleCountType : EnumBase {
    enum : int32_t { eEmitterParticleCountType_Count = 1, eEmitterParticleCountType_SpawnVolParticleCount = 2 };
    // Counts particles directly unless the spawn volume's particle count is chosen.
    int32_t mVal = eEmitterParticleCountType_Count;
    constexpr EnumEmitterParticleCountType() = default;
    constexpr explicit EnumEmitterParticleCountType(int32_t value) : mVal(value) {}
    // Specified with no engine user named.
    friend constexpr bool operator==(EnumEmitterParticleCountType a, EnumEmitterParticleCountType b) {
        return a.mVal == b.mVal;
    }
};

struct EnumEmitterSpriteAnimationType : EnumBase {
    enum : int32_t { eEmitterSpriteAnimationType_Linear = 1, eEmitterSpriteAnimationType_Random = 2 };
    int32_t mVal = eEmitterSpriteAnimationType_Linear;
    constexpr EnumEmitterSpriteAnimationType() = default;
    constexpr explicit EnumEmitterSpriteAnimationType(int32_t value) : mVal(value) {}
    // Specified with no engine user named.
    friend constexpr bool operator==(EnumEmitterSpriteAnimationType a, EnumEmitterSpriteAnimationType b) {
        return a.mVal == b.mVal;
    }
};

// Separate from EnumEmitterSpriteAnimationType, and the numbers do not carry over: Random is 1
// here but 2 there, so a value must not be copied between the two.
struct EnumEmitterSpriteAnimationSelection : EnumBase {
    enum : int32_t {
        eEmitterSpriteAnimationSelection_Random = 1,
        eEmitterSpriteAnimationSelection_LinearLoop = 2,
        eEmitterSpriteAnimationSelection_LinearStretch = 3,
        eEmitterSpriteAnimationSelection_KeyControl01 = 4,
    };
    int32_t mVal = eEmitterSpriteAnimationSelection_Random;
    constexpr EnumEmitterSpriteAnimationSelection() = default;
    constexpr explicit EnumEmitterSpriteAnimationSelection(int32_t value) : mVal(value) {}
    // Specified with no engine user named.
    friend constexpr bool operator==(EnumEmitterSpriteAnimationSelection a, EnumEmitterSpriteAnimationSelection b) {
        return a.mVal == b.mVal;
    }
};

struct EnumEmitterTriggerEnable : EnumBase {
    enum : int32_t {
        eEmitterTriggerEnable_None = 1,
        eEmitterTriggerEnable_AgentVis = 2,
        eEmitterTriggerEnable_AgentVisInvert = 3,
        eEmitterTriggerEnable_Default = 4,
    };
    // A default-built value is None (1), not the enumerator named Default (4), which has to be set
    // explicitly.
    int32_t mVal = eEmitterTriggerEnable_None;
    constexpr EnumEmitterTriggerEnable() = default;
    constexpr explicit EnumEmitterTriggerEnable(int32_t value) : mVal(value) {}
    friend constexpr bool operator==(EnumEmitterTriggerEnable a, EnumEmitterTriggerEnable b) {
        return a.mVal == b.mVal;
    }
};

struct EnumEmittersEnableType : EnumBase {
    enum : int32_t { eEmittersEnableType_All = 1, eEmittersEnableType_Random = 2, eEmittersEnableType_Sequential = 3 };
    // All emitters are enabled unless a random or sequential choice is set.
    int32_t mVal = eEmittersEnableType_All;
    constexpr EnumEmittersEnableType() = default;
    constexpr explicit EnumEmittersEnableType(int32_t value) : mVal(value) {}
    // Specified with no engine user named.
    friend constexpr bool operator==(EnumEmittersEnableType a, EnumEmittersEnableType b) { return a.mVal == b.mVal; }
};

// The numbers fall into groups: 1 and 2 are the force and the attractor, 3 and 4 the kill shapes,
// 5 to 8 the collision shapes.
struct EnumParticleAffectorType : EnumBase {
    enum : int32_t {
        eParticleAffector_Force = 1,
        eParticleAffector_Attractor = 2,
        eParticleAffector_KillPlane = 3,
        eParticleAffector_KillBox = 4,
        eParticleAffector_CollisionPlane = 5,
        eParticleAffector_CollisionSphere = 6,
        eParticleAffector_CollisionBox = 7,
        eParticleAffector_CollisionCylinder = 8,
    };
    int32_t mVal = eParticleAffector_Force;
    constexpr EnumParticleAffectorType() = default;
    constexpr explicit EnumParticleAffectorType(int32_t value) : mVal(value) {}
    // Specified with no engine user named.
    friend constexpr bool operator==(EnumParticleAffectorType a, EnumParticleAffectorType b) {
        return a.mVal == b.mVal;
    }
};

// ComputeSortKeys treats the two strip types apart from the rest: their key comes from age and the
// owner's constraint, whatever the sort mode, although the mode None still skips the sort itself.
struct EnumParticleGeometryType : EnumBase {
    enum : int32_t {
        eParticleGeometry_Sprite = 1,
        eParticleGeometry_Quad = 2,
        eParticleGeometry_Streak = 3,
        eParticleGeometry_Strip = 4,
        eParticleGeometry_StripFacing = 5,
        // None is the last value here, while the constraint, trigger and sort mode enumerations
        // have it first. With this geometry both sort factors stay 0, so keys carry no order.
        eParticleGeometry_None = 6,
    };
    int32_t mVal = eParticleGeometry_Sprite;
    constexpr EnumParticleGeometryType() = default;
    constexpr explicit EnumParticleGeometryType(int32_t value) : mVal(value) {}
    // Specified with no engine user named.
    friend constexpr bool operator==(EnumParticleGeometryType a, EnumParticleGeometryType b) {
        return a.mVal == b.mVal;
    }
};

// The mode picks what the key measures. ByDistance uses depth, and since the largest key goes
// first, the farthest particle leads, which suits back-to-front blending. The two age modes use
// the same age with opposite signs.
struct EnumParticleSortMode : EnumBase {
    enum : int32_t {
        eParticleSortMode_None = 1,
        eParticleSortMode_ByDistance = 2,
        eParticleSortMode_YoungestFirst = 3,
        eParticleSortMode_OldestFirst = 4,
    };
    // Depth order is the default; unsorted drawing has to be asked for with None.
    int32_t mVal = eParticleSortMode_ByDistance;
    constexpr EnumParticleSortMode() = default;
    constexpr explicit EnumParticleSortMode(int32_t value) : mVal(value) {}
    // Specified with no engine user named.
    friend constexpr bool operator==(EnumParticleSortMode a, EnumParticleSortMode b) { return a.mVal == b.mVal; }
};

// The string repeats the type's C++ spelling, with the struct keyword included. All twelve
// wrappers above have a line here.
QV_ENUM_WRAPPER_META(EnumEmitterSpawnShape, "struct EnumEmitterSpawnShape");
QV_ENUM_WRAPPER_META(EnumEmitterBoneSelection, "struct EnumEmitterBoneSelection");
QV_ENUM_WRAPPER_META(EnumEmitterColorType, "struct EnumEmitterColorType");
QV_ENUM_WRAPPER_META(EnumEmitterConstraintType, "struct EnumEmitterConstraintType");
QV_ENUM_WRAPPER_META(EnumEmitterParticleCountType, "struct EnumEmitterParticleCountType");
QV_ENUM_WRAPPER_META(EnumEmitterSpriteAnimationType, "struct EnumEmitterSpriteAnimationType");
QV_ENUM_WRAPPER_META(EnumEmitterSpriteAnimationSelection, "struct EnumEmitterSpriteAnimationSelection");
QV_ENUM_WRAPPER_META(EnumEmitterTriggerEnable, "struct EnumEmitterTriggerEnable");
QV_ENUM_WRAPPER_META(EnumEmittersEnableType, "struct EnumEmittersEnableType");
QV_ENUM_WRAPPER_META(EnumParticleAffectorType, "struct EnumParticleAffectorType");
QV_ENUM_WRAPPER_META(EnumParticleGeometryType, "struct EnumParticleGeometryType");
QV_ENUM_WRAPPER_META(EnumParticleSortMode, "struct EnumParticleSortMode");

// The scales of one particle quality level. Text form: up to four floats
// separated by blanks; there is no text to write.
struct ParticleLODKey {
    // A scale of 1 is neutral, so a default-built key changes nothing it multiplies. The order of
    // the four fields is also the order in which FromString reads its numbers.
    float mCountScale = 1.0f;
    float mStrideScale = 1.0f;
    float mDivisionScale = 1.0f;
    float mLifeScale = 1.0f;

    // The comparison is exact, without a tolerance, and a key holding a value that is not a number
    // does not even equal itself. A field added to the struct must be added here too, or the meta
    // comparison will overlook it.
    friend bool operator==(const ParticleLODKey& a, const ParticleLODKey& b) {
        return a.mCountScale == b.mCountScale && a.mStrideScale == b.mStrideScale &&
               a.mDivisionScale == b.mDivisionScale && a.mLifeScale == b.mLifeScale;
    }

    // Expects a String in userData and overwrites all four scales on success, including those the
    // text leaves out.
    static int32_t MetaOperation_FromString(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    // Fails for any input, so a key read from text cannot be written back through this operation.
    static int32_t MetaOperation_ToString(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                          void* userData);
    // Expects an EquivalenceRequest in userData whose mpOther points at another ParticleLODKey;
    // the pointer is cast without a type check.
    static int32_t MetaOperation_Equivalence(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);
};

// One driver connection: a driver value in [mDriveMin, mDriveMax] mapped to
// [mModMin, mModMax] of the modified emitter value.
struct ParticlePropConnect {
    int32_t mModType = 1;
    // Both ranges default to 0 to 1, so a new connection starts with the driver and the modified
    // value on the same span.
    float mModMin = 0.0f;
    float mModMax = 1.0f;
    int32_t mDriveType = 3;
    float mDriveMin = 0.0f;
    float mDriveMax = 1.0f;
    bool mInvert = false;

    // All seven fields take part, so connections that differ only in mInvert are unequal even when
    // their ranges match.
    friend bool operator==(const ParticlePropConnect& a, const ParticlePropConnect& b) {
        return a.mModType == b.mModType && a.mModMin == b.mModMin && a.mModMax == b.mModMax &&
               a.mDriveType == b.mDriveType && a.mDriveMin == b.mDriveMin && a.mDriveMax == b.mDriveMax &&
               a.mInvert == b.mInvert;
    }

    // No text form either way.
    static int32_t MetaOperation_NoText(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                        void* userData);
    // Works like the key's comparison: the answer goes to mbEqual, and a missing object, request
    // or mpOther makes it fail without writing one.
    static int32_t MetaOperation_Equivalence(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);
};

// The type name and the declaration come in pairs, one pair for each record, placed after the
// structs are complete.
QV_META_TYPE_NAME(ParticleLODKey, "struct ParticleLODKey");
QV_META_DECLARE_TYPE(ParticleLODKey);
QV_META_TYPE_NAME(ParticlePropConnect, "struct ParticlePropConnect");
QV_META_DECLARE_TYPE(ParticlePropConnect);
