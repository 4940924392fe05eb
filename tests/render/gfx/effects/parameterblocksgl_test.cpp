// The fillers' blocks read back from the headless GL device: a pixel shader
// built the way the engine package is (each block declared std140 with every
// member at its table offset) outputs members of BufferCamera, BufferObject
// and BufferLights filled here, and the pixels show the filled values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/gfxplatformparameterstate.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/effects/k7shaderpackagebuilder.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/renderframe.h"
#include "render/rendertest.h"

namespace parameterblocksgl_test {

using namespace rendertest;

// These numbers serve twice: as bits in the parameter masks and as indices into the array of block
// pointers. The arguments 0, 1 and 2 in the shader's block declarations are a separate numbering.
constexpr uint32_t kCamera = 0, kObject = 3, kLights = 5;

// One pixel carries four values, so the members are spread over three variants chosen by define.
// Every output is constant over the target, so the sampled position does not affect the result.
constexpr char kPixel[] = R"(
QV_PARAMETER_BLOCK(BufferCamera, 0);
QV_PARAMETER_BLOCK(BufferObject, 1);
QV_PARAMETER_BLOCK(BufferLights, 2);
layout(location = 0) out vec4 outColor;
void main() {
#if defined(QV_MATRIX)
    // Row vectors: the origin through the view matrix lands on its translation.
    outColor = vec4((vec4(0.0, 0.0, 0.0, 1.0) * sViewMatrix).xyz, sWorldMatrix[0].w);
#elif defined(QV_SECOND)
    outColor = vec4(sCameraJitterOffset.w, sObjectReflectionColor.y, sLightColorG.w, sLightWrapAroundB.w);
#else
    outColor = vec4(sViewport.z, sCameraPostEnabled, sObjectBrushScale, sLightEnabled.w);
#endif
}
)";

class ParameterBlocksGl : public BackendTest {
protected:
    // The target is a member, so its destructor would run only after the base teardown; releasing
    // it here puts its resources first.
    void TearDown() override {
        mTarget.ReleaseResources();
        BackendTest::TearDown();
    }

