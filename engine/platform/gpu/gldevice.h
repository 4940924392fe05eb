// GPU layer, GL back end: the OpenGL 4.5 device (object creation, limits, threads).
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gpu/glformat.h"
#include "platform/gpu/globjects.h"
#include "platform/gpu/glsystem.h"
#include "platform/gpu/statecache.h"

namespace gpu {

class GlContext;

// GL binding points of the engine's (stage, slot) pairs; see the slot mapping in device.h.
struct GlBindings {
    SlotLimits limits;
    GLuint ConstantBuffer(Stage s, uint32_t slot) const {
        return uint32_t(s) * limits.constantBuffers + slot;
    }
    GLuint TextureUnit(Stage s, uint32_t slot) const { return uint32_t(s) * limits.shaderResources + slot; }
    GLuint SrvStorage(Stage s, uint32_t slot) const {
        return 2 * limits.unorderedAccessViews + uint32_t(s) * limits.shaderResourceBuffers + slot;
    }
    GLuint UavBase(Stage s) const { return s == Stage::Compute ? limits.unorderedAccessViews : 0; }
    GLuint ImageUnit(Stage s, uint32_t slot) const { return UavBase(s) + slot; }
    GLuint UavStorage(Stage s, uint32_t slot) const { return UavBase(s) + slot; }
    uint32_t TextureUnitCount() const { return kStageCount * limits.shaderResources; }
    uint32_t StorageBindingCount() const {
        return 2 * limits.unorderedAccessViews + kStageCount * limits.shaderResourceBuffers;
    }
};

class GlDevice final : public Device {
public:
    static Result Create(const DeviceParams& params, GlDevice** out);
    ~GlDevice() override;

    // The GL device bound to the calling thread, if any.
    static GlDevice* Bound();
    bool OnThread() const { return Bound() == this; }
    // Destroys what other threads released (device thread only).
    void DrainReleased() {
        if (hasPending_.load(std::memory_order_relaxed)) DrainPending();
    }
    GlContext* GetContext() const { return context_; }
    GlSystem* System() const { return system_; }
    const GlBindings& Bindings() const { return bindings_; }
    bool Debug() const { return debug_; }
    void ReportLoss(Result reason) { lost_.store(reason); }
    uint32_t MaxGlsl() const { return maxGlsl_; }
    GLint TextureBufferAlignment() const { return tboAlign_; }
    GLint StorageAlignment() const { return ssboAlign_; }
    GLint UniformAlignment() const { return uboAlign_; }
    bool HasS3tc() const { return s3tc_; }
    bool HasAnisotropy() const { return aniso_; }
    bool HasOffsetClamp() const { return offsetClamp_; }
    // Sample counts GL offers for an internal format, as a mask of 1 << log2(count).
    uint32_t SampleCounts(GLenum internal) const;

    // Device
    void GetImmediateContext(Context** context) override;
    FeatureLevel GetFeatureLevel() const override { return level_; }
    void GetAdapterDesc(AdapterDesc* desc) const override { *desc = adapter_; }
    DeviceOptions GetOptions() const override { return DeviceOptions{true, true, true, true, true}; }
    SlotLimits GetSlotLimits() const override { return bindings_.limits; }
    Result CheckFormatSupport(Format format, uint32_t* support) const override;
    Result CheckMultisampleQualityLevels(Format format, uint32_t sampleCount,
                                         uint32_t* levels) const override;
    Result EnumOutputs(uint32_t index, Output** output) override;
    Result GetDeviceRemovedReason() const override { return lost_.load(); }
    void SimulateDeviceLoss(Result reason) override;
    uint32_t GetBackEndErrorCount() const override { return glErrors_.load(); }
    Result BindToCurrentThread() override;
    Result UnbindFromCurrentThread() override;

