// K7Texture: the engine's texture resource: its description queries, the mip
// chain, and creation of textures and render targets.
#pragma once

#include <cstdint>

#include "gameengine/render/dx11/k7texture_dx11.h"

class RenderFrame;
struct RenderTargetDesc;

struct RenderSwizzleParams {
    uint8_t mSwizzle[4] = {0, 1, 2, 3};
};

class K7Texture : public K7Texture_DX11 {
public:
    using CreateParams = K7TextureCreateParams;

    K7Texture() = default;
    ~K7Texture() override;

    // Mip levels of a full chain: halving until a side drops below the format's block.
    static int32_t ComputeMipCount(int32_t format, int32_t width, int32_t height);

    // False for a zero width or height, or when the device refuses.
    bool Create(const CreateParams& params);
    // A single-mip 2D render target, booked as "RenderTarget".
    bool CreateRenderTarget(uint32_t width, uint32_t height, int32_t format, bool typedFormat);
    // A render target as the description's usage makes it (format, gamma,
    // sampling); a texture already of the description's size is kept as it is.
    bool CreateRenderTargetFromDesc(const RenderTargetDesc& desc);

    uint32_t GetNumFaces() const;
    uint32_t GetNumSlices() const;
    bool IsInvalid() const { return mWidth == 0 || mHeight == 0 || mNumMipLevels == 0; }
    bool IsCreated() const { return mpResource != nullptr; }
    // Asks the frame to stream the texture; where it declines (resident or
    // invalid), marks the texture used in the frame. The handle record's use
    // stamps come with the texture's handle.
    void MarkUsedInFrame(RenderFrame* frame);

    RenderSwizzleParams mSwizzle;

    // Streaming bookkeeping: entries in the stream queue, stream requests of
    // frames, and the stream frame of the last request.
    std::atomic<int32_t> mStreamQueuedCount{0};  // changed under the queue lock
    int32_t mStreamFrameRequestCount = 0;
    uint32_t mStreamRequestFrame = 0;
};
