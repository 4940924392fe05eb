// Animation: the resource of animation files ("anm"), a named, timed set of
// animated values, with its value block reader (layouts 0 to 5) and writer
// (layout 5). Values read from layout 4 and later live back to back in one
// storage block and keep their key data in one key buffer.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/handles/resourcemeta.h"
#include "gameengine/meta/resources/toolprops.h"

class Agent;
class HandleObjectInfo;
class LookAtBlockingValue;
class String;
class MetaStream;
template <class T>
class KeyframedValue;

class Animation {
public:
    // The value block layout the writer puts out.
    static constexpr int32_t kWriteVersion = 5;
    // Key data a file may ask for; more is taken as a failed allocation.
    static constexpr int32_t kMaxKeyBufferBytes = 256 * 1024 * 1024;

    Animation();
    // Takes over name, length, values, storage and key buffer; version,
    // flags and additive mask start at 0.
    Animation(Animation&& other) noexcept;
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;
    virtual ~Animation();
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObject() { return this; }

    // Destroys the owned values, frees storage and key buffer, length 0.
    void Clear();
    // Appends *value, taking it from the caller (the pointer is cleared); a
    // full value array grows by max(capacity, 10). False, and nothing taken,
    // for no value or when the array cannot grow.
    bool AddValue(AnimationValueInterfaceBase** value);
    // A new keyframed float value without keys, named `name`, with the
    // value-type code and flag 0x100000 (a transient property), appended to
    // the values; its range is the caller's to set. Also written to *out
    // when out is given. Null (logged) when it cannot be made or added.
    KeyframedValue<float>* AddKeyframedFloatValue(KeyframedValue<float>** out, Symbol name, int32_t typeCode);
    // Removes *value, clears the pointer and destroys the value unless it is
    // not the animation's (flag 0x20000).
    void RemoveValue(AnimationValueInterfaceBase** value);
    // The first value of the name whose value class, type code (0: any) and
    // flags (every bit of mask) fit; null when none does.
    AnimationValueInterfaceBase* FindValue(Symbol name, MetaClassDescription* valueClass = nullptr,
                                           int32_t typeCode = 0, uint32_t mask = 0) const;

    int32_t GetValueCount() const { return mValues.GetSize(); }
    AnimationValueInterfaceBase* GetValue(int32_t index) const { return mValues[index].get(); }
    // Whether the value lies in the storage block (destroyed in place).
    bool IsInStorage(const AnimationValueInterfaceBase* value) const;
    // Test double's entry: the engine never calls this; tests read where the values live.
    const uint8_t* GetValueStorage() const { return mpValueStorage; }
    // Test double's entry: the engine never calls this; tests read the key buffer.
    const uint8_t* GetKeyBuffer() const { return mpKeyBuffer; }
    HandleObjectInfo* GetCacheInfo() const { return mpCacheInfo; }
    // The record the animation was attached to the object cache with, as a
    // counted pointer; empty before it was attached.
    // Specified with no engine user named.
    Ptr<HandleObjectInfo> GetHandleObjectInfo() const;

    static int32_t MetaOperation_GetLength(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_ObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SetObjectName(void* object, MetaClassDescription* d,
                                               MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    // Hands the values to a chore agent instance (the user data is the
    // ChoreResourceContext, animation/chore/choreinst.h): per-bone tracks gathered
    // in one pose compound (a "root" track also alone, as a root value),
    // attachment tracks with their agents renamed as the chore binds them,
    // the look-at track as a look-at blocking value, the rest as they are.
    static int32_t MetaOperation_AddToPlaybackController(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData);
    // The look-at target value of the animation's look-at location track for
    // the agent of that name (animation/chore/pointofinterestblocking.cpp); null
    // when the animation has no such track.
    static LookAtBlockingValue* CreateLookAtBlockingValue(const String& agentName, Animation* animation);

    Flags mFlags;
    int32_t mVersion = 0;
    Symbol mName;
    float mLength = 0.0f;
    float mAdditiveMask = 0.0f;
    DCArray<Ptr<AnimationValueInterfaceBase>> mValues;
    ToolProps mToolProps;

private:
    int32_t ReadValueBlock(MetaStream* stream);
    int32_t WriteValueBlock(MetaStream* stream);
    void DestroyValue(AnimationValueInterfaceBase* value);

    uint8_t* mpValueStorage = nullptr;
    int32_t mValueStorageSize = 0;
    uint8_t* mpKeyBuffer = nullptr;
    HandleObjectInfo* mpCacheInfo = nullptr;
};

// The type functions of the description: an animation is moved, never copied,
// and cast to the object it is part of (a class built on it, such as
// ProceduralEyes) through its two virtual accessors.
struct AnimationTypeFunctions {
    static constexpr MetaTypeFunctions kTable{
        &MetaTypeFunctionsOf<Animation>::New,       &MetaTypeFunctionsOf<Animation>::Delete,
        &MetaTypeFunctionsOf<Animation>::Construct, nullptr,
        &MetaTypeFunctionsOf<Animation>::Destroy,   &MetaCastingTypeFunctions<Animation, Animation>::Cast};
};

QV_META_TYPE_NAME(Animation, "class Animation");
QV_META_DECLARE_TYPE(Animation);
QV_DECLARE_CONTAINER(DCArray<Ptr<AnimationValueInterfaceBase>>);
QV_DECLARE_HANDLES(Animation);
