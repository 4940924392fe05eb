// The particle sprite resource ("sprite"): a texture sheet of mTextureX x
// mTextureY frames, the sprite's size and blend mode, and its named runs of
// frames. Emitters and overlay sprites draw with it.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/meta/system/containers/sarray.h"
#include "gameengine/render/gfx/k7renderstateblock.h"

class K7Texture;
class MetaClassDescription;
class RenderFrame;
struct MetaMemberDescription;

class ParticleSprite {
public:
    using Animation = ParticleSpriteRecords::Animation;

    ParticleSprite() { mBlendMode.mVal = BlendMode::eAlpha; }

    // The first animation of that name; -1 for none.
    int32_t FindAnimation(Symbol name) const;
    // A sheet's frames, 0 for a sheet without any; a stored sheet too large
    // to count stops at the largest count.
    int32_t GetFrameCount() const {
        if (mTextureX <= 0 || mTextureY <= 0) return 0;
        const int64_t frames = int64_t(mTextureX) * int64_t(mTextureY);
        return frames > INT32_MAX ? INT32_MAX : static_cast<int32_t>(frames);
    }
    // Loads the texture when named and marks it used in the frame.
    // Specified with no engine user named.
    void MarkTextureUsed(RenderFrame* frame) const;

    static int32_t MetaOperation_SetObjectName(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                               void* userData);
    // The sprite handle's mixer row (the animated sprite values).
    static void InstallMixers();

    String mName;
    SArray<Handle<K7Texture>, 1> mhTexture;
    int32_t mTextureX = 1;
    int32_t mTextureY = 1;
    Vector2 mSpriteSize{1.0f, 1.0f};
    BlendMode mBlendMode;
    DCArray<Animation> mAnimations;
};

QV_META_TYPE_NAME(ParticleSprite, "class ParticleSprite");
QV_META_DECLARE_TYPE(ParticleSprite);
QV_DECLARE_HANDLES(ParticleSprite);
