// One small frame of the back end on the null device: its call log, from the
// device's creation to the present, matches a golden text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "platform/gpu/nulldevice.h"
#include "render/rendertest.h"

namespace dx11nulllog_test {

using namespace rendertest;

// Without QV_TEST_DATA the path is relative, so the test then has to run from the directory that
// contains tests/data.
std::string GoldenPath(const char* name) {
    const char* root = std::getenv("QV_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/render/" + name;
}

class NullFrame : public BackendTest {
protected:
    // The golden text belongs to this device and this size; changing either can change the log and
    // call for a new text.
    NullFrame() : BackendTest(Device::Null, 320, 180) {}
};

TEST_F(NullFrame, CallLogMatchesGolden) {
    GFXPlatformShader_DX11* ps = MakeShader(1, {{0, 4, 0}, {30, 0, 0, 0}}, R"(
layout(std140, binding = QV_CB(0)) uniform Params { vec4 tint; };
layout(binding = QV_SRV(0)) uniform sampler2D tex;
layout(location = 0) out vec4 outColor;
void main() { outColor = tint * texture(tex, vec2(0.5)); }
)",
                                            0, "#qvsampler 0 0\n");
    GFXPlatformProgram_DX11* program = MakeProgram(PositionShader(), ps);
    // Three corners of two floats, 8 bytes each. The triangle reaches out to 3 on both axes, so
    // its long edge passes through (1, 1) and it covers the whole target from -1 to 1.
    const float cover[] = {-1, -1, 3, -1, -1, 3};
    GFXPlatformVertexState_DX11* state = MakePositionState(
        PositionShader(), MakeBuffer(eGFXPlatformBuffer_Vertex, 0, 0, 8, cover, sizeof cover));
    K7Texture texture;
    K7Texture::CreateParams p;
    p.mFormat = eSurface_RGBA8;
    p.mGamma = eSurfaceGamma_sRGB;
    p.mWidth = 4;
    p.mHeight = 4;
    p.mMipCount = 1;
    ASSERT_TRUE(texture.Create(p));

    GFXPlatform::BeginFrame();
    GFXClearParams clear;
    clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = true;
    clear.mColor[0] = 0.25f;
    clear.mColor[3] = 1;
    Context()->BindBackBuffer(clear);
    Context()->SetProgram(program);
    const float tint[4] = {1, 0.5f, 0.25f, 1};
    Context()->SetConstantData(0, tint, 1);
    Context()->SetShaderResources(30, &texture, K7SamplerStateBlock::sDefault, ResourceViewDesc{});
    // The blend mode is set on a local copy, so the plain state stays as it is for others.
    K7RenderStateBlock blend = PlainState();
    K7RenderStateBlock::SetBlendMode(blend, BlendMode{BlendMode::eAlpha});
    Context()->Draw(TriangleDraw(state, 3, blend));
    GFXPlatform::EndFrame();
    GFXPlatformContext_DX11::Present();
    texture.ReleaseResources();

    // The log is taken after the texture's resources are released, so calls made by that release
    // belong to the golden text too. Moving either line changes what is compared.
    const std::string actual = gpu::NullDevice::From(GpuDevice())->TakeCallLog();
    const std::string path = GoldenPath("null_frame.txt");
    // The variable only has to exist; its value is not looked at. The temporary stream closes at
    // the end of this statement, so the read below already sees the complete new text.
    if (std::getenv("QV_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << actual;
    std::ifstream in(path, std::ios::binary);
    // When the golden text is missing, the message carries the whole log, so that it can be looked
    // over before it is stored.
    ASSERT_TRUE(in.good()) << "no golden text at " << path << "; the log was:\n" << actual;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str()) << "set QV_UPDATE_GOLDEN=1 to rewrite " << path;
}

}  // namespace dx11nulllog_test
