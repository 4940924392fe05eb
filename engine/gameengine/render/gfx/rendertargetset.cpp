// GFXViewport and RenderTargetSetDesc.
#include "gameengine/render/gfx/rendertargetset.h"

#include "gameengine/render/gfx/k7texture.h"

void GFXViewport::Set(int32_t width, int32_t height, int32_t x, int32_t y, float minDepth, float maxDepth) {
    mWidth = width;
    mHeight = height;
    mX = x;
    mY = y;
    mMinDepth = minDepth;
    mMaxDepth = maxDepth;
}

GFXViewport GFXViewport::FromNormalized(const GFXNormalizedViewport& n, int32_t targetWidth,
                                        int32_t targetHeight) {
    // Truncation is towards zero and on each value by itself: half of a 1365-wide target gives a
    // width of 682.
    GFXViewport v;
    v.Set(int32_t(float(targetWidth) * n.mWidth), int32_t(float(targetHeight) * n.mHeight),
          int32_t(float(targetWidth) * n.mX), int32_t(float(targetHeight) * n.mY), n.mMinDepth, n.mMaxDepth);
    return v;
}

void GFXViewport::Inset(int32_t n) {
    mX += n;
    mY += n;
    mWidth -= 2 * n;
    mHeight -= 2 * n;
}

RenderTargetSetDesc::RenderTargetSetDesc(K7Texture* texture, int32_t mip, int32_t slice) {
    if (!texture) return;
    mColor[0] = Slot{texture, mip, slice};
    Grow(texture, mip);
}

RenderTargetSetDesc::~RenderTargetSetDesc() {
    for (Slot& s : mColor)
        s = Slot{};
}

// Width and height are maximised separately, so a 1024x256 and a 512x512 texture give 1024x512.
// The size never shrinks: clearing or replacing a slot leaves it at the largest texture seen so
// far.
void RenderTargetSetDesc::Grow(K7Texture* texture, int32_t mip) {
    // A mip outside 1..31 counts as mip 0, which keeps the shift within the 32 bits; for mip 2 a
    // 1920x1080 texture counts as 480x270.
    const uint32_t shift = mip > 0 && mip < 32 ? uint32_t(mip) : 0;
    int32_t w = int32_t(texture->mWidth >> shift), h = int32_t(texture->mHeight >> shift);
    // Small mips shift down to 0, but a mip level is at least one texel on each side.
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    if (w > mWidth) mWidth = w;
    if (h > mHeight) mHeight = h;
}

void RenderTargetSetDesc::SetColor(K7Texture* texture, int32_t index, int32_t mip, int32_t slice) {
    // An index out of range is dropped without touching a slot or the size.
    if (index < 0 || index >= kColorSlots) return;
    if (!texture) {
        mColor[index] = Slot{};
        return;
    }
    mColor[index] = Slot{texture, mip, slice};
    Grow(texture, mip);
}

void RenderTargetSetDesc::SetDepth(K7Texture* texture, int32_t mip, int32_t slice) {
    if (!texture) {
        mDepth = Slot{};
        return;
    }
    mDepth = Slot{texture, mip, slice};
    Grow(texture, mip);
}
