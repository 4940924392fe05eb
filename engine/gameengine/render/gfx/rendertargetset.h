// GFXViewport and RenderTargetSetDesc: the viewport record and the
// texture-based binding set the device layer binds.
#pragma once

#include <cstdint>

class K7Texture;

struct GFXNormalizedViewport {
    float mWidth = 0, mHeight = 0, mX = 0, mY = 0;
    float mMinDepth = 0, mMaxDepth = 1.0f;
};

struct GFXViewport {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mX = 0;
    int32_t mY = 0;
    float mMinDepth = 0;
    float mMaxDepth = 1.0f;

    void Set(int32_t width, int32_t height, int32_t x, int32_t y, float minDepth, float maxDepth);
    // Each integer truncated from the normalized value times the target's size.
    static GFXViewport FromNormalized(const GFXNormalizedViewport& n, int32_t targetWidth,
                                      int32_t targetHeight);
    // x and y grow by n, width and height shrink by 2n.
    void Inset(int32_t n);
    bool operator==(const GFXViewport&) const = default;
};

// Eight colour slots and a depth slot; textures are not counted.
struct RenderTargetSetDesc {
    static constexpr int32_t kColorSlots = 8;
    struct Slot {
        K7Texture* mpTexture = nullptr;
        int32_t mMip = 0;
        int32_t mSlice = 0;
    };
    Slot mColor[kColorSlots];
    Slot mDepth;
    int32_t mWidth = 0;  // the largest bound texture at its mip
    int32_t mHeight = 0;

    RenderTargetSetDesc() = default;
    // Colour slot 0 and the size from the texture at its mip, when given.
    explicit RenderTargetSetDesc(K7Texture* texture, int32_t mip = 0, int32_t slice = 0);
    RenderTargetSetDesc(const RenderTargetSetDesc& other) = default;
    RenderTargetSetDesc& operator=(const RenderTargetSetDesc& other) = default;
    ~RenderTargetSetDesc();

    // A null texture only clears the slot; otherwise the size grows to hold the texture.
    void SetColor(K7Texture* texture, int32_t index, int32_t mip = 0, int32_t slice = 0);
    void SetDepth(K7Texture* texture, int32_t mip = 0, int32_t slice = 0);

private:
    void Grow(K7Texture* texture, int32_t mip);
};
