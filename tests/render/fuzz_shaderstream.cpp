// Shader streams: libFuzzer target for the byte-stream reader of
// CreateShader, on the null device (which reads the GLSL blob's header and
// sampler lines). The first byte picks the stage; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/base/renderlog.h"
#include "platform/gpu/device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        SetRenderLogHandler([](const char*, void*) {}, nullptr);
        GFXPlatformContext_DX11::SetDeviceCreator(&gpu::CreateNullDevice);
        return GFXPlatformContext_DX11::InitFormatTables() && GFXPlatformContext_DX11::CreateDevice();
    }();
    if (!ready || size < 1) return 0;
    const int32_t stage = data[0] & 3;
    GFXShaderStreamContents contents;
    std::string why;
    const bool read = ReadShaderStream(data + 1, size - 1, stage, &contents, &why);
    if (read && (contents.mpCode < data + 1 || contents.mpCode + contents.mCodeSize > data + size))
        __builtin_trap();
    GFXPlatformShaderParams p;
    p.mStage = stage;
    p.mpData = data + 1;
    p.mSize = uint32_t(size - 1);
    GFXPlatformShader_DX11* shader = GFXPlatformContext_DX11::CreateShader(p);
    if ((shader != nullptr) != read) __builtin_trap();
    GFXPlatformContext_DX11::DestroyShader(shader);
    return 0;
}
