// The particle properties resource (extension "particle"): named animations
// with optional embedded chores and baked sample tables, and up to four
// embedded textures. The stream reader refuses a file that claims more than
// four texture slots or a sample table that is negative or passes the end.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/base/metatypename.h"

class Chore;
class K7Texture;
class MetaClassDescription;
struct MetaMemberDescription;

// A baked table of 48-byte samples (three rows of four floats).
class ParticlePropertySamples {
public:
    static constexpr int32_t kFloatsPerSample = 12;
    // One sample: its twelve floats.
    struct SampleRow {
        float mValues[kFloatsPerSample] = {};
    };

    ParticlePropertySamples() = default;
    ParticlePropertySamples(const ParticlePropertySamples&) = delete;
    ParticlePropertySamples& operator=(const ParticlePropertySamples&) = delete;
    ~ParticlePropertySamples() { Free(); }

    // Frees the array and makes a zero-filled one of count samples.
    bool Allocate(int32_t count);
    // A new block holding a copy of this one's samples; null when memory
    // runs out.
    ParticlePropertySamples* Clone() const;
    void Free();
    // Linear lookup in sample units: below 0 the first sample; at or above
    // the last index the last one (both neighbours are held in the table).
    // Specified with no engine user named.
    SampleRow Sample(float position) const;
    // Test double's entry: the engine never asks; tests read the sample count.
    int32_t GetCount() const { return mSampleCount; }
    // Test double's entry: the engine never asks; tests write and read the samples.
    SampleRow* GetData() { return mpSamples; }

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static const struct MetaTypeFunctions kTypeFunctions;

    int32_t mSampleCount = 0;

private:
    SampleRow* mpSamples = nullptr;
    // The samples mpSamples holds (mSampleCount is a stored member and may
    // be changed from outside).
    int32_t mAllocatedCount = 0;
};

class ParticleProperties {
public:
    static constexpr int32_t kTextureSlots = 4;

    struct AnimationParams {
        Vector3 mPositionMin;
        Vector3 mPositionMax;
    };
    struct Animation {
        Symbol mName;
        AnimationParams mParams;
        Flags mDataFlags;
        // Owned by the resource; copies share it.
        ParticlePropertySamples* mpSamples = nullptr;
        // The embedded chore, held in the object cache (persistent while the
        // resource lives) under "<resource address>:<animation symbol>.chore".
        Handle<Chore> mhEmbeddedChore;
    };
    enum : uint32_t { eData_Chore = 0x1, eData_Samples = 0x2 };

    ParticleProperties() = default;
    // A copy owns copies of the source's sample blocks (each resource frees
    // only its own) and points its animations at the source's chores. The
    // textures belong to the source alone: the copy's slots stay empty and
    // their flags clear.
    ParticleProperties(const ParticleProperties& other);
    ParticleProperties& operator=(const ParticleProperties&) = delete;
    ~ParticleProperties() { Clear(); }

    int32_t FindAnimation(Symbol name) const;
    int32_t GetAnimationCount() const { return mAnimations.GetSize(); }
    K7Texture* GetTexture(int32_t slot) const;
    void Clear();

    static int32_t MetaOperation_SetObjectName(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                               void* userData);
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    // The members' finish, then that of every embedded chore, sample table
    // and embedded texture in stream order; succeeds only when every step did.
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                                 void* userData);
    static const struct MetaTypeFunctions kTypeFunctions;

    String mName;
    Flags mTextureFlags;
    int32_t mTextureCount = kTextureSlots;
    DCArray<Animation> mAnimations;
    K7Texture* mpTextures[kTextureSlots] = {};
    // False in a copy: the embedded chores are the source's cache entries.
    bool mbOwnsChores = true;
};

QV_META_TYPE_NAME(ParticlePropertySamples, "class ParticlePropertySamples");
QV_META_DECLARE_TYPE(ParticlePropertySamples);
QV_META_TYPE_NAME(ParticleProperties::AnimationParams, "struct ParticleProperties::AnimationParams");
QV_META_DECLARE_TYPE(ParticleProperties::AnimationParams);
QV_META_TYPE_NAME(ParticleProperties::Animation, "struct ParticleProperties::Animation");
QV_META_DECLARE_TYPE(ParticleProperties::Animation);
QV_META_TYPE_NAME(ParticleProperties, "class ParticleProperties");
QV_META_DECLARE_TYPE(ParticleProperties);
QV_DECLARE_HANDLES(ParticleProperties);
