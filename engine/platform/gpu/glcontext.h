// GPU layer, GL back end: the immediate context (engine-side bindings and the GL state they map to).
#pragma once

#include <unordered_map>

#include "platform/gpu/gldevice.h"

namespace gpu {

// Keeps two layers of state: the bindings the engine asked for, and the GL state as it was last
// set, so the two can be compared before a draw. The Do... methods are the hooks of FrontContext.
// GlDevice drives the lifetime: it constructs the object, calls InitGl with its main context
// current, calls Forget for an object before deleting it, and calls DestroyGl while GL is still
// current before it deletes the context.
class GlContext final : public FrontContext {
public:
    // Takes the device alone; GL set-up sits in InitGl, whose bool result GlDevice::Init turns
    // into an error text and a failed device creation.
    explicit GlContext(GlDevice* device);
    ~GlContext() override;
    // Creates the context's own GL objects and puts GL in the engine's default state.
    bool InitGl();
    // Needs the device's main context to be current. GlDevice calls it before that context is
    // released, both when it retires and when it is destroyed on a thread that has GL.
    void DestroyGl();
    // Copies a swap chain's buffer to the window (flipped: the window's row 0 is its bottom).
    void PresentToWindow(GlTexture* buffer);

private:
    // FrontContext
    void DoSetShader(Stage stage, Shader* shader) override;
    void DoSetConstantBuffers(Stage stage, uint32_t startSlot, uint32_t count, Buffer* const* buffers,
                              const uint32_t* firstConstant, const uint32_t* numConstants) override;
    void DoSetShaderResources(Stage stage, uint32_t startSlot, uint32_t count,
                              ShaderResourceView* const* views) override;
    void DoSetSamplers(Stage stage, uint32_t startSlot, uint32_t count,
                       SamplerState* const* samplers) override;
    void DoSetUnorderedAccessViews(Stage stage, uint32_t startSlot, uint32_t count,
                                   UnorderedAccessView* const* views) override;
    void DoSetInputLayout(InputLayout* layout) override;
    void DoSetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers,
                            const uint32_t* strides, const uint32_t* offsets) override;
    void DoSetIndexBuffer(Buffer* buffer, Format format, uint32_t offset) override;
    void DoSetPrimitiveTopology(PrimitiveTopology topology) override;
    void DoSetBlendState(BlendState* state, const float blendFactor[4], uint32_t sampleMask) override;
    void DoSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) override;
    void DoSetRasterizerState(RasterizerState* state) override;
    void DoSetViewports(uint32_t count, const Viewport* viewports) override;
    void DoSetScissorRects(uint32_t count, const Rect* rects) override;
    void DoSetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depth) override;
    void DoClearRenderTargetView(RenderTargetView* view, const float color[4]) override;
    void DoClearDepthStencilView(DepthStencilView* view, uint32_t clearFlags, float depth,
                                 uint8_t stencil) override;
    void DoDraw(uint32_t vertexCount, uint32_t startVertex) override;
    void DoDrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override;
    void DoDrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                         uint32_t startInstance) override;
    void DoDrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                                int32_t baseVertex, uint32_t startInstance) override;
    void DoDrawInstancedIndirect(Buffer* args, uint32_t byteOffset) override;
    void DoDrawIndexedInstancedIndirect(Buffer* args, uint32_t byteOffset) override;
    void DoDispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void DoDispatchIndirect(Buffer* args, uint32_t byteOffset) override;
    Result DoMap(Resource* resource, uint32_t subresource, MapType type, uint32_t flags,
                 MappedSubresource* mapped) override;
    void DoUnmap(Resource* resource, uint32_t subresource, MapType type) override;
    void DoUpdateSubresource(Resource* resource, uint32_t subresource, const Box& region, const void* data,
                             uint32_t rowPitch, uint32_t depthPitch) override;
    void DoCopyResource(Resource* dst, Resource* src) override;
    void DoCopySubresourceRegion(Resource* dst, uint32_t dstSubresource, uint32_t dstX, uint32_t dstY,
                                 uint32_t dstZ, Resource* src, uint32_t srcSubresource,
                                 const Box& region) override;
    void DoResolveSubresource(Resource* dst, uint32_t dstSubresource, Resource* src, uint32_t srcSubresource,
                              Format format) override;
    void DoEnd(FrontQuery* query) override;
    Result DoGetData(FrontQuery* query, void* data, uint32_t flags) override;
    void DoSignal(Fence* fence, uint64_t value) override;
    void DoFlush() override;
    void DoClearState() override;
    // Drops every binding of an object about to be destroyed.
    void DoForget(Object* object) override;

    // Four blocks of 128 texture units, the same 128 that each stage has in srvs_. GlDevice::Init
    // caps a stage's view slots at 128, so the per-unit arrays cover them.
    static constexpr uint32_t kMaxUnits = 4 * 128;
    static constexpr uint32_t kMaxStorage = 128;
    // Blocks of 16 as in cbs_, although GlDevice::Init offers at most 14 constant buffer slots per
    // stage.
    static constexpr uint32_t kMaxCb = 4 * 16;
    // GlDevice::Init offers at most 8 unordered access slots per stage, so the two stages kept in
    // uavs_ need no more than 16 of these.
    static constexpr uint32_t kMaxImages = 32;
    // One indexed buffer binding. The comparison takes in offset and size, so buffer 5 at bytes 0
    // to 255 and buffer 5 at bytes 256 to 511 count as different bindings, though the name is the
    // same.
    struct Range {
        GLuint buffer = 0;
        GLintptr offset = 0;
        GLsizeiptr size = 0;
        bool operator!=(const Range& o) const {
            return buffer != o.buffer || offset != o.offset || size != o.size;
        }
    };
    // Mirrors the arguments of glBindImageTexture. The defaults, GL_R8 included, are what GL
    // itself reports for an untouched image unit, so a fresh entry matches a fresh context.
    struct Image {
        GLuint texture = 0;
        GLint level = 0;
        GLboolean layered = GL_FALSE;
        GLint layer = 0;
        GLenum format = GL_R8;
        bool operator!=(const Image& o) const {
            return texture != o.texture || level != o.level || layered != o.layered || layer != o.layer ||
                   format != o.format;
        }
    };
    // The engine's view of a vertex buffer slot; what GL was last given is kept apart in
    // vertexBuffers_ and strides_.
    struct VertexBinding {
        GlBuffer* buffer = nullptr;
        uint32_t stride = 0;
        uint32_t offset = 0;
    };
    // Identifies a framebuffer by the addresses of its views, with room for the colour targets
    // plus one more. The array has no initialiser, so the entries must be filled before a key is
    // compared or hashed; leftover stack values would make equal target sets look different.
    struct FboKey {
        const void* views[kMaxRenderTargets + 1];
        bool operator==(const FboKey& o) const;
    };
    struct FboKeyHash {
        size_t operator()(const FboKey& k) const;
    };

    enum : uint32_t { kOnceIncomplete = kOnceBackEnd };
    // The downcast relies on the shaders of this device being GlShader objects. A null pointer
    // stays null through the cast.
    GlShader* ShaderOf(Stage stage) const { return static_cast<GlShader*>(BoundShader(stage)); }
    void BindUbo(GLuint binding, const Range& r);
    void BindSsbo(GLuint binding, const Range& r);
    void BindUnit(GLuint unit, GLuint texture);
    void BindSamplerUnit(GLuint unit, GLuint sampler);
    void BindImage(GLuint unit, const Image& image);
    void ApplySamplers(Stage stage);
    void PrepareDraw();
    void PrepareDispatch();
    void FinishDraw();
    void ApplyBlend(const BlendDesc& d, const float factor[4], uint32_t sampleMask, bool force);
    void ApplyDepthStencil(const DepthStencilDesc& d, uint32_t ref, bool force);
    void ApplyRasterizer(const RasterizerDesc& d, bool force);
    void ApplyLayout(GlLayout* layout);
    void BindFramebuffer(GLuint fbo);
    GLuint FramebufferFor(const FboKey& key);
    // Keys hold bare addresses, so the entries of a dying view have to go: a later view allocated
    // at the same address would otherwise match a framebuffer that still refers to the old
    // texture.
    void PurgeFramebuffers(const void* view);
    // Issues one full barrier if one is pending, then clears the flag, so two calls in a row cost
    // a single glMemoryBarrier.
    void Barrier() {
        if (barrierPending_) {
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
            barrierPending_ = false;
        }
    }
    // Clears, blits and resolves ignore scissors and write masks; these lift them for a moment.
    void BeginRawWrite(bool color, bool depth, bool stencil);
    void ResolveDepthStencilPlane(Resource* dst, uint32_t dstSub, Resource* src, uint32_t srcSub, bool depth);
    // Closes the bracket opened by BeginRawWrite, with lifted_ carrying what was lifted from one
    // call to the other; leaving it out would let later draws run without their scissors or write
    // masks.
    void EndRawWrite();
    void ResetStateShadow();
    void CopyTextureRegion(GlTexture* dst, uint32_t dstSub, uint32_t x, uint32_t y, uint32_t z,
                           GlTexture* src, uint32_t srcSub, const Box& box);
    void FlipDepthStencilWords(GlTexture* staging, bool toGl);

    // Not owned. The device deletes its context in its own destructor, so this pointer stays valid
    // for the context's whole life.
    GlDevice* dev_;
    GlBindings bind_;

    // Engine-side state (shaders, the index buffer and the topology are the front's).
    GlSampler* samplers_[kStageCount][16] = {};
    uint32_t samplersDirty_ = 0;                    // one bit per stage
    std::vector<GLuint> pairedUnits_[kStageCount];  // units holding a shader's paired samplers
    // Plain pointers that hold no reference. GlDevice calls Forget before it deletes an object, or
    // ClearState before it retires, so that these arrays do not keep the address of a deleted
    // object.
    GlSrv* srvs_[kStageCount][128] = {};
    GlBuffer* cbs_[kStageCount][16] = {};
    GlUav* uavs_[2][32] = {};  // pixel, compute
    GlLayout* layout_ = nullptr;
    // GlDevice::Init caps the vertex buffer slots at 32 to fit this array and its GL-side
    // counterparts.
    VertexBinding vbs_[32];
    GLenum mode_ = 0;
    const void* blendPtr_ = nullptr;
    const void* dsPtr_ = nullptr;
    const void* rsPtr_ = nullptr;
    uint32_t stencilRef_ = 0;
    GlRtv* rtvs_[kMaxRenderTargets] = {};
    GlDsv* dsv_ = nullptr;
    uint32_t pixelUavCount_ = 0;

    // GL-side state, as last set.
    GLuint vao_ = 0, pipeline_ = 0, emptyFbo_ = 0, scratch_[2] = {};
    GLuint defaultSampler_ = 0;
    // Starts at a value that names no framebuffer. Zero would not do as the unknown state, because
    // it is the name of the window's own framebuffer.
    GLuint boundFbo_ = ~0u;
    GLuint stagePrograms_[3] = {};
    GLuint activeProgram_ = 0;
    GLuint drawIndirect_ = 0, dispatchIndirect_ = 0;
    // The element buffer that indirect indexed draws with an offset index
    // binding read from, and its size in bytes.
    GLuint offsetIndices_ = 0;
    uint32_t offsetIndexBytes_ = 0;
    GLuint units_[kMaxUnits] = {};
    GLuint unitSamplers_[kMaxUnits] = {};
    Range ubo_[kMaxCb];
    Range ssbo_[kMaxStorage];
    Image images_[kMaxImages];
    GlAttrib attribs_[kMaxVertexInputs];
    GLuint divisors_[32] = {};
    Range vertexBuffers_[32];
    uint32_t strides_[32] = {};
    // GL stores the element buffer in the vertex array object, so this value holds for vao_ and
    // not for the context at large.
    GLuint elementBuffer_ = 0;
    RenderTargetBlendDesc blendRt_[kMaxRenderTargets];
    bool blendUniform_ = false;  // the targets' blend state was last set for all at once
    bool alphaToCoverage_ = false;
    float blendFactor_[4] = {1, 1, 1, 1};
    uint32_t sampleMask_ = 0xFFFFFFFFu;
    DepthStencilDesc ds_;
    RasterizerDesc rs_;
    uint32_t viewportCount_ = 0;
    // Sixteen entries, matching the upper limit GlDevice::Init sets on viewports.
    Viewport viewports_[16];
    Rect scissors_[16];
    bool barrierPending_ = false;
    uint32_t lifted_ = 0;  // what BeginRawWrite lifted

    // The map holds bare GL names, so erasing an entry does not free its framebuffer; that takes
    // glDeleteFramebuffers. Framebuffer objects are not shared between GL contexts, so these names
    // mean something in the main context alone.
    std::unordered_map<FboKey, GLuint, FboKeyHash> fbos_;
};

}  // namespace gpu
