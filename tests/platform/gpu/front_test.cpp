// The front both back ends stand behind: the same bad call is refused alike by the null
// device and the GL device, with the same log line, and the null device records nothing of it.
#include <functional>

#include "gputest.h"
#include "platform/gpu/nulldevice.h"

namespace gputest {
namespace {

using namespace gpu;

// Runs on the null device ("null") and on a headless GL device with debug output ("gl").
class GpuFront : public ::testing::TestWithParam<const char*> {
protected:
    // Both back ends are created from the same parameters through the same out arguments, so a
    // test body can run unchanged on either. If creation fails, the first captured log line
    // becomes the failure message.
    void SetUp() override {
        DeviceParams params;
        params.flags = DeviceFlag::Debug;
        bool gl = std::string(GetParam()) == "gl";
        Result r = gl ? CreateDevice(params, device_.Out(), nullptr, ctx_.Out())
                      : CreateNullDevice(params, device_.Out(), nullptr, ctx_.Out());
        ASSERT_EQ(r, Result::Ok) << (log_.Lines().empty() ? "" : log_.Lines()[0]);
        if (gl) PinLoadedModules();
        // Recorded tells the two devices apart by this pointer: where it is null there is no call
        // log to take.
        null_ = NullDevice::From(device_.get());
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the device may not
        // exist here.
        if (!device_) return;
        ctx_->ClearState();
        // Read after ClearState, so errors raised while unbinding are counted as well.
        EXPECT_EQ(device_->GetBackEndErrorCount(), 0u);
    }
    // What the null device recorded since the last call (empty on the GL device).
    std::string Recorded() { return null_ ? null_->TakeCallLog() : std::string(); }

    // Returns a bare pointer whose reference passes to the caller, who wraps it in a Ref at once.
    // The check is an EXPECT because ASSERT macros do not compile in a function that returns a
    // value.
    Buffer* MakeBuffer(uint32_t bytes, uint32_t bind, uint32_t misc = 0, uint32_t stride = 0) {
        BufferDesc d;
        d.byteWidth = bytes;
        d.bindFlags = bind;
        d.miscFlags = misc;
        d.structureByteStride = stride;
        Buffer* b = nullptr;
        EXPECT_EQ(device_->CreateBuffer(d, nullptr, &b), Result::Ok);
        return b;
    }
    // With mips = 2 the texture has two subresources, 0 (4x4) and 1 (2x2). That lets a test map
    // one and misuse the other with an index that exists.
    Texture* MakeStaging(uint32_t mips) {
        Texture2DDesc d;
        d.width = d.height = 4;
        d.mipLevels = mips;
        d.format = Format::R8G8B8A8_UNORM;
        d.usage = Usage::Staging;
        d.cpuAccessFlags = CpuAccess::Read | CpuAccess::Write;
        Texture* t = nullptr;
        EXPECT_EQ(device_->CreateTexture2D(d, nullptr, &t), Result::Ok);
        return t;
    }

