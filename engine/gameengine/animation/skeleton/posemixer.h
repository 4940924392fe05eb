// AnimationMixer<SkeletonPose>: blends every skeleton-pose value playing on
// one skeleton. Per-bone tracks of a controller gather in one compound;
// entries of one priority form a layer averaged by weight, higher layers
// override lower ones bone by bone, additive poses compose apart. Also the
// two layer kernels over the four-bone rows of pose buffers.
#pragma once

#include <cstdint>

#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/skeleton/skeletonpose.h"

template <>
class AnimationMixer<SkeletonPose> final : public AnimationMixerBase {
public:
    void Prepare(Set<Symbol>* names) override;
    MetaClassDescription* GetValueClass() const override { return GetMetaClassDescription<SkeletonPose>(); }
    // Writes the SkeletonPoseResult at `result`; each entry uses its own
    // controller; `weights` are per bone (the full table reads 1.0 at all).
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* weights) override;
    // Takes the value in every case. Per-bone Transform tracks join their
    // controller's compound of the same additive and transient state (one
    // is made from the pool for the first); SkeletonPose values become
    // entries; values of any other class are refused (deleted when owned).
    MixerHierarchyNode* AddValue(PlaybackController* controller, AnimationValueInterfaceBase** value,
                                 const HandleBase& transitionMap, const float* weight, int32_t flag) override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }
};

using SkeletonPoseMixer = AnimationMixer<SkeletonPose>;

// The layer kernels are SkeletonPoseBuffer::BlendLayer and
// SkeletonPoseBuffer::BlendLayerStack (skeleton/skeletonpose.h).

namespace SkeletonPoseMixers {
AnimationMixerBase* Make();
}

QV_META_DECLARE_TYPE(AnimationMixer<SkeletonPose>);
template <>
struct MetaTypeName<AnimationMixer<SkeletonPose>>
    : MetaTemplateTypeName<"class AnimationMixer", SkeletonPose> {};
