// AnimationMixer<T>: the mixer of one value type. It evaluates its sorted
// entries, blends those of one priority into a layer, lets higher layers
// cover lower ones, sums additive values apart and reports one result.
#pragma once

#include "gameengine/animation/animationmixer.h"
#include "gameengine/animation/soundeventname.h"
#include "gameengine/app/globalprefsobject.h"
#include "gameengine/core/color.h"
#include "gameengine/core/geometrytypes.h"
#include "gameengine/core/string.h"
#include "gameengine/core/vector.h"
#include "gameengine/meta/metahandle.h"
#include "gameengine/meta/metamath.h"
#include "gameengine/meta/metavaluetypes.h"
#include "gameengine/script/locationinfo.h"
#include "gameengine/script/scriptenum.h"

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

    // One element of the "AnimationMixerBase" pool (allocation tag
    // "AnimationMixer"); null when the pool has no memory.
    static AnimationMixerBase* New() {
        ObjectPool* pool = AnimationMixerBase::GetAllocationPool();
        void* block = pool ? pool->Alloc(sizeof(AnimationMixer), "AnimationMixer") : nullptr;
        return block ? ::new (block) AnimationMixer() : nullptr;
    }
    // A copy takes the source's name, flags, enclosing mixer and additive
    // priority; it starts without entries, since each mixer owns (and
    // releases) its own.
    static void CopyConstruct(void* target, const void* source) {
        const auto* from = static_cast<const AnimationMixer*>(source);
        auto* to = ::new (target) AnimationMixer();
        to->mName = from->mName;
        to->mFlags = from->mFlags;
        to->mpParentMixer = from->mpParentMixer;
        to->mMinAdditivePriority = from->mMinAdditivePriority;
    }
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

// The handle mixers' descriptions: made from the pool, copied without
// entries, destroyed through the virtual destructor, cast to the mixer
// itself; the value interface as base; no operations.
template <class T>
struct MetaType<AnimationMixer<Handle<T>>> {
    using Mixer = AnimationMixer<Handle<T>>;
    static void* New() { return Mixer::New(); }
    static void Delete(void* object) { delete static_cast<Mixer*>(object); }
    static void Construct(void* address) { ::new (address) Mixer(); }
    static void Destroy(void* address) { static_cast<Mixer*>(address)->~Mixer(); }
    static constexpr MetaTypeFunctions kTable{
        &New,       &Delete,
        &Construct, &Mixer::CopyConstruct,
        &Destroy,   &MetaCastingTypeFunctions<Mixer, AnimationValueInterfaceBase>::Cast};
    static void RegisterMetaClass(MetaClassDescription* d) {
        static_assert(sizeof(Mixer) == sizeof(AnimationMixerBase), "a handle mixer fills one pool element");
        static MetaMemberDescription sBase;
        d->mTypeFunctions = &kTable;
        d->AddBaseClass(&sBase, "Baseclass_AnimationValueInterfaceBase", 0,
                        GetMetaClassDescription<AnimationValueInterfaceBase>());
    }
};

namespace AnimationMixers {
// Registers the maker of every mixer with the meta operations, and gives
// the animation area's own value types their mixer and computed-value
// creation.
void Install();
// The mixer of a value type's description; null for a type that has none.
AnimationMixerBase* Make(MetaClassDescription* valueType);
}  // namespace AnimationMixers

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
extern template class AnimationMixer<SoundEventName<0>>;
extern template class AnimationMixer<SoundEventName<1>>;
extern template class AnimationMixer<SoundEventName<2>>;
extern template class AnimationMixer<LocationInfo>;
// AnimOrChore and PhonemeKey (step mixers) and the vertex-sample mixers are
// instantiated in animationmixertyped.cpp too; the vertex mixers' evaluation
// is declared in animation/vertexmixer.h.