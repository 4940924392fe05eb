// GPU layer, GL back end: the immediate context (engine-side bindings and the GL state they map to).
#pragma once

#include <unordered_map>

#include "platform/gpu/gldevice.h"

namespace gpu {

class GlContext final : public Context {
public:
    explicit GlContext(GlDevice* device);
    ~GlContext() override;
    // Creates the context's own GL objects and puts GL in the engine's default state.
    bool InitGl();
    void DestroyGl();
    // Drops every binding of an object about to be destroyed.
    void Forget(Object* object);
    // Copies a swap chain's buffer to the window (flipped: the window's row 0 is its bottom).
    void PresentToWindow(GlTexture* buffer);

    void SetShader(Stage stage, Shader* shader) override;
    void SetConstantBuffers(Stage stage, uint32_t startSlot, uint32_t count, Buffer* const* buffers,
                            const uint32_t* firstConstant, const uint32_t* numConstants) override;
    void SetShaderResources(Stage stage, uint32_t startSlot, uint32_t count,
                            ShaderResourceView* const* views) override;
    void SetSamplers(Stage stage, uint32_t startSlot, uint32_t count, SamplerState* const* samplers) override;
    void SetUnorderedAccessViews(Stage stage, uint32_t startSlot, uint32_t count,
                                 UnorderedAccessView* const* views) override;
    void SetInputLayout(InputLayout* layout) override;
    void SetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers, const uint32_t* strides,
                          const uint32_t* offsets) override;
    void SetIndexBuffer(Buffer* buffer, Format format, uint32_t offset) override;
    void SetPrimitiveTopology(PrimitiveTopology topology) override;
    void SetBlendState(BlendState* state, const float blendFactor[4], uint32_t sampleMask) override;
    void SetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) override;
    void SetRasterizerState(RasterizerState* state) override;
    void SetViewports(uint32_t count, const Viewport* viewports) override;
    void SetScissorRects(uint32_t count, const Rect* rects) override;
    void SetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depth) override;
    void ClearRenderTargetView(RenderTargetView* view, const float color[4]) override;
    void ClearDepthStencilView(DepthStencilView* view, uint32_t clearFlags, float depth,
                               uint8_t stencil) override;
    void ClearUnorderedAccessViewUint(UnorderedAccessView* view, const uint32_t values[4]) override;
    void ClearUnorderedAccessViewFloat(UnorderedAccessView* view, const float values[4]) override;
    void Draw(uint32_t vertexCount, uint32_t startVertex) override;
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override;
    void DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                       uint32_t startInstance) override;
    void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                              int32_t baseVertex, uint32_t startInstance) override;
    void DrawInstancedIndirect(Buffer* args, uint32_t byteOffset) override;
    void DrawIndexedInstancedIndirect(Buffer* args, uint32_t byteOffset) override;
    void Dispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void DispatchIndirect(Buffer* args, uint32_t byteOffset) override;
    Result Map(Resource* resource, uint32_t subresource, MapType type, uint32_t flags,
               MappedSubresource* mapped) override;
    void Unmap(Resource* resource, uint32_t subresource) override;
    void UpdateSubresource(Resource* resource, uint32_t subresource, const Box* box, const void* data,
                           uint32_t rowPitch, uint32_t depthPitch) override;
    void CopyResource(Resource* dst, Resource* src) override;
    void CopySubresourceRegion(Resource* dst, uint32_t dstSubresource, uint32_t dstX, uint32_t dstY,
                               uint32_t dstZ, Resource* src, uint32_t srcSubresource,
                               const Box* srcBox) override;
    void ResolveSubresource(Resource* dst, uint32_t dstSubresource, Resource* src, uint32_t srcSubresource,
                            Format format) override;
    void GenerateMips(ShaderResourceView* view) override;
    void Begin(Query* query) override;
    void End(Query* query) override;
    Result GetData(Query* query, void* data, uint32_t size, uint32_t flags) override;
    void Signal(Fence* fence, uint64_t value) override;
    void Flush() override;
    void ClearState() override;