    // Declared first so that it is built before the device and destroyed after it: members go in
    // reverse order, the context, then the device, then the log.
    LogCapture log_;
    Ref<Device> device_;
    Ref<Context> ctx_;
    // Borrowed from device_, which keeps it alive; it must not be released through this pointer.
    NullDevice* null_ = nullptr;
};

// One row of the table below. The call runs first, then its log text is looked up, then the null
// device's record; a null last field skips that last check.
struct BadCall {
    const char* name;
    std::function<void()> call;
    const char* logged;
    const char* unrecorded;  // what the null device's call log must not show afterwards
};

// Builds valid objects first and then misuses them, so that a refusal comes from the misuse and
// not from a broken object. The cases run in table order on one device and share these objects, so
// each has to leave them usable for the next.
TEST_P(GpuFront, RefusesBadCallsAlike) {
    Ref<Buffer> vb(MakeBuffer(64, BindFlag::VertexBuffer));
    Ref<Buffer> cb(MakeBuffer(256, BindFlag::ConstantBuffer));
    Ref<Buffer> ib(MakeBuffer(64, BindFlag::IndexBuffer));
    // 64 bytes with a stride of 4 make 16 elements.
    Ref<Buffer> structured(MakeBuffer(64, BindFlag::ShaderResource, ResourceMisc::BufferStructured, 4));
    Ref<ShaderResourceView> structuredView;
    ASSERT_EQ(device_->CreateShaderResourceView(structured.get(), nullptr, structuredView.Out()), Result::Ok);
    Ref<Query> query;
    ASSERT_EQ(device_->CreateQuery(QueryDesc{}, query.Out()), Result::Ok);
    // Two levels, so that subresource 1 exists and the unmap case is refused for not being mapped
    // rather than for a bad index.
    Ref<Texture> staging(MakeStaging(2));
    Ref<Device> other;
    // The second device is a null device in both runs. Its buffer has the right size and binding
    // for a vertex buffer, which leaves the owner as the thing to object to.
    ASSERT_EQ(CreateNullDevice(DeviceParams{}, other.Out(), nullptr, nullptr), Result::Ok);
    BufferDesc od;
    od.byteWidth = 64;
    od.bindFlags = BindFlag::VertexBuffer;
    Ref<Buffer> foreign;
    ASSERT_EQ(other->CreateBuffer(od, nullptr, foreign.Out()), Result::Ok);
    std::string vsText = "#qvglsl vertex 450\nvoid main() { gl_Position = vec4(0); }\n";
    Ref<Shader> foreignVs;
    ASSERT_EQ(other->CreateShader(Stage::Vertex, vsText.data(), vsText.size(), foreignVs.Out()), Result::Ok);
    const SlotLimits limits = device_->GetSlotLimits();
    uint32_t stride = 16, offset = 0, wideStride = 4096;
    // Drops what the set-up above recorded, so that the first case sees just its own calls.
    Recorded();

    // The lambdas capture the locals by reference, so the table must not outlive this function.
    const BadCall cases[] = {
        {"constant buffer bound as a vertex buffer",
         [&] {
             Buffer* b = cb.get();
             ctx_->SetVertexBuffers(0, 1, &b, &stride, &offset);
         },
         "not created as a vertex buffer", "SetVertexBuffers"},
        {"vertex buffer bound as a constant buffer",
         [&] {
             Buffer* b = vb.get();
             ctx_->SetConstantBuffers(Stage::Pixel, 0, 1, &b);
         },
         "not created as a constant buffer", "SetConstantBuffers"},
        {"constant range off the grid",
         [&] {
             Buffer* b = cb.get();
             // Ranges count 16-byte constants. A start of 3 is byte 48, which is off the 256-byte
             // grid that 16 constants make.
             uint32_t first = 3, num = 16;
             ctx_->SetConstantBuffers(Stage::Pixel, 0, 1, &b, &first, &num);
         },
         "do not start on a multiple of 16", "SetConstantBuffers"},
        {"vertex stride beyond 2048 bytes",
         [&] {
             Buffer* b = vb.get();
             ctx_->SetVertexBuffers(0, 1, &b, &wideStride, &offset);
         },
         "stride 4096 is beyond 2048 bytes", "SetVertexBuffers"},
        {"vertex buffer bound as an index buffer",
         [&] { ctx_->SetIndexBuffer(vb.get(), Format::R16_UINT, 0); }, "not created as an index buffer",
         "SetIndexBuffer"},
        {"index offset inside an index", [&] { ctx_->SetIndexBuffer(ib.get(), Format::R32_UINT, 2); },
         "not a whole index", "SetIndexBuffer"},
        {"structured view in a slot for textures only",
         [&] {
             ShaderResourceView* v = structuredView.get();
             // Slots count from 0, so this index is the first one past the slots that take
             // buffers. The view itself is valid and would fit a lower slot.
             ctx_->SetShaderResources(Stage::Pixel, limits.shaderResourceBuffers, 1, &v);
         },
         "slots that take structured or raw buffers", "SetShaderResources"},
        {"unknown stage", [&] { ctx_->SetSamplers(Stage(7), 0, 1, nullptr); }, "unknown stage 7",
         "SetSamplers"},
        {"viewports without an array", [&] { ctx_->SetViewports(2, nullptr); }, "no array given",
         "SetViewports"},
        {"indirect draw from a buffer not made for arguments",
         [&] { ctx_->DrawInstancedIndirect(vb.get(), 0); }, "not made for arguments",
         "DrawInstancedIndirect"},
        {"query data of the wrong size",
         [&] {
             // The query's data is a uint32_t, so the size of this variable is what gets refused.
             uint64_t samples = 0;
             EXPECT_EQ(ctx_->GetData(query.get(), &samples, 8, 0), Result::InvalidArg);
         },
         "is 4 bytes, not 8", nullptr},
        {"query of a type the layer does not offer",
         [&] {
             QueryDesc occlusion;
             occlusion.type = QueryType(1);
             Ref<Query> refused;
             // Pins no particular error code; the log text below identifies the refusal.
             EXPECT_NE(device_->CreateQuery(occlusion, refused.Out()), Result::Ok);
         },
         "query type 1 is not offered", nullptr},
        {"second map of one subresource",
         [&] {
             MappedSubresource m;
             // An ASSERT inside a lambda leaves just the lambda, so the remaining cases still run
             // if this map fails.
             ASSERT_EQ(ctx_->Map(staging.get(), 0, MapType::Read, 0, &m), Result::Ok);
             EXPECT_EQ(ctx_->Map(staging.get(), 0, MapType::Read, 0, &m), Result::InvalidCall);
             // The first map filled m, so a null pointer here shows that the refused call cleared
             // it and left no stale address to write through.
             EXPECT_EQ(m.data, nullptr);
             // Ends the first mapping, so that the next case starts with no subresource of this
             // texture mapped.
             ctx_->Unmap(staging.get(), 0);
         },
         "the subresource is mapped already", nullptr},
        {"unmap of a subresource that is not mapped", [&] { ctx_->Unmap(staging.get(), 1); },
         "subresource 1 is not mapped", "Unmap"},
        {"object of another device",
         [&] {
             Buffer* b = foreign.get();
             ctx_->SetVertexBuffers(0, 1, &b, &stride, &offset);
         },
         "an object of another device was passed", "SetVertexBuffers"},
        {"input layout for another device's shader",
         [&] {
             InputElementDesc e = {
                 "POSITION", 0, Format::R32G32B32_FLOAT, 0, 0, InputClassification::PerVertex, 0};
             Ref<InputLayout> layout;
             EXPECT_EQ(device_->CreateInputLayout(&e, 1, foreignVs.get(), layout.Out()), Result::InvalidArg);
         },
         "needs a vertex shader of this device", "CreateInputLayout InputLayout"},
    };
    for (const BadCall& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, or a line from an earlier one could satisfy the lookup.
        log_.Clear();
        c.call();
        EXPECT_TRUE(log_.Contains(c.logged)) << (log_.Lines().empty() ? "(no log)" : log_.Lines()[0]);
        // Taken even when the case has nothing to compare, because taking it empties the record
        // for the next case.
        std::string recorded = Recorded();
        if (c.unrecorded) {
            // On the GL device the record is an empty string, so this holds there without testing
            // anything; the log line is the check for that device.
            EXPECT_EQ(recorded.find(c.unrecorded), std::string::npos) << recorded;
        }
    }
}

// A refused unmap leaves the mapping of the other subresource alone: what is written
// through it after the refusal is what a later map reads.
TEST_P(GpuFront, RefusedUnmapKeepsOtherMappings) {
    Ref<Texture> staging(MakeStaging(2));
    MappedSubresource m;
    ASSERT_EQ(ctx_->Map(staging.get(), 0, MapType::ReadWrite, 0, &m), Result::Ok);
    // The refused call comes while subresource 0 is still mapped, and m stays in use after it.
    ctx_->Unmap(staging.get(), 1);
    EXPECT_TRUE(log_.Contains("subresource 1 is not mapped"));
    // 7 is odd, so the 64 bytes get 64 different values modulo 256 (byte 37 holds 259 - 256 = 3).
    // A shifted or partly lost write therefore shows.
    for (uint32_t i = 0; i < m.depthPitch; ++i)
        static_cast<uint8_t*>(m.data)[i] = uint8_t(i * 7);
    ctx_->Unmap(staging.get(), 0);
    ASSERT_EQ(ctx_->Map(staging.get(), 0, MapType::Read, 0, &m), Result::Ok);
    // 4 rows of 4 texels at 4 bytes each make 64 bytes without padding.
    ASSERT_EQ(m.depthPitch, 4u * 4u * 4u);
    for (uint32_t i = 0; i < m.depthPitch; ++i)
        ASSERT_EQ(static_cast<const uint8_t*>(m.data)[i], uint8_t(i * 7)) << "byte " << i;
    ctx_->Unmap(staging.get(), 0);
}

// Present and ResizeBuffers belong to the device's thread, as the context does.
TEST_P(GpuFront, SwapChainsPresentOnTheDeviceThread) {
    SwapChainDesc d;
    d.width = 8;
    d.height = 8;
    Ref<SwapChain> sc;
    ASSERT_EQ(device_->CreateSwapChain(nullptr, d, sc.Out()), Result::Ok);
    // Leaves the device bound to no thread, which makes the current thread a wrong one without
    // starting a second.
    ASSERT_EQ(device_->UnbindFromCurrentThread(), Result::Ok);
    EXPECT_EQ(sc->Present(0, 0), Result::InvalidCall);
    EXPECT_TRUE(log_.Contains("Present: the swap chain is presented on a thread the device is not bound to"));
    EXPECT_EQ(sc->ResizeBuffers(0, 16, 16, Format::UNKNOWN, 0), Result::InvalidCall);
    EXPECT_EQ(sc->GetPresentCount(), 0u);
    // Bound again for the calls below and for TearDown, which uses the context on this thread.
    ASSERT_EQ(device_->BindToCurrentThread(), Result::Ok);
    EXPECT_EQ(sc->Present(0, 0), Result::Ok);
    // The refused present did not count, so the one that succeeded is number 1.
    EXPECT_EQ(sc->GetPresentCount(), 1u);
}

// Runs each TEST_P above twice; the string is what SetUp reads through GetParam.
INSTANTIATE_TEST_SUITE_P(BothDevices, GpuFront, ::testing::Values("null", "gl"));

}  // namespace
}  // namespace gputest
