// The GL device from several threads: objects made and released on worker threads through
// the shared creation contexts, and the immediate context handed from one thread to another.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "gputest.h"
#include "platform/gpu/front.h"

namespace gputest {
namespace {

using namespace gpu;

using GpuThreads = GlDeviceTest;

// Workers fill textures and buffers while the device's thread draws; what they made
// reads back right on the device's thread, and what they release goes at its next flush.
TEST_F(GpuThreads, WorkersCreateObjectsTheDeviceThreadUses) {
    constexpr int kThreads = 4, kPerThread = 12;
    std::vector<Texture*> made(kThreads * kPerThread, nullptr);
    std::vector<Buffer*> buffers(kThreads * kPerThread, nullptr);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                int k = t * kPerThread + i;
                uint8_t texels[16];
                for (int j = 0; j < 16; ++j)
                    texels[j] = uint8_t(k + j);
                Texture2DDesc d;
                d.width = d.height = 2;
                d.format = Format::R8G8B8A8_UNORM;
                d.usage = Usage::Immutable;
                d.bindFlags = BindFlag::ShaderResource;
                SubresourceData init{texels, 8, 0};
                if (device_->CreateTexture2D(d, &init, &made[k]) != Result::Ok) ++failures;
                uint32_t words[64];
                for (uint32_t j = 0; j < 64; ++j)
                    words[j] = uint32_t(k) * 1000 + j;
                BufferDesc bd;
                bd.byteWidth = sizeof words;
                bd.bindFlags = BindFlag::ShaderResource;
                bd.miscFlags = ResourceMisc::BufferStructured;
                bd.structureByteStride = 4;
                SubresourceData binit{words, 0, 0};
                if (device_->CreateBuffer(bd, &binit, &buffers[k]) != Result::Ok) ++failures;
                // Samplers and shaders too: the state cache and the compiler run off the device's thread.
                SamplerDesc sd;
                sd.mipLODBias = float(i % 3);
                SamplerState* s = nullptr;
                if (device_->CreateSamplerState(sd, &s) != Result::Ok) ++failures;
                if (s) s->Release();
                // A throwaway object released here waits for the device's thread.
                Buffer* temp = nullptr;
                BufferDesc td;
                td.byteWidth = 64;
                td.bindFlags = BindFlag::VertexBuffer;
                if (device_->CreateBuffer(td, nullptr, &temp) == Result::Ok) temp->Release();
            }
        });
    }
    Ref<Texture> target(MakeTarget(16, 16, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    for (int frame = 0; frame < 20; ++frame) {
        const float c[4] = {float(frame) / 20, 0, 0, 1};
        ctx_->ClearRenderTargetView(rtv.get(), c);
        ctx_->Flush();
    }
    for (std::thread& t : threads)
        t.join();
    ASSERT_EQ(failures.load(), 0);
    for (int k = 0; k < kThreads * kPerThread; ++k) {
        std::vector<uint8_t> px = ReadBack(made[k]);
        ASSERT_EQ(px.size(), 16u);
        EXPECT_EQ(px[0], uint8_t(k));
        EXPECT_EQ(px[15], uint8_t(k + 15));
        std::vector<uint8_t> bytes = ReadBuffer(buffers[k]);
        ASSERT_EQ(bytes.size(), 256u);
        uint32_t last;
        std::memcpy(&last, &bytes[252], 4);
        EXPECT_EQ(last, uint32_t(k) * 1000 + 63);
    }
    // Released from this thread now.
    std::thread releaser([&] {
        for (Texture* t : made)
            t->Release();
        for (Buffer* b : buffers)
            b->Release();
    });
    releaser.join();
    ctx_->Flush();
}

// The device's context moves to another thread and back.
TEST_F(GpuThreads, ContextMovesBetweenThreads) {
    Ref<Texture> target(MakeTarget(4, 4, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    ASSERT_EQ(device_->UnbindFromCurrentThread(), Result::Ok);
    // Off its thread the context does nothing and says so.
    const float red[4] = {1, 0, 0, 1};
    ctx_->ClearRenderTargetView(rtv.get(), red);
    EXPECT_TRUE(log_.Contains("not bound to"));
    std::atomic<bool> ok{false};
    std::thread render([&] {
        if (device_->BindToCurrentThread() != Result::Ok) return;
        ctx_->ClearRenderTargetView(rtv.get(), red);
        ok = device_->UnbindFromCurrentThread() == Result::Ok;
    });
    render.join();
    ASSERT_TRUE(ok.load());
    ASSERT_EQ(device_->BindToCurrentThread(), Result::Ok);
    std::vector<Rgba8> px = ReadRgba8(target.get());
    ASSERT_EQ(px.size(), 16u);
    EXPECT_EQ(px[5].r, 255);
    EXPECT_EQ(px[5].g, 0);
}

// The last references to a device bound here go on another thread: the device
// goes with them, and this thread is free to make the next device and draw with it.
TEST_F(GpuThreads, ADeviceTornDownOnAnotherThreadLeavesItsThreadFree) {
    {
        Ref<Texture> target(MakeTarget(4, 4, Format::R8G8B8A8_UNORM));
        std::thread last([&] {
            target.Reset();
            fullscreenVs_.Reset();
            ctx_.Reset();
            device_.Reset();
        });
        last.join();
    }
    EXPECT_TRUE(log_.Contains("destroyed off its thread"));
    DeviceParams params;
    params.flags = DeviceFlag::Debug;
    FeatureLevel level;
    ASSERT_EQ(CreateDevice(params, device_.Out(), &level, ctx_.Out()), Result::Ok)
        << "this thread still holds the device that is gone";
    Ref<Texture> target(MakeTarget(4, 4, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    const float green[4] = {0, 1, 0, 1};
    ctx_->ClearRenderTargetView(rtv.get(), green);
    std::vector<Rgba8> px = ReadRgba8(target.get());
    ASSERT_EQ(px.size(), 16u);
    EXPECT_EQ(px[5].r, 0);
    EXPECT_EQ(px[5].g, 255);
}

// Retiring the device waits for a creation scope another thread holds open: its
// worker context is not destroyed under it, and objects made inside it (a scope
// within the scope shares its context) are still made.
TEST_F(GpuThreads, RetiringWaitsForACreationScopeOpenOnAnotherThread) {
    auto* front = static_cast<FrontDevice*>(device_.get());
    std::atomic<bool> entered{false}, retiring{false}, retired{false};
    bool retiredWhileOpen = true, madeInside = false;
    std::thread worker([&] {
        FrontDevice::Creation scope(front);
        if (!scope.ok()) return;
        entered = true;
        while (!retiring.load())
            std::this_thread::yield();
        // Gives the teardown the time to reach the worker contexts; it must wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Texture2DDesc d;
        d.width = d.height = 2;
        d.format = Format::R8G8B8A8_UNORM;
        d.bindFlags = BindFlag::ShaderResource;
        Texture* t = nullptr;
        madeInside = device_->CreateTexture2D(d, nullptr, &t) == Result::Ok;
        if (t) t->Release();
        retiredWhileOpen = retired.load();
    });
    while (!entered.load())
        std::this_thread::yield();
    retiring = true;
    EXPECT_EQ(device_->Retire(), Result::Ok);
    retired = true;
    worker.join();
    EXPECT_TRUE(madeInside);
    EXPECT_FALSE(retiredWhileOpen) << "the device retired while a creation scope was open";
    Texture2DDesc d;
    d.width = d.height = 2;
    d.format = Format::R8G8B8A8_UNORM;
    Texture* after = nullptr;
    std::thread late([&] { (void)device_->CreateTexture2D(d, nullptr, &after); });
    late.join();
    EXPECT_EQ(after, nullptr) << "nothing is made once the device has retired";
}

}  // namespace
}  // namespace gputest