private:
    static constexpr uint32_t kMaxUnits = 4 * 128;
    static constexpr uint32_t kMaxStorage = 128;
    static constexpr uint32_t kMaxCb = 4 * 16;
    static constexpr uint32_t kMaxImages = 32;
    struct Range {
        GLuint buffer = 0;
        GLintptr offset = 0;
        GLsizeiptr size = 0;
        bool operator!=(const Range& o) const {
            return buffer != o.buffer || offset != o.offset || size != o.size;
        }
    };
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
    struct VertexBinding {
        GlBuffer* buffer = nullptr;
        uint32_t stride = 0;
        uint32_t offset = 0;
    };
    struct FboKey {
        const void* views[kMaxRenderTargets + 1];
        bool operator==(const FboKey& o) const;
    };
    struct FboKeyHash {
        size_t operator()(const FboKey& k) const;
    };

    bool OnThread(const char* call);
    bool Mine(const void* object, const char* call);
    void LogOnce(int kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void BindUbo(GLuint binding, const Range& r);
    void BindSsbo(GLuint binding, const Range& r);
    void BindUnit(GLuint unit, GLuint texture);
    void BindSamplerUnit(GLuint unit, GLuint sampler);
    void BindImage(GLuint unit, const Image& image);
    void ApplySamplers(Stage stage);
    bool PrepareDraw(const char* call);
    void FinishDraw();
    void ApplyBlend(const BlendDesc& d, const float factor[4], uint32_t sampleMask, bool force);
    void ApplyDepthStencil(const DepthStencilDesc& d, uint32_t ref, bool force);
    void ApplyRasterizer(const RasterizerDesc& d, bool force);
    void ApplyLayout(GlLayout* layout);
    void BindFramebuffer(GLuint fbo);
    GLuint FramebufferFor(const FboKey& key);
    void PurgeFramebuffers(const void* view);
    void Barrier() {
        if (barrierPending_) {
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
            barrierPending_ = false;
        }
    }
    // Clears, blits and resolves ignore scissors and write masks; these lift them for a moment.
    void BeginRawWrite(bool color, bool depth, bool stencil);
    void EndRawWrite();
    void ResetStateShadow();
    void CopyTextureRegion(GlTexture* dst, uint32_t dstSub, uint32_t x, uint32_t y, uint32_t z,
                           GlTexture* src, uint32_t srcSub, const Box& box);
    void FlipDepthStencilWords(GlTexture* staging, bool toGl);

    GlDevice* dev_;
    GlBindings bind_;

    // Engine-side state.
    GlShader* shaders_[kStageCount] = {};
    GlSampler* samplers_[kStageCount][16] = {};
    uint32_t samplersDirty_ = 0;                    // one bit per stage
    std::vector<GLuint> pairedUnits_[kStageCount];  // units holding a shader's paired samplers
    GlSrv* srvs_[kStageCount][128] = {};
    GlBuffer* cbs_[kStageCount][16] = {};
    GlUav* uavs_[2][32] = {};  // pixel, compute
    GlLayout* layout_ = nullptr;
    VertexBinding vbs_[32];
    GlBuffer* ib_ = nullptr;
    Format ibFormat_ = Format::R16_UINT;
    uint32_t ibOffset_ = 0;
    GLenum mode_ = 0;
    PrimitiveTopology topology_ = PrimitiveTopology::Undefined;
    const void* blendPtr_ = nullptr;
    const void* dsPtr_ = nullptr;
    const void* rsPtr_ = nullptr;
    uint32_t stencilRef_ = 0;
    GlRtv* rtvs_[kMaxRenderTargets] = {};
    GlDsv* dsv_ = nullptr;
    uint32_t pixelUavCount_ = 0;
    GlQuery* activeQuery_ = nullptr;

    // GL-side state, as last set.
    GLuint vao_ = 0, pipeline_ = 0, emptyFbo_ = 0, scratch_[2] = {};
    GLuint defaultSampler_ = 0;
    GLuint boundFbo_ = ~0u;
    GLuint stagePrograms_[3] = {};
    GLuint activeProgram_ = 0;
    GLuint drawIndirect_ = 0, dispatchIndirect_ = 0;
    GLuint units_[kMaxUnits] = {};
    GLuint unitSamplers_[kMaxUnits] = {};
    Range ubo_[kMaxCb];
    Range ssbo_[kMaxStorage];
    Image images_[kMaxImages];
    GlAttrib attribs_[kMaxVertexInputs];
    GLuint divisors_[32] = {};
    Range vertexBuffers_[32];
    uint32_t strides_[32] = {};
    GLuint elementBuffer_ = 0;
    RenderTargetBlendDesc blendRt_[kMaxRenderTargets];
    bool blendUniform_ = false;  // the targets' blend state was last set for all at once
    bool alphaToCoverage_ = false;
    float blendFactor_[4] = {1, 1, 1, 1};
    uint32_t sampleMask_ = 0xFFFFFFFFu;
    DepthStencilDesc ds_;
    RasterizerDesc rs_;
    uint32_t viewportCount_ = 0;
    Viewport viewports_[16];
    Rect scissors_[16];
    bool barrierPending_ = false;
    uint32_t lifted_ = 0;  // what BeginRawWrite lifted
    uint32_t logged_ = 0;

    std::unordered_map<FboKey, GLuint, FboKeyHash> fbos_;
};

}  // namespace gpu
