// RenderObjectMaterial: building, updating and releasing the one material
// instance of a decal or a post material.
#include "gameengine/render/renderobjects/renderobjectmaterial.h"

#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"

namespace {

// Rounds a count of 32-bit words up to a multiple of 64, which is 256 bytes: 0 stays 0, 1 and 64
// give 64, and 65 gives 128. Adding 63 carries any remainder into the next block, and the mask
// clears the low six bits.
uint32_t RoundUp64(uint32_t words) { return (words + 63u) & ~63u; }

constexpr uint32_t kTexturesRebind = 0x4;

}  // namespace

RenderObjectMaterial::~RenderObjectMaterial() {
    // Resets the instance only. The added parents can't be removed here, because that needs the
    // runtime set, so an owner has to call Release before it goes.
    if (mpInstance) mpInstance->Reset();
}

bool RenderObjectMaterial::Build(RenderObjectInterface* owner, const Handle<PropertySet>& ownerProps,
                                 const Handle<PropertySet>& runtimeProps, const Handle<PropertySet>& material,
                                 int32_t domain) {
    // The material handles are set only when the instance is made. A later Build with another
    // material would keep the old handles unless Release had deleted the instance in between.
    if (!mpInstance) {
        mpInstance = std::make_unique<K7MaterialInstance>();
        mpInstance->mpOwner = owner;
        mpInstance->mhOwnerProperties = ownerProps;
        mpInstance->mhBaseMaterial = material;
        mpInstance->mhMaterial = material;
    }
    K7MaterialInstance& instance = *mpInstance;
    K7MaterialInstanceParams params;
    params.mQuality = RenderConfig::GetQualityLevel();
    params.mDomain = domain;
    if (!instance.Setup(params, K7MaterialTextureOverrides())) return false;

    // The section sizes are known only after Setup. With 20 base, 70 main and 5 pre-shader words,
    // the sections take 64, 128 and 64: the buffer gets 192 words, the CPU memory 256, main starts
    // at word 64 and the pre-shader section at 192. That last section exists on the CPU side
    // alone.
    const uint32_t baseWords = RoundUp64(instance.mBaseBlock.mScalarCount);
    const uint32_t mainWords = RoundUp64(instance.mMainBlock.mScalarCount);
    Ptr<K7EffectParameterBuffer> buffer(new K7EffectParameterBuffer());
    buffer->Configure(baseWords + mainWords, K7EffectParameterBuffer::eUsage_Deferred);
    mpBuffer = buffer;

    // Assigning may move the vector's storage, so the three block pointers must be taken after it
    // and again on each build.
    mScalars.assign(size_t(baseWords) + mainWords + RoundUp64(instance.mPreShaderBlock.mScalarCount), 0.0f);
    instance.mBaseBlock.mpData = mScalars.data();
    instance.mBaseBlock.mScalarOffset = 0;
    instance.mMainBlock.mpData = mScalars.data() + baseWords;
    instance.mMainBlock.mScalarOffset = baseWords;
    instance.mPreShaderBlock.mpData = mScalars.data() + baseWords + mainWords;
    instance.mpParameterGroup =
        K7EffectParameterGroup::CreateInByteBuffer(&mGroupMemory, instance.mParameterMask);
    instance.ClearTextureHandles();
    // Both parameters point into the one buffer and differ only in their offset. A parameter the
    // material's mask lacks is not set.
    if (K7EffectParameterGroup* group = instance.mpParameterGroup) {
        if (instance.mParameterMask.Test(kMaterialBaseParameter))
            group->SetBuffer(kMaterialBaseParameter, mpBuffer.get(), 0);
        if (instance.mParameterMask.Test(kMaterialMainParameter))
            group->SetBuffer(kMaterialMainParameter, mpBuffer.get(), baseWords);
    }
    instance.ApplyOverride();

    Set<Handle<PropertySet>> runtimeSets;
    K7MaterialData::CollectRuntimePropertySets(&runtimeSets, instance.mpMaterialData,
                                               instance.mpCompiledData);
    if (PropertySet* runtime = runtimeProps.GetObject())
        for (const Handle<PropertySet>& set : runtimeSets)
            if (runtime->AddParent(set)) mAddedParents.insert(set);
    // Runs last, when the instance's memory, group and override are in place to receive the
    // owner's values.
    if (PropertySet* props = ownerProps.GetObject()) props->CallAllCallbacks(&instance);
    return true;
}

void RenderObjectMaterial::Release(const Handle<PropertySet>& runtimeProps) {
    if (mpInstance) {
        mpInstance->Reset();
        mpInstance.reset();
    }
    // The recorded parents are forgotten even when there is no runtime set to remove them from, so
    // the next build starts with an empty record.
    if (PropertySet* runtime = runtimeProps.GetObject())
        for (const Handle<PropertySet>& set : mAddedParents)
            runtime->RemoveParent(set);
    mAddedParents.clear();
}

void RenderObjectMaterial::Update(RenderFrame* frame, float materialTime) {
    // Between a Release and the next Build there is no instance, and the update does nothing.
    if (!mpInstance) return;
    K7MaterialFrameOverrides overrides;
    overrides.mOutlineColor = Color{0.0f, 0.0f, 0.0f, 1.0f};
    overrides.mbOverrideOutlineColor = false;
    overrides.mLineFalloff = Vector3(25.0f, 12.5f, 0.0f);
    overrides.mLineAlphaFalloff = Vector3(25.0f, 12.5f, 0.0f);
    mpInstance->Update(frame, mpBuffer.get(), overrides, &materialTime);
    // The owner's texture bit (a released texture sets it) asks the update to
    // bind the slots again; once bound, later frames keep the binding.
    if (RenderObjectInterface* owner = mpInstance->mpOwner) owner->ClearRenderDirty(kTexturesRebind);
    if (frame && mpBuffer) K7GFXResource::MarkUsedInFrame(mpBuffer.get(), frame->GetFrameNumber());
}