    Result CreateBuffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** buffer) override;
    Result CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initial,
                           Texture** texture) override;
    Result CreateTexture3D(const Texture3DDesc& desc, const SubresourceData* initial,
                           Texture** texture) override;
    Result CreateShaderResourceView(Resource* resource, const ViewDesc* desc,
                                    ShaderResourceView** view) override;
    Result CreateUnorderedAccessView(Resource* resource, const ViewDesc* desc,
                                     UnorderedAccessView** view) override;
    Result CreateRenderTargetView(Resource* resource, const ViewDesc* desc, RenderTargetView** view) override;
    Result CreateDepthStencilView(Resource* resource, const ViewDesc* desc, DepthStencilView** view) override;
    Result CreateBlendState(const BlendDesc& desc, BlendState** state) override;
    Result CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState** state) override;
    Result CreateRasterizerState(const RasterizerDesc& desc, RasterizerState** state) override;
    Result CreateSamplerState(const SamplerDesc& desc, SamplerState** state) override;
    Result CreateShader(Stage stage, const void* code, size_t size, Shader** shader) override;
    Result CreateInputLayout(const InputElementDesc* elements, uint32_t count, Shader* vertexShader,
                             InputLayout** layout) override;
    Result CreateQuery(const QueryDesc& desc, Query** query) override;
    Result CreateFence(uint64_t initialValue, Fence** fence) override;
    Result CreateSwapChain(WindowHandle* window, const SwapChainDesc& desc, SwapChain** swapChain) override;

    // Makes a GL texture for a texture description (the swap chain's buffers
    // come from here too). Logs and answers a failure code when GL refuses.
    Result MakeTexture(const char* call, const TextureDesc& desc, const SubresourceData* initial,
                       GlTexture** out);
    // Counts a GL error reported by debug output.
    void CountGlError() { glErrors_.fetch_add(1, std::memory_order_relaxed); }

    // Creation on any thread: a worker context is made current for the scope
    // when the calling thread does not hold the device's own context.
    class CreationScope {
    public:
        explicit CreationScope(GlDevice* device);
        ~CreationScope();
        bool ok() const { return ok_; }

    private:
        GlDevice* dev_;
        void* worker_ = nullptr;
        GlDevice* restore_ = nullptr;
        bool ok_ = false;
    };

protected:
    void DestroyChild(Object* child) override;

private:
    explicit GlDevice(const DeviceParams& params);
    bool Init(std::string* error);
    void DrainPending();
    void* AcquireWorker();
    void ReleaseWorker(void* worker);
    void InstallDebugOutput();
    Result Refuse(const char* call, const std::string& why, Result r = Result::InvalidArg);
    Result CreateResolvedTexture(const char* call, bool resolved, const TextureDesc& t,
                                 const std::string& why, const SubresourceData* initial, Texture** texture);
    template <class T, class D>
    Result CreateState(const char* call, const D& desc, T** state, bool (*check)(const D&, std::string*));

    DeviceParams params_;
    bool debug_ = false;
    GlSystem* system_ = nullptr;
    GlContext* context_ = nullptr;
    FeatureLevel level_ = FeatureLevel::Level11_1;
    AdapterDesc adapter_;
    GlBindings bindings_;
    uint32_t maxGlsl_ = 450;
    GLint tboAlign_ = 256, ssboAlign_ = 256, uboAlign_ = 256;
    bool s3tc_ = false;
    bool aniso_ = false;
    bool offsetClamp_ = false;
    std::atomic<Result> lost_{Result::Ok};
    std::atomic<uint32_t> glErrors_{0};
    StateCache states_;

    // Objects released on threads other than the device's, destroyed by it later.
    std::mutex pendingLock_;
    std::vector<Object*> pending_;
    std::atomic<bool> hasPending_{false};

    // Worker contexts for creation off the device's thread.
    std::mutex workerLock_;
    std::condition_variable workerFree_;
    std::vector<void*> freeWorkers_;
    std::vector<void*> allWorkers_;

    // Filled at creation, read-only afterwards.
    std::unordered_map<GLenum, uint32_t> sampleCounts_;

    friend class GlContext;
};

}  // namespace gpu