    // Returns null when the build or the shader creation fails. Failures are recorded with
    // ADD_FAILURE and EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    GFXPlatformProgram_DX11* Program(int variant) {
        std::vector<uint8_t> stream;
        uint32_t mask[5] = {};
        std::string error;
        std::vector<std::string> defines;
        if (variant == 1) defines.push_back("QV_SECOND");
        if (variant == 2) defines.push_back("QV_MATRIX");
        if (!BuildShaderStream(1, kPixel, defines, &stream, mask, &error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        // Bits 0, 3 and 5 give 1 + 8 + 32 = 41. The mask follows the declared blocks, not the
        // members read: variant 2 reads no light member and still has to report bit 5.
        EXPECT_EQ(mask[0], (1u << kCamera) | (1u << kObject) | (1u << kLights));
        GFXPlatformShaderParams p;
        p.mStage = 1;
        // The parameters point into the local vector, so the stream must stay alive and unchanged
        // until CreateShader returns.
        p.mpData = stream.data();
        p.mSize = uint32_t(stream.size());
        GFXPlatformShader_DX11* ps = GFXPlatformContext_DX11::CreateShader(p);
        if (!ps) return nullptr;
        mShaders.push_back(ps);
        return MakeProgram(PositionShader(), ps);
    }

    K7Texture mTarget;
};

TEST_F(ParameterBlocksGl, FilledMembersReachTheShaderAtTheirOffsets) {
    DeclareParameterBuffers();
    ASSERT_TRUE(mTarget.CreateRenderTarget(16, 16, eSurface_RGBA8, false));
    // One triangle covers the whole clip square, since its long edge x + y = 2 just touches the
    // corner (1, 1). Three positions of two floats make 24 bytes, 8 per vertex.
    const float cover[] = {-1, -1, 3, -1, -1, 3};
    GFXPlatformVertexState_DX11* state =
        MakePositionState(PositionShader(), MakeBuffer(eGFXPlatformBuffer_Vertex, 0, 0, 8, cover, 24));

    CameraRenderDesc camera;
    camera.mTargetWidth = 1000;
    camera.mTargetHeight = 500;
    camera.mViewport[2] = 250;  // sViewport.z = 0.25
    camera.mbPostEnabled = 1;
    camera.mJitter[3] = 0.75f;
    camera.mSettings.mBufferExposureScale = 1.0f;
    // Each axis has its own value, so a swapped row or column would show up as the wrong colour
    // channel in variant 2.
    MatrixTranslation(camera.mView, {0.25f, 0.5f, 0.75f});
    RenderObjectParams object;
    Matrix4 world;
    MatrixTranslation(world, {1.0f, 0.0f, 0.0f});  // sWorldMatrix row 0 ends in the x translation
    object.mBrushScale = 1.0f;  // sObjectBrushScale = 0.5
    object.mReflectionColor = {0.0f, 0.25f, 0.0f};
    object.mReflectionIntensity = 1.0f;  // sqrt(0.25) = 0.5
    LightInstanceParams light;
    light.mColor = {0.0f, 0.75f, 0.0f, 1.0f};
    light.mWrap = 1.0f;  // sLightWrapAroundB = 0.5
    ObjectLightsDesc lights;
    // The first primary light is expected in the w component of the light vectors, which is why
    // the shader reads only .w from them.
    lights.mPrimary[0].mpLight = &light;

    struct Case {
        int variant;
        int r, g, b, a;
    };
    // Expected bytes are the value times 255, rounded: 0.25 gives 64, 0.5 gives 128, 0.75 gives
    // 191 and 1 gives 255.
    const Case cases[] = {{0, 64, 255, 128, 255}, {1, 191, 128, 191, 128}, {2, 64, 128, 191, 255}};
    for (const Case& k : cases) {
        GFXPlatformProgram_DX11* program = Program(k.variant);
        ASSERT_NE(program, nullptr);
        // The heap and pool context are declared outside the inner scope because the frame holds
        // pointers to them and must be destroyed first.
        LinearHeap heap(0x80000);
        K7GFXBufferPoolContext pool;
        {
            RenderFrame frame(&heap, &pool, 7, 0);
            K7EffectParameterList own;
            K7EffectParameterMask mask;
            for (uint32_t id : {kCamera, kObject, kLights})
                mask.Set(id);
            // Indexed by buffer number, so only entries 0, 3 and 5 are used here.
            void* blocks[30] = {};
            ASSERT_NE(own.AllocateBuffers(&frame, blocks, mask), nullptr);
            FillBufferCameraParameters(static_cast<float*>(blocks[kCamera]), camera);
            FillBufferObjectParameters(static_cast<float*>(blocks[kObject]), world, object);
            uint32_t flags = 0;
            FillBufferLightsParameters(static_cast<float*>(blocks[kLights]), flags, lights, Matrix4());
            // Processing comes after all three fillers have written, so the frame works on
            // complete blocks. The 7 is the same number given to the frame and to the binding
            // state.
            ASSERT_EQ(frame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 7, 1, 0), 0);

            GFXClearParams clear;
            clear.mbClearColor = true;
            Context()->SetRenderTargets(RenderTargetSetDesc(&mTarget), clear, true, true, true);
            Context()->SetProgram(program);
            GFXPlatformParameterState binding(7, 1);
            binding.SetCurrentProgram(program);
            binding.BindDrawParameters(nullptr, &own, nullptr, mask, nullptr);
            Context()->Draw(TriangleDraw(state, 3));
            // Row 8, column 8 of the 16 by 16 target, index 136, well away from the edges.
            const Rgba8 px = ReadRgba8(&mTarget)[8 * 16 + 8];
            EXPECT_TRUE(Near(px, k.r, k.g, k.b, k.a)) << "variant " << k.variant << " " << Describe(px);
        }
        // Runs once the inner scope has destroyed the frame and the parameter list that used this
        // pool context.
        K7GFXBufferPool::CloseFrame(&pool, 0);
    }
}

}  // namespace parameterblocksgl_test
