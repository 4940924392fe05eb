// GPU layer, GL back end: the OpenGL 4.5 device (object creation, limits, threads).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gpu/front.h"
#include "platform/gpu/glformat.h"
#include "platform/gpu/globjects.h"
#include "platform/gpu/glsystem.h"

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
};

class GlDevice final : public FrontDevice {
public:
    static Result Make(const DeviceParams& params, FeatureLevel level, FrontDevice** made);
    ~GlDevice() override;

    bool OnThread() const override;
    // Destroys what other threads released (device thread only).
    void DrainReleased() {
        if (hasPending_.load(std::memory_order_relaxed)) DrainPending();
    }
    GlContext* GetContext() const { return context_; }
    GlSystem* System() const { return system_; }
    const GlBindings& Bindings() const { return bindings_; }
    bool HasOffsetClamp() const { return offsetClamp_; }
    // Sample counts GL offers for an internal format, as a mask of 1 << log2(count).
    uint32_t SampleCounts(GLenum internal) const;

    // Device
    void GetAdapterDesc(AdapterDesc* desc) const override { *desc = adapter_; }
    // Test double's entry: the engine never calls this; tests read how many errors GL reported.
    uint32_t GetBackEndErrorCount() const override { return glErrors_.load(); }

    // Makes a GL texture for a texture description (the swap chain's buffers
    // come from here too). Logs and answers a failure code when GL refuses.
    Result MakeTexture(const char* call, const TextureDesc& desc, const SubresourceData* initial,
                       Texture** out) override;
    void WindowSize(WindowHandle* window, uint32_t* width, uint32_t* height) const override;
    // Counts a GL error reported by debug output.
    void CountGlError() { glErrors_.fetch_add(1, std::memory_order_relaxed); }

private:
    explicit GlDevice(const DeviceParams& params);
    bool Init(std::string* error);
    void DrainPending();
    void* AcquireWorker();
    void ReleaseWorker(void* worker);
    void InstallDebugOutput();

    // FrontDevice
    Result DoBindToCurrentThread() override;
    void DoUnbindFromCurrentThread() override;
    void DoDetachWindow() override;
    void DoRetire() override;
    // Test double's entry: the engine never calls this; tests lose the device through SimulateDeviceLoss.
    void DoSimulateDeviceLoss(Result reason) override;
    uint32_t FormatSupportOf(Format format) const override;
    bool OffersSampleCount(Format format, uint32_t count) const override;
    Result MakeOutput(uint32_t index, Output** output) override;
    Result MakeBuffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** buffer) override;
    Result MakeView(const char* call, ObjectKind kind, Resource* resource, const ViewDesc& desc,
                    View** view) override;
    // What a view of each kind reads or writes; false with the reason when GL cannot make it.
    template <class V>
    bool PlanBufferView(V* out, const ViewDesc& v, uint32_t caps, const char* cannot, std::string* why);
    bool PlanShaderResourceView(GlSrv* out, const ViewDesc& v, std::string* why);
    bool PlanUnorderedAccessView(GlUav* out, const ViewDesc& v, std::string* why);
    SamplerState* MakeSampler(const SamplerDesc& desc) override;
    Result MakeShader(Stage stage, const ShaderBlob& blob, const void* code, size_t size,
                      Shader** shader) override;
    Result MakeInputLayout(const std::vector<ResolvedElement>& elements, Shader* vertexShader,
                           InputLayout** layout) override;
    Result MakeQuery(const QueryDesc& desc, Query** query) override;
    Result MakeFence(uint64_t initialValue, Fence** fence) override;
    Result MakeSwapChain(WindowHandle* window, const SwapChainDesc& desc, SwapChain** swapChain) override;
    void RetireChild(Object* child) override;
    // Creation on any thread: a worker context is made current for the scope when the
    // calling thread does not hold the device's own; token: the worker and the device to restore.
    bool EnterCreation(void* token[2]) override;
    void LeaveCreation(void* const token[2]) override;

    bool debug_ = false;
    std::atomic<bool> retired_{false};  // Retire ran: the contexts are gone
    GlSystem* system_ = nullptr;
    GlContext* context_ = nullptr;
    AdapterDesc adapter_;
    GlBindings bindings_;
    GLint tboAlign_ = 256, ssboAlign_ = 256;
    bool s3tc_ = false;
    bool aniso_ = false;
    bool offsetClamp_ = false;
    std::atomic<uint32_t> glErrors_{0};

    // Objects released on threads other than the device's, destroyed by it later.
    std::mutex pendingLock_;
    std::vector<Object*> pending_;
    std::atomic<bool> hasPending_{false};

    // Worker contexts for creation off the device's thread.
    std::mutex workerLock_;
    std::condition_variable workerFree_;
    std::vector<void*> freeWorkers_;
    std::vector<void*> allWorkers_;
    bool workersClosed_ = false;  // the device is going: no creation scope starts
    // Waits (a bounded time) for the creation scopes still open on other
    // threads, then destroys every worker context.
    void CloseWorkers();

    // Filled at creation, read-only afterwards.
    std::unordered_map<GLenum, uint32_t> sampleCounts_;

    friend class GlContext;
};

}  // namespace gpu
