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

// Every resource handle type shares one record layout: one mixer class,
// which keeps the handle type it was made for.
class AnimationMixerHandle final : public AnimationMixer<HandleBase> {
public:
    explicit AnimationMixerHandle(MetaClassDescription* handleType) : mpHandleType(handleType) {}
    MetaClassDescription* GetValueClass() const override { return mpHandleType; }
    bool Accepts(const AnimationValueInterfaceBase* value) const override;

private:
    MetaClassDescription* mpHandleType;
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
