// The particle sprite resource's small operations and its handle mixer row.
#include "gameengine/render/particles/particlesprite.h"

#include "gameengine/animation/mixer/animationmixerhandle.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderframe.h"

// Small sprite services: a linear search by animation name in which the first match wins, a usage
// mark on the texture for the frame being drawn, a rename reached through untyped meta pointers,
// and the installation of the handle mixer row.
int32_t ParticleSprite::FindAnimation(Symbol name) const {
    for (int32_t i = 0; i < mAnimations.GetSize(); ++i)
        if (mAnimations[i].mName == name) return i;
    return -1;
}

void ParticleSprite::MarkTextureUsed(RenderFrame* frame) const {
    if (mhTexture[0].IsEmpty() || !frame) return;
    // The handle can be set and still yield no object, so the result is tested before it is
    // marked.
    if (K7Texture* texture = mhTexture[0].GetObject()) texture->MarkUsedInFrame(frame);
}

int32_t ParticleSprite::MetaOperation_SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                    void* userData) {
    auto* self = static_cast<ParticleSprite*>(object);
    const auto* name = static_cast<const String*>(userData);
    // Both pointers are checked before the write, so a failed call leaves the name as it was.
    if (!self || !name) return eMetaOp_Fail;
    self->mName = *name;
    return eMetaOp_Succeed;
}

void ParticleSprite::InstallMixers() {
    static HandleMixerRow sRows[] = {
        HandleMixerRowOf<ParticleSprite>(),
    };
    HandleMixers::Install(sRows);
}
