// GPU layer, GL back end: the GL objects behind buffers, textures, views, states and shaders.
#pragma once

#include <epoxy/gl.h>

#include <atomic>
#include <deque>
#include <vector>

#include "platform/gpu/front.h"

namespace gpu {

class GlDevice;

struct GlBuffer final : Buffer {
    GlBuffer(Device* d, const BufferDesc& desc) : Buffer(d, desc) {}
    ~GlBuffer() override;
    GLuint name = 0;
    bool mapped = false;
    GLsync lastCopy = nullptr;  // staging buffers: the last GPU copy into them
};

struct GlTexture final : Texture {
    GlTexture(Device* d, const TextureDesc& desc) : Texture(d, desc) {}
    ~GlTexture() override;

    GLuint name = 0;  // no GL texture for staging textures
    GLenum target = 0;
    Format storage = Format::UNKNOWN;  // the typed format the texels are kept in
    GLenum internal = 0;
    bool depth = false;  // depth (and maybe stencil) storage
    bool stencil = false;

    // Staging textures: one pixel buffer holding every subresource, rows tight.
    GLuint pbo = 0;
    std::vector<uint32_t> offsets;
    uint32_t bytes = 0;
    uint32_t mapCount = 0;
    uint8_t* mappedBase = nullptr;
    GLsync lastCopy = nullptr;
    // The depth-stencil words in the pixel buffer are in GL's order (depth high)
    // rather than the engine's (depth low); maps turn them round.
    bool glPacked = false;

    // Dynamic textures: the block a WriteDiscard map hands out.
    std::vector<uint8_t> upload;
    bool uploadMapped = false;
};

struct GlSrv final : ShaderResourceView {
    enum class Kind { Texture, StorageBuffer };
    GlSrv(Device* d, Resource* r, const ViewDesc& desc)
        : ShaderResourceView(d, ObjectKind::ShaderResourceView, r, desc) {}
    ~GlSrv() override;
    Kind kind = Kind::Texture;
    GLuint texture = 0;  // a texture view or buffer texture of its own
    GLuint buffer = 0;   // storage-buffer views
    GLintptr offset = 0;
    GLsizeiptr size = 0;
};

struct GlUav final : UnorderedAccessView {
    enum class Kind { Image, StorageBuffer };
    GlUav(Device* d, Resource* r, const ViewDesc& desc)
        : UnorderedAccessView(d, ObjectKind::UnorderedAccessView, r, desc) {}
    ~GlUav() override;
    Kind kind = Kind::Image;
    GLuint texture = 0;  // the resource's texture, or a buffer texture of its own
    bool ownsTexture = false;
    GLint level = 0;
    GLboolean layered = GL_FALSE;
    GLint layer = 0;
    GLenum format = 0;
    GLuint buffer = 0;
    GLintptr offset = 0;
    GLsizeiptr size = 0;
    Format clearFormat = Format::UNKNOWN;
};

// Render-target and depth-stencil views: what a framebuffer attaches.
struct GlAttachment {
    GLuint texture = 0;  // a texture view, or the resource's texture
    bool ownsTexture = false;
    GLint level = 0;
    GLint layer = 0;
    bool layered = false;
    GLuint clearFbo = 0;  // made at the first clear
};

struct GlRtv final : RenderTargetView {
    GlRtv(Device* d, Resource* r, const ViewDesc& desc)
        : RenderTargetView(d, ObjectKind::RenderTargetView, r, desc) {}
    ~GlRtv() override;
    GlAttachment at;
    bool integer = false;
    bool uinteger = false;
};

struct GlDsv final : DepthStencilView {
    GlDsv(Device* d, Resource* r, const ViewDesc& desc)
        : DepthStencilView(d, ObjectKind::DepthStencilView, r, desc) {}
    ~GlDsv() override;
    GlAttachment at;
    GLenum attachment = GL_DEPTH_ATTACHMENT;
};

struct GlSampler final : SamplerState {
    GlSampler(Device* d, const SamplerDesc& desc) : SamplerState(d, desc) {}
    ~GlSampler() override;
    GLuint name = 0;
};

struct GlShader final : Shader {
    GlShader(Device* d, Stage s) : Shader(d, s) {}
    ~GlShader() override;
    GLuint program = 0;
    std::vector<ShaderSamplerPair> samplers;
    uint32_t inputMask = 0;      // vertex shaders: the input locations read
    uint32_t integerInputs = 0;  // of those, the ones of integer type
};

constexpr uint32_t kMaxVertexInputs = 16;

struct GlAttrib {
    bool enabled = false;
    bool integer = false;
    GLint size = 0;
    GLenum type = 0;
    GLboolean normalized = GL_FALSE;
    GLuint offset = 0;
    GLuint slot = 0;
    bool operator==(const GlAttrib& o) const {
        return enabled == o.enabled &&
               (!enabled || (integer == o.integer && size == o.size && type == o.type &&
                             normalized == o.normalized && offset == o.offset && slot == o.slot));
    }
};

struct GlLayout final : InputLayout {
    explicit GlLayout(Device* d) : InputLayout(d) {}
    GlAttrib attribs[kMaxVertexInputs];
    uint32_t slotMask = 0;
    GLuint divisors[32] = {};
};

struct GlQuery final : FrontQuery {
    GlQuery(Device* d, const QueryDesc& desc) : FrontQuery(d, desc) {}
    ~GlQuery() override;
    GLsync sync = nullptr;
};

// Writes a box of one subresource from CPU memory (pitches 0 = tight rows).
void GlUploadTexture(GlTexture* t, uint32_t mip, uint32_t slice, const Box& box, const void* data,
                     uint32_t rowPitch, uint32_t slicePitch);

struct GlFence final : Fence {
    GlFence(GlDevice* d, uint64_t value);
    ~GlFence() override;
    uint64_t GetCompletedValue() override;
    bool WaitForValue(uint64_t value, int timeoutMs) override;
    // Polls on the device's thread; with `wait`, blocks up to timeoutNs for the oldest.
    void Poll(bool flush);

    GlDevice* dev;
    std::deque<std::pair<uint64_t, GLsync>> pending;
    std::atomic<uint64_t> completed;
};

}  // namespace gpu
