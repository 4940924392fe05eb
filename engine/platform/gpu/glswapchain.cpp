// GPU layer, GL back end: swap chains (offscreen or on the SDL window, a software rasterizer's
// frames put on it as X images) and the displays SDL reports.
#include <SDL.h>

#include <atomic>
#include <cstdio>

#include "platform/gpu/glcontext.h"
#include "platform/gpu/log.h"

namespace gpu {

namespace {

std::atomic<bool> gImagePresent{true};

class GlOutput final : public Output {
public:
    GlOutput(Device* d, int display) : Output(d), display_(display) {}

    Result GetDisplayModeList(Format format, uint32_t, uint32_t* count, ModeDesc* modes) override {
        if (!count) return Result::InvalidArg;
        // SDL reports the modes of the desktop's 8-bit formats.
        bool listed = format == Format::B8G8R8A8_UNORM || format == Format::R8G8B8A8_UNORM ||
                      format == Format::B8G8R8A8_UNORM_SRGB || format == Format::R8G8B8A8_UNORM_SRGB;
        int n = listed ? SDL_GetNumDisplayModes(display_) : 0;
        if (n < 0) n = 0;
        if (!modes) {
            *count = uint32_t(n);
            return Result::Ok;
        }
        uint32_t k = 0;
        for (int i = 0; i < n && k < *count; ++i) {
            SDL_DisplayMode m{};
            if (SDL_GetDisplayMode(display_, i, &m) != 0) continue;
            modes[k++] = ModeDesc{uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), 1, format};
        }
        bool more = k < uint32_t(n);
        *count = k;
        return more ? Result::MoreData : Result::Ok;
    }

private:
    int display_;
};

class GlSwapChain final : public FrontSwapChain {
public:
    GlSwapChain(GlDevice* device, WindowHandle* window, const SwapChainDesc& desc)
        : FrontSwapChain(device, window, desc), dev_(device) {}

    Result MakeBuffer() { return dev_->MakeTexture("CreateSwapChain", BufferDesc(desc_), nullptr, &buffer_); }

    Result GetContainingOutput(Output** output) override {
        if (!output) return Result::InvalidArg;
        *output = nullptr;
        if (!window_) return Result::NotFound;
        int display = SDL_GetWindowDisplayIndex(reinterpret_cast<SDL_Window*>(window_));
        if (display < 0) return Result::NotFound;
        *output = new GlOutput(dev_, display);
        return Result::Ok;
    }

private:
    Result DoPresent(uint32_t syncInterval, uint32_t) override {
        dev_->DrainReleased();
        GLenum reset = glGetGraphicsResetStatus();
        if (reset == GL_GUILTY_CONTEXT_RESET || reset == GL_UNKNOWN_CONTEXT_RESET)
            dev_->ReportLoss(Result::DeviceRemoved);
        else if (reset == GL_INNOCENT_CONTEXT_RESET)
            dev_->ReportLoss(Result::DeviceReset);
        Result lost = dev_->GetDeviceRemovedReason();
        if (Failed(lost)) return lost;
        if (window_) {
            if (int(syncInterval) != interval_) {
                interval_ = int(syncInterval);
                if (!dev_->System()->SetSwapInterval(interval_))
                    Log(LogLevel::Warning, "Present: the window cannot take sync interval %u", syncInterval);
            }
            // A software rasterizer's frame goes to the window as an image
            // (one copy); otherwise it is blitted and swapped.
            if (!PutImage()) {
                dev_->GetContext()->PresentToWindow(static_cast<GlTexture*>(buffer_));
                dev_->System()->Swap();
            }
        } else {
            glFlush();
        }
        return Result::Ok;
    }

    // The buffer read as BGRA into the X image and put on the window, when the
    // rasterizer is the CPU and the window's client area has the buffer's
    // size (else the GL path stretches it).
    bool PutImage() {
        AdapterDesc adapter;
        dev_->GetAdapterDesc(&adapter);
        if (!(adapter.flags & AdapterFlag::Software) || !gImagePresent.load(std::memory_order_relaxed))
            return false;
        XImagePresenter* presenter = dev_->System()->ImagePresenter();
        if (!presenter) return false;
        int dw = 0, dh = 0;
        dev_->System()->DrawableSize(&dw, &dh);
        const TextureDesc& d = buffer_->GetDesc();
        if (dw != int(d.width) || dh != int(d.height)) return false;
        void* pixels = XImagePresenterPixels(presenter, dw, dh);
        if (!pixels) return false;
        auto* buffer = static_cast<GlTexture*>(buffer_);
        // The context's pack state is rows packed (alignment 1) and no pack buffer.
        glGetTextureImage(buffer->name, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GLsizei(dw) * dh * 4,
                          pixels);
        return PutXImage(presenter);
    }

    Result DoResizeBuffers(const SwapChainDesc& next) override {
        SwapChainDesc old = desc_;
        Texture* oldBuffer = buffer_;
        desc_ = next;
        Result r = MakeBuffer();
        if (Failed(r)) {
            desc_ = old;
            buffer_ = oldBuffer;
            return r;
        }
        oldBuffer->Release();
        return Result::Ok;
    }

    GlDevice* dev_;
    int interval_ = -1;
};

}  // namespace

void SetSoftwareImagePresent(bool on) { gImagePresent.store(on, std::memory_order_relaxed); }

Result GlDevice::MakeSwapChain(WindowHandle* window, const SwapChainDesc& desc, SwapChain** swapChain) {
    if (!OnThread())
        return Refuse("CreateSwapChain", "swap chains are made on the device's thread", Result::InvalidCall);
    auto* sc = new GlSwapChain(this, window, desc);
    Result r = sc->MakeBuffer();
    if (Failed(r)) {
        sc->Release();
        return r;
    }
    *swapChain = sc;
    return Result::Ok;
}

Result GlDevice::MakeOutput(uint32_t index, Output** output) {
    // A headless device shows on no display.
    if (!system_->Window() || !SDL_WasInit(SDL_INIT_VIDEO)) return Result::NotFound;
    if (int(index) >= SDL_GetNumVideoDisplays()) return Result::NotFound;
    *output = new GlOutput(this, int(index));
    return Result::Ok;
}

}  // namespace gpu
