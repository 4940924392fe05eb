// AnimationMixer<T>: the mixer of one value type. It evaluates its sorted
// entries, blends those of one priority into a layer, lets higher layers
// cover lower ones, sums additive values apart and reports one result.
#pragma once

#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/types/metavaluetypes.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/script/runtime/objects/scriptenum.h"

// Entries weigh by their controller's own contribution while it is active
// (set) or by its published active contribution (clear).
extern GlobalPrefsObject<bool> gMixerUseOwnContribution;
// Transform mixers mirror the results of entries under mirrored controllers.
extern GlobalPrefsObject<bool> gMixerMirrorTransforms;

template <class T>
class AnimationMixer : public AnimationMixerBase {
public:
    MetaClassDescription* GetValueClass() const override { return GetMetaClassDescription<T>(); }
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }
    // Entries of another value type are refused at evaluation; logged once here.
    MixerHierarchyNode* AddValue(PlaybackController* controller, AnimationValueInterfaceBase** value,
                                 const HandleBase& transitionMap, const float* weight, int32_t flag) override;
    // Whether an entry's value yields this mixer's records.
    virtual bool Accepts(const AnimationValueInterfaceBase* value) const;
};

// Handles never blend: AnimationMixer<HandleBase> selects. Each layer (the
// entries of one priority) keeps its last entry that reports a contribution
// and its strongest contribution; the output is the handle of the highest
// layer gathered, with the largest layer contribution (with flag 0x800000
// their sum) and the additive mix of the layers above the additive
// priorities. Its records live in the mixer's inline buffer or the thread's
// scratch, never on the heap. Entries of any handle type are evaluated.
template <>
void AnimationMixer<HandleBase>::ComputeValue(void* result, PlaybackController* controller, float time,
                                              const float* contribution);
template <>
bool AnimationMixer<HandleBase>::Accepts(const AnimationValueInterfaceBase* value) const;

// The type functions of a mixer class that adds nothing to the mixer base:
// New takes one element of the "AnimationMixerBase" pool (allocation tag
// "AnimationMixer"; null when the pool has no memory); a copy takes the
// source's name, flags, enclosing mixer and additive priority and starts
// without entries, since each mixer owns (and releases) its own; Delete and
// Destroy go through the virtual destructor; the cast asks the value.
template <class Mixer>
struct PooledMixerTypeFunctions {
    static_assert(sizeof(Mixer) == sizeof(AnimationMixerBase), "the mixer fills one pool element");
    static AnimationMixerBase* New() {
        ObjectPool* pool = AnimationMixerBase::GetAllocationPool();
        void* block = pool ? pool->Alloc(sizeof(Mixer), "AnimationMixer") : nullptr;
        return block ? ::new (block) Mixer() : nullptr;
    }
    static void* NewObject() { return New(); }
    static void Delete(void* object) { delete static_cast<Mixer*>(object); }
    static void Construct(void* address) { ::new (address) Mixer(); }
    static void CopyConstruct(void* target, const void* source) {
        const auto* from = static_cast<const Mixer*>(source);
        auto* to = ::new (target) Mixer();
        to->mName = from->mName;
        to->mFlags = from->mFlags;
        to->mpParentMixer = from->mpParentMixer;
        to->CopyAdditivePriority(*from);
    }
    static void Destroy(void* address) { static_cast<Mixer*>(address)->~Mixer(); }
    static constexpr MetaTypeFunctions kTable{
        &NewObject,     &Delete,  &Construct,
        &CopyConstruct, &Destroy, &MetaCastingTypeFunctions<Mixer, AnimationValueInterfaceBase>::Cast};
};

// The mixer of the handles of one resource type T: the handle mixer with the
// type's description and its own class description
// (AnimationMixer<Handle<T>>, made through operation 7 of Handle<T>). It
// adds nothing to the mixer base, so it lives in the "AnimationMixerBase"
// pool.
template <class T>
class AnimationMixer<Handle<T>> final : public AnimationMixer<HandleBase> {
public:
    MetaClassDescription* GetValueClass() const override { return GetMetaClassDescription<Handle<T>>(); }
    MetaClassDescription* GetOwnDescription() const override {
        return GetMetaClassDescription<AnimationMixer<Handle<T>>>();
    }
    void* GetMostDerivedObject() override { return this; }

    static AnimationMixerBase* New() { return PooledMixerTypeFunctions<AnimationMixer>::New(); }
};

// Every other resource handle type shares one mixer class, which keeps the
// handle type it was made for.
class AnimationMixerHandle final : public AnimationMixer<HandleBase> {
public:
    explicit AnimationMixerHandle(MetaClassDescription* handleType) : mpHandleType(handleType) {}
    MetaClassDescription* GetValueClass() const override { return mpHandleType; }

private:
    MetaClassDescription* mpHandleType;
};

template <class T>
struct MetaTypeName<AnimationMixer<T>> : MetaTemplateTypeName<"class AnimationMixer", T> {};
// The typed mixers of the plain types: never stored.
template <class T>
struct MetaType<AnimationMixer<T>> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription sBase;
        d->AddFlags(MetaFlag_NotSerialized);
        d->AddBaseClass(&sBase, "Baseclass_AnimationValueInterfaceBase", 0,
                        GetMetaClassDescription<AnimationValueInterfaceBase>());
    }
};

// The descriptions of the pooled mixers (the handle mixers and the script
// enum's): their type functions, the value interface as base, no operations
// and no class flags of their own.
template <class Mixer>
struct PooledMixerMetaType {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription sBase;
        d->mTypeFunctions = &PooledMixerTypeFunctions<Mixer>::kTable;
        d->AddBaseClass(&sBase, "Baseclass_AnimationValueInterfaceBase", 0,
                        GetMetaClassDescription<AnimationValueInterfaceBase>());
    }
};
template <class T>
struct MetaType<AnimationMixer<Handle<T>>> : PooledMixerMetaType<AnimationMixer<Handle<T>>> {};
template <>
struct MetaType<AnimationMixer<ScriptEnum>> : PooledMixerMetaType<AnimationMixer<ScriptEnum>> {};

// The maker of every value type's mixer and its installation with the
// meta operations are the area's (engine/animationmixers.h).

extern template class AnimationMixer<float>;
extern template class AnimationMixer<int32_t>;
extern template class AnimationMixer<bool>;
extern template class AnimationMixer<Vector2>;
extern template class AnimationMixer<Vector3>;
extern template class AnimationMixer<Vector4>;
extern template class AnimationMixer<Color>;
extern template class AnimationMixer<Polar>;
extern template class AnimationMixer<Quaternion>;
extern template class AnimationMixer<Transform>;
extern template class AnimationMixer<Symbol>;
extern template class AnimationMixer<String>;
extern template class AnimationMixer<ScriptEnum>;
extern template class AnimationMixer<HandleBase>;
extern template class AnimationMixer<LocationInfo>;
// The mixers of the value types of the folders above (sound event names,
// phoneme keys, AnimOrChore, the vertex samples) are declared and
// instantiated with their types, from animationmixertypedimpl.h.