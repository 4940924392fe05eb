// The Mesh "Main" effect of the demo material on the headless GL device: the
// engine package built from the tree, the program of the material's key got
// through the effect cache for a quality and the batch's features, and a
// small mesh drawn with the blocks the engine's fillers write (camera,
// object, level, the material's main block, the bone palette in the atlas)
// into a target read back at sample points. A mesh of an indirect-lighting
// system samples the system's "EnlightenTexture" as the frame's solver jobs
// filled it, scaled by the light environment's intensity and shaded by its
// direction layer at the mesh's normal; the demo town's ground mesh, its
// coordinates from qvgi-build, over the town's solve. A mesh of a cinematic
// light rig is lit by the rig's lights from its BufferLightCin block, the light
// of its group scaled by the rig's environment intensity; at High the key and
// rim lights of a rig with a slot of the frame's rig table are traced against
// the linear depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/gfx/bonematrixtexture.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/gfxplatformparameterstate.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/effects/k7shaderpackageformat.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lighting/renderenlighten.h"
#include "gameengine/render/materials/k7lightselection.h"
#include "gameengine/render/gfx/effects/k7blockwords.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"
#include "gameengine/render/materials/k7materialinstance.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "render/enlightentest.h"
#include "render/renderframetest.h"
#include "render/rendertest.h"

namespace meshmaineffect_test {

using namespace rendertest;

// The demo material's "Main" pass keys (town_cobblestone.prop) by material
// quality: 0 at High, 1 from Mid to Low, 2 at Lowest.
constexpr uint64_t kDemoMainKey[3] = {0x5a1d000000000100ull, 0x5a1d000000000200ull, 0x5a1d000000000300ull};
constexpr int32_t kMeshEffect = 0;
constexpr uint32_t kSkinningOn = 1, kSkinningSingle = 2, kSkinningCompute = 3, kAllowHbao = 8;
// Dynamic feature 12: a main view near an agent without a skeleton.
constexpr K7EffectDynamicFeatures kDecalApply = 1u << 12;
// Dynamic feature 9: the mesh samples its indirect-lighting system's texture.
constexpr K7EffectDynamicFeatures kEnlightenTexture = 1u << 9;
// Dynamic feature 4: the mesh is lit by a cinematic light rig.
constexpr K7EffectDynamicFeatures kCinLighting = 1u << 4;

uint64_t DemoKeyForLevel(int32_t level) { return kDemoMainKey[level == 0 ? 0 : level == 4 ? 2 : 1]; }

struct PaletteBone {
    float mTranslateX;
};

// A linked program and the parameters its shaders read.
struct MainProgramGl {
    GFXPlatformProgram_DX11* mpProgram = nullptr;
    K7EffectParameterMask mMask;
};

struct DrawCase {
    const char* mWhat;
    int32_t mLevel;
    std::vector<uint32_t> mFeatures;
    float mWorldX;             // the object's translation
    bool mbBlendData;          // the vertices carry weights and indices
    std::vector<PaletteBone> mBones;  // the palette
    uint16_t mWeights[4];      // unorm16
    uint8_t mIndices[4];
    bool mbShifted;  // the quad drawn half a view to the right
    // The irradiance the quad samples at its enlighten coordinates (its
    // stored positions); null: none.
    K7Texture* mpEnlighten = nullptr;
    // The light environment's indirect-lighting intensity over it.
    float mEnlightenIntensity = 1.0f;
    // A stored mesh's vertex state drawn instead of the quad (its indices,
    // positions as stored, through mWorld); null: the quad.
    K7GFXVertexState* mpMesh = nullptr;
    uint32_t mMeshIndices = 0;
    Matrix4 mWorld;
    // The rig's BufferLightCin block (40 words), none when empty; with it the
    // camera looks down +z (view z = -world z) through a projection of scale
    // 0.25, and the frame's rig table and the linear-depth target are bound
    // when given.
    std::vector<float> mCinBlock;
    K7GFXBuffer* mpRigTable = nullptr;
    K7Texture* mpLinearDepth = nullptr;
    // A constant term of the group's ambient harmonics, each channel.
    float mAmbient = 0.0f;
};

class MeshMainEffectGl : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        FreshEffectCache();
        DeclareParameterBuffers();
        ASSERT_TRUE(mScheduler.ok);
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        ResourceGetRootLocation()->Activate();
        mpLocation = rendertest::MountShaderFolder(QV_ENGINE_SHADER_PACKAGE);
        ASSERT_TRUE(mpLocation);
        InitializeEffectPackages();
        ASSERT_TRUE(GFXPlatformParameterState::CreateDefaultParameterBuffer());
        ASSERT_TRUE(mTarget.CreateRenderTarget(16, 16, eSurface_RGBA8, false));
    }
    void TearDown() override {
        mTarget.ReleaseResources();
        GFXPlatformParameterState::ReleaseDefaultParameterBuffer();
        K7EffectCache::Destroy();
        mpLocation = nullptr;
        ResourcePatchSet::DestroyAll();
        ResourceShutdownLocations();
        RenderConfig::SetQualityLevel(-1);
        BackendTest::TearDown();
    }

    // The program the mesh's batch asks for: the effect of its resolved
    // features and the material key at the level's effect quality.
    K7EffectCacheProgram* MainProgram(int32_t level, const std::vector<uint32_t>& features,
                                      K7EffectDynamicFeatures dynamic = 0) {
        K7EffectCache* cache = K7EffectCache::Get();
        K7EffectCacheEffect* effect =
            cache->FindEffect(kMeshEffect, Resolved(level, features), DemoKeyForLevel(level), level);
        if (!effect) return nullptr;
        K7EffectCacheProgram* program = cache->GetProgramForEffect(nullptr, 1, effect, dynamic, "Mesh Main");
        if (!program || cache->WaitForProgram(program) != 0) return nullptr;
        return program->mState == eProgramState_Created ? program : nullptr;
    }
    static K7EffectStaticFeatures Resolved(int32_t level, const std::vector<uint32_t>& features) {
        K7EffectStaticFeatures s;
        for (uint32_t f : features)
            s.Set(int32_t(f));
        return NormalizeStaticFeatures(kMeshEffect, s, MapQualityToEffectQuality(level));
    }
    // This platform loads the programs of High and Mid only: the others are
    // taken from the package's records and linked here.
    MainProgramGl LinkedProgram(int32_t level, const std::vector<uint32_t>& features,
                                K7EffectDynamicFeatures dynamic = 0) {
        MainProgramGl out;
        if ((RenderConfig::GetAllowedQualityLevels() >> level) & 1u) {
            if (K7EffectCacheProgram* p = MainProgram(level, features, dynamic)) {
                out.mpProgram = p->mpPasses[0].mpPlatformProgram;
                out.mMask = p->mParameterMask;
            }
            return out;
        }
        if (mPackage.empty()) {
            std::ifstream in(QV_ENGINE_SHADER_PACKAGE, std::ios::binary);
            mPackage.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            EXPECT_GE(mPackage.size(), kShaderPackageHeaderBytes);
        }
        const K7EffectDynamicFeatures normal = NormalizeDynamicFeatures(
            kMeshEffect, Resolved(level, features), dynamic, MapQualityToEffectQuality(level), ePlatform_PC);
        out.mpProgram = LinkPackageProgram(mPackage, uint32_t(kMeshEffect), DemoKeyForLevel(level),
                                           uint32_t(MapQualityToEffectQuality(level)),
                                           Resolved(level, features), &out.mMask, &normal);
        return out;
    }

    // A quad stored in [0, 1] x [0, 1], decoded by the level's scale and
    // offset to [-0.5, 0.5] around the view's centre; the pixels at three
    // columns of the middle row.
    std::vector<Rgba8> Draw(const DrawCase& c, const MainProgramGl& program, std::vector<Rgba8>* all = nullptr) {
        const float positions[] = {0, 0, 0.5f, 1, 0, 0.5f, 0, 1, 0.5f, 1, 0, 0.5f, 1, 1, 0.5f, 0, 1, 0.5f};
        if (c.mpMesh) return DrawState(c, program, c.mpMesh, c.mMeshIndices, all);
        Ptr<K7GFXVertexState> state(new K7GFXVertexState());
        state->mpVertexBuffers[0] = K7GFXBuffer::CreateVertexBuffer(6, 12, eGFXPlatformAccess_Immutable, 0);
        EXPECT_TRUE(state->mpVertexBuffers[0]->CreatePlatformBuffer(6, positions));
        state->mAttributes[0] = {0, eGFXPlatformFormat_F32x3, 0, 0, 0, 0};
        state->mVertexBufferCount = 1;
        state->mAttributeCount = 1;
        // Vertices that arrive skinned (the CPU job's or the compute pass's
        // output) come in the eighth coordinate stream, unorm16 over the
        // object's skeleton box -1 .. 1: the level's decoded positions.
        const bool arriveSkinned =
            std::find(c.mFeatures.begin(), c.mFeatures.end(), kSkinningCompute) != c.mFeatures.end();
        if (arriveSkinned) {
            std::vector<uint16_t> skinned;
            for (int v = 0; v < 6; ++v) {
                for (int k = 0; k < 3; ++k) {
                    const float decoded = positions[3 * v + k] + (k < 2 ? -0.5f : 0.0f);
                    skinned.push_back(uint16_t((decoded + 1.0f) * 0.5f * 65535.0f + 0.5f));
                }
                skinned.push_back(0);
            }
            state->mpVertexBuffers[3] =
                K7GFXBuffer::CreateVertexBuffer(6, 8, eGFXPlatformAccess_Immutable, 0);
            EXPECT_TRUE(state->mpVertexBuffers[3]->CreatePlatformBuffer(6, skinned.data()));
            state->mAttributes[3] = {6, eGFXPlatformFormat_UN16x4, 0, 7, 3, 0};
            state->mVertexBufferCount = 4;
            state->mAttributeCount = 4;
        }
        if (c.mbBlendData) {
            std::vector<uint16_t> weights;
            std::vector<uint8_t> indices;
            for (int v = 0; v < 6; ++v) {
                weights.insert(weights.end(), c.mWeights, c.mWeights + 4);
                indices.insert(indices.end(), c.mIndices, c.mIndices + 4);
            }
            state->mpVertexBuffers[1] =
                K7GFXBuffer::CreateVertexBuffer(6, 8, eGFXPlatformAccess_Immutable, 0);
            state->mpVertexBuffers[2] =
                K7GFXBuffer::CreateVertexBuffer(6, 4, eGFXPlatformAccess_Immutable, 0);
            EXPECT_TRUE(state->mpVertexBuffers[1]->CreatePlatformBuffer(6, weights.data()));
            EXPECT_TRUE(state->mpVertexBuffers[2]->CreatePlatformBuffer(6, indices.data()));
            state->mAttributes[1] = {3, eGFXPlatformFormat_UN16x4, 0, 0, 1, 0};
            state->mAttributes[2] = {4, eGFXPlatformFormat_U8x4, 0, 0, 2, 0};
            state->mVertexBufferCount = std::max(state->mVertexBufferCount, 3u);
            state->mAttributeCount = std::max(state->mAttributeCount, 3u);
        }
        if (c.mpEnlighten) {
            // The eighth coordinate stream: the quad's corners over the whole texture.
            std::vector<float> coords;
            for (int v = 0; v < 6; ++v) {
                coords.push_back(positions[3 * v]);
                coords.push_back(positions[3 * v + 1]);
            }
            EXPECT_FALSE(arriveSkinned || c.mbBlendData);
            state->mpVertexBuffers[1] = K7GFXBuffer::CreateVertexBuffer(6, 8, eGFXPlatformAccess_Immutable, 0);
            EXPECT_TRUE(state->mpVertexBuffers[1]->CreatePlatformBuffer(6, coords.data()));
            state->mAttributes[1] = {6, eGFXPlatformFormat_F32x2, 0, 7, 1, 0};
            state->mVertexBufferCount = 2;
            state->mAttributeCount = 2;
        }
        // The lit programs read a normal: the quad's faces the camera (-z).
        std::vector<float> normals;
        for (int v = 0; v < 6; ++v)
            normals.insert(normals.end(), {0.0f, 0.0f, -1.0f});
        state->mpVertexBuffers[4] = K7GFXBuffer::CreateVertexBuffer(6, 12, eGFXPlatformAccess_Immutable, 0);
        EXPECT_TRUE(state->mpVertexBuffers[4]->CreatePlatformBuffer(6, normals.data()));
        state->mAttributes[state->mAttributeCount] = {1, eGFXPlatformFormat_F32x3, 0, 0, 4, 0};
        state->mAttributeCount += 1;
        state->mVertexBufferCount = 5;
        return DrawState(c, program, state.get(), 6, all);
    }
    std::vector<Rgba8> DrawState(const DrawCase& c, const MainProgramGl& program, K7GFXVertexState* state,
                                 uint32_t count, std::vector<Rgba8>* all) {
        K7EffectCache* cache = K7EffectCache::Get();
        GFXPlatformProgram_DX11* platform = program.mpProgram;
        GFXPlatformVertexState_DX11* binding = cache->GetVertexBinding(state, 0, 0, platform, 1);
        EXPECT_NE(binding, nullptr);

        std::vector<Rgba8> samples;
        LinearHeap heap(0x200000);
        K7GFXBufferPoolContext pool;
        {
            RenderFrame frame(&heap, &pool, 7, 0);
            K7EffectParameterList own, parent;
            K7EffectParameterMask mask;
            for (uint32_t id : {0u, 3u, 4u})
                mask.Set(id);
            if (c.mpEnlighten) mask.Set(kLightEnvBuffer);
            if (!c.mCinBlock.empty()) mask.Set(kLightCinBuffer);
            if (c.mAmbient > 0.0f) mask.Set(kLightAmbientBuffer);
            void* blocks[kK7EffectParameterBufferCount] = {};
            own.AllocateBuffers(&frame, blocks, mask);
            EXPECT_TRUE(blocks[0] && blocks[3] && blocks[4]);
            if (!blocks[0] || !blocks[3] || !blocks[4]) return samples;
            if (c.mpEnlighten && blocks[kLightEnvBuffer]) {
                // The light group's environment block: only its indirect-lighting intensity matters here.
                std::memset(blocks[kLightEnvBuffer], 0, 4 * K7EffectParameterTable::GetEntry(kLightEnvBuffer).mSize);
                static_cast<float*>(blocks[kLightEnvBuffer])[kEnlightenIntensityWord] = c.mEnlightenIntensity;
            }
            K7BlockWords::PutMatrix(static_cast<float*>(blocks[0]), 0, Matrix4());
            if (auto* cin = static_cast<float*>(blocks[kLightCinBuffer])) {
                std::memcpy(cin, c.mCinBlock.data(), 4 * std::min<size_t>(c.mCinBlock.size(), 40));
                Matrix4 view, projection;
                view.m[2][2] = -1.0f;
                projection.m[0][0] = projection.m[1][1] = 0.25f;
                K7BlockWords::PutMatrix(static_cast<float*>(blocks[0]), kProjectionWord, projection);
                K7BlockWords::PutMatrix(static_cast<float*>(blocks[0]), kViewWord, view);
            }
            if (auto* ambient = static_cast<float*>(blocks[kLightAmbientBuffer])) {
                // The diffuse rows (c0, c3, c1, c2) of red, green and blue: their constant terms.
                std::memset(ambient, 0, 4 * K7EffectParameterTable::GetEntry(kLightAmbientBuffer).mSize);
                for (int row = 0; row < 3; ++row) ambient[row * 4] = c.mAmbient;
            }
            Matrix4 world = c.mWorld;
            world.m[3][0] += c.mWorldX;
            RenderObjectParams object;
            object.mDiffuseColor = Vector3(1.0f, 0.5f, 1.0f);
            object.mAlpha = 1.0f;
            object.mBoundsMin = Vector3(-1.0f, -1.0f, -1.0f);
            object.mBoundsMax = Vector3(1.0f, 1.0f, 1.0f);
            FillBufferObjectParameters(static_cast<float*>(blocks[3]), world, object);
            BatchInstanceDesc level;
            level.mPositionScale = Vector3(1, 1, 1);
            level.mPositionOffset = c.mpMesh ? Vector3(0, 0, 0) : Vector3(-0.5f, -0.5f, 0);
            FillBufferInstanceParameters(static_cast<float*>(blocks[4]), level);
            // The material's main block: its diffuse colour first.
            static const float kMaterial[8] = {0.2f, 0.6f, 1.0f, 0.0f, 24.0f, 0, 0, 0};
            K7EffectParameterMask materialMask;
            materialMask.Set(29);
            parent.AddGroupForMask(&heap, materialMask)->SetCpuBlock(29, kMaterial, 4);
            BoneMatrixAtlas atlas;
            if (!c.mBones.empty()) {
                std::vector<Matrix4> matrices;
                for (const PaletteBone& b : c.mBones) {
                    Matrix4 m;
                    m.m[3][0] = b.mTranslateX;
                    matrices.push_back(m);
                }
                std::vector<Vector4> rows(matrices.size() * 3);
                std::vector<int32_t> bones;
                for (size_t i = 0; i < matrices.size(); ++i)
                    bones.push_back(int32_t(i));
                FillBoneMatrixRows(rows.data(), matrices.data(), uint32_t(matrices.size()), bones.data(),
                                   uint32_t(bones.size()));
                EXPECT_TRUE(
                    atlas.UploadPalette(&parent, &frame, nullptr, &rows[0].x, uint32_t(matrices.size())));
            }
            if (c.mpEnlighten)
                parent.AddSingleParameter(&heap, kEnlightenSampler)
                    ->SetTexture(kEnlightenSampler, c.mpEnlighten, ZeroResourceView());
            if (c.mpRigTable)
                parent.AddSingleParameter(&heap, kRigTableBuffer)
                    ->SetBufferWithDesc(kRigTableBuffer, c.mpRigTable, ZeroResourceView());
            if (c.mpLinearDepth)
                parent.AddSingleParameter(&heap, kLinearDepthSampler)
                    ->SetTexture(kLinearDepthSampler, c.mpLinearDepth, ZeroResourceView());
            EXPECT_EQ(frame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 7, 1, 0), 0);

            GFXClearParams clear;
            clear.mbClearColor = true;
            Context()->SetRenderTargets(RenderTargetSetDesc(&mTarget), clear, true, true, true);
            GFXPlatformParameterState params(7, 1);
            Context()->SetProgram(platform);
            params.SetCurrentProgram(platform);
            params.BindDrawParameters(nullptr, &own, &parent, program.mMask, nullptr);
            Context()->Draw(TriangleDraw(binding, count));
            const std::vector<Rgba8> pixels = ReadRgba8(&mTarget);
            for (int x : {1, 5, 13})
                samples.push_back(pixels[8 * 16 + x]);
            if (all) *all = pixels;
            Context()->FlushBindings();
        }
        K7GFXBufferPool::CloseFrame(&pool, 0);
        cache->ForgetVertexStateBindings(state);
        return samples;
    }

    // Three frames of the solver jobs for the scene's lights; each frame
    // runs on the device, so its texture updates fill the systems' textures.
    void SolveFrames(RenderEnlightenScene& scene, const EnlightenLightEnvironment& env) {
        LinearHeap heap(0x80000);
        K7GFXBufferPoolContext pool;
        for (uint32_t number = 1; number <= 3; ++number) {
            RenderFrame frame(&heap, &pool, number, 0);
            JobHandleBase result;
            RenderEnlighten::ScheduleJobs(&scene, &result, env, &frame, nullptr, nullptr);
            JobScheduler::Wait(result);
            EXPECT_EQ(frame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, number, 1, 0), 0);
        }
        K7GFXBufferPool::CloseFrame(&pool, 0);
    }
    // A system's texture as the frame's solve upload fills it, one texel:
    // layer 0 the irradiance, layer 1 the direction and its directionality.
    void FillIndirectTexture(K7Texture* texture, const Rgba8& irradiance, const Rgba8& direction) {
        LinearHeap heap(0x10000);
        K7GFXBufferPoolContext pool;
        {
            RenderFrame frame(&heap, &pool, 1, 0);
            RenderFrame::TextureData upload;
            auto* texels = static_cast<uint8_t*>(
                frame.AllocateTextureArrayUpload(&upload, texture, 1, 1, 2, eSurface_RGBA8, 0, 0));
            ASSERT_NE(texels, nullptr);
            const Rgba8 layers[2] = {irradiance, direction};
            for (uint32_t layer = 0; layer < 2; ++layer) {
                uint8_t* at = texels + size_t(layer) * upload.mSlicePitch;
                at[0] = layers[layer].r;
                at[1] = layers[layer].g;
                at[2] = layers[layer].b;
                at[3] = layers[layer].a;
            }
            EXPECT_EQ(frame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 1, 1, 0), 0);
        }
        K7GFXBufferPool::CloseFrame(&pool, 0);
    }
    static constexpr uint32_t kEnlightenSampler = 149;
    static constexpr uint32_t kLinearDepthSampler = 78;  // Sampler_sLinearDepthMap
    static constexpr uint32_t kRigTableBuffer = 44;      // sBufferCinLightShadowData
    static constexpr uint32_t kLightCinBuffer = 7;       // BufferLightCin
    static constexpr uint32_t kLightAmbientBuffer = 20;  // BufferLightAmbient
    static constexpr uint32_t kProjectionWord = 48;      // BufferCamera's sProjectionMatrix
    static constexpr uint32_t kViewWord = 64;            // and its sViewMatrix
    static constexpr uint32_t kLightEnvBuffer = 6;        // BufferLightEnv
    static constexpr uint32_t kEnlightenIntensityWord = 23;  // its sLightEnvEnlightenIntensity

    jobtest::ScopedScheduler mScheduler{2, 2};
    Ptr<ResourceConcreteLocation> mpLocation;
    K7Texture mTarget;
    std::vector<uint8_t> mPackage;
};

}  // namespace meshmaineffect_test

using namespace meshmaineffect_test;

TEST_F(MeshMainEffectGl, TheDemoMaterialsKeyHasAMainProgramWithAndWithoutTheSkinningFeatures) {
    // High and Mid, the levels this platform draws at, through the cache:
    // skinned batches arrive skinned there (SKINNING_COMPUTE), and a batch
    // asking for vertex skinning resolves to the unskinned program.
    const struct {
        int32_t level;
        std::vector<uint32_t> features;
    } cached[] = {{0, {}},
                  {0, {kSkinningOn, kSkinningCompute}},
                  {0, {kAllowHbao}},
                  {1, {}},
                  {1, {kSkinningOn, kSkinningCompute}},
                  {1, {kAllowHbao}},
                  {1, {kSkinningOn, kSkinningCompute, kAllowHbao}}};
    for (const auto& r : cached) {
        K7EffectCacheProgram* program = MainProgram(r.level, r.features);
        ASSERT_NE(program, nullptr) << "level " << r.level << ", " << r.features.size() << " features";
        EXPECT_EQ(program->mpEffect->mUserValue, DemoKeyForLevel(r.level));
        EXPECT_EQ(program->mpEffect->mQuality, r.level);
        for (uint32_t f : {kSkinningCompute, kAllowHbao})
            EXPECT_EQ(program->mpEffect->mStaticFeatures.Has(int32_t(f)),
                      std::find(r.features.begin(), r.features.end(), f) != r.features.end());
        for (uint32_t id : {0u, 3u, 4u, 29u})
            EXPECT_TRUE(program->mParameterMask.Test(id)) << "level " << r.level << " id " << id;
    }
    EXPECT_EQ(MainProgram(1, {}), MainProgram(1, {kSkinningOn}));
    EXPECT_EQ(MainProgram(1, {kSkinningOn, kSkinningCompute}), MainProgram(1, {kSkinningCompute}));
    for (const auto& r : cached) {
        K7EffectCacheProgram* decals = MainProgram(r.level, r.features, kDecalApply);
        ASSERT_NE(decals, nullptr) << "level " << r.level << ", " << r.features.size() << " features, decals";
        EXPECT_EQ(decals->mDynamicFeatures, kDecalApply);
        EXPECT_NE(decals, MainProgram(r.level, r.features));
    }
    EXPECT_EQ(MainProgram(2, {kAllowHbao}), nullptr) << "Low+ is not loaded here";
    EXPECT_NE(LinkedProgram(2, {kAllowHbao}).mpProgram, nullptr)
        << "ambient occlusion resolves away below Mid";
    K7EffectCache* cache = K7EffectCache::Get();
    K7EffectCacheEffect* other = cache->FindEffect(kMeshEffect, K7EffectStaticFeatures(), 0x1234ull, 1);
    EXPECT_EQ(other ? cache->GetProgramForEffect(nullptr, 1, other, 0, "other") : nullptr, nullptr)
        << "another material's key has no program in the package";

    // The lower levels' records: vertex skinning from the atlas, one or four bones.
    for (int32_t level : {2, 3, 4})
        for (const std::vector<uint32_t>& features :
             {std::vector<uint32_t>{}, {kSkinningOn}, {kSkinningOn, kSkinningSingle}}) {
            const MainProgramGl p = LinkedProgram(level, features);
            ASSERT_NE(p.mpProgram, nullptr) << "level " << level << ", " << features.size() << " features";
            for (uint32_t id : {0u, 3u, 4u, 29u})
                EXPECT_TRUE(p.mMask.Test(id)) << "level " << level << " id " << id;
            // The atlas's block and sampler only where the vertices are skinned here.
            for (uint32_t id : {BoneMatrixAtlas::kSkinningBuffer, BoneMatrixAtlas::kBoneSampler})
                EXPECT_EQ(p.mMask.Test(id), !features.empty()) << "level " << level << " id " << id;
        }
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

// The demo's other mesh materials at the levels this platform draws at: the
// hero's skin (its own keys, its texture in the material's first slot, its
// vertices skinned before drawing) and the lantern glass (Mid only, the
// level of its one compiled entry; blended, no texture).
TEST_F(MeshMainEffectGl, TheHeroAndTheLanternGlassHaveMainProgramsOfTheirOwn) {
    const struct {
        const char* mWhat;
        uint64_t mKey;
        int32_t mLevel;
        std::vector<uint32_t> mFeatures;
        bool mbTextured;
    } cases[] = {{"the hero at High", 0x5a1e000000000100ull, 0, {kSkinningOn, kSkinningCompute}, true},
                 {"the hero at Mid", 0x5a1e000000000200ull, 1, {kSkinningOn, kSkinningCompute}, true},
                 {"the hero at Mid, ambient occlusion allowed",
                  0x5a1e000000000200ull,
                  1,
                  {kSkinningOn, kSkinningCompute, kAllowHbao},
                  true},
                 {"the lantern glass at Mid", 0x1a47000000000200ull, 1, {}, false},
                 {"the lantern glass at Mid, ambient occlusion allowed",
                  0x1a47000000000200ull,
                  1,
                  {kAllowHbao},
                  false}};
    K7EffectCache* cache = K7EffectCache::Get();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        K7EffectCacheEffect* effect =
            cache->FindEffect(kMeshEffect, Resolved(c.mLevel, c.mFeatures), c.mKey, c.mLevel);
        ASSERT_NE(effect, nullptr);
        K7EffectCacheProgram* program = cache->GetProgramForEffect(nullptr, 1, effect, 0, "Mesh Main");
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(cache->WaitForProgram(program), 0);
        EXPECT_EQ(program->mState, eProgramState_Created);
        for (uint32_t id : {0u, 3u, 4u, 29u})
            EXPECT_TRUE(program->mParameterMask.Test(id)) << "id " << id;
        EXPECT_EQ(program->mParameterMask.Test(kMaterialFirstSamplerParameter), c.mbTextured);
    }
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

// Inside the quad: the material's colour (0.2, 0.6, 1) times the object's
// diffuse (1, 0.5, 1), alpha 1; outside: the cleared target.
TEST_F(MeshMainEffectGl, ASmallMeshDrawsInTheMaterialColourWhereItsTransformAndBonesPutIt) {
    const DrawCase cases[] = {
        {"ambient occlusion allowed at High: the same colour",
         0,
         {kAllowHbao},
         0.0f,
         false,
         {},
         {},
         {},
         false},
        {"unskinned at Mid", 1, {}, 0.0f, false, {}, {}, {}, false},
        {"unskinned at Mid, moved by its world matrix", 1, {}, 0.5f, false, {}, {}, {}, true},
        {"vertices skinned before drawing at Mid: their skinned stream is drawn, the bones are not applied "
         "again",
         1,
         {kSkinningOn, kSkinningCompute},
         0.0f,
         true,
         {{0.0f}, {0.5f}},
         {0, 0xFFFF, 0, 0},
         {0, 1, 0, 0},
         false},
        {"four-bone skinning at Low+: half of bone 0 (in place) and half of bone 2 (a view to the right)",
         2,
         {kSkinningOn},
         0.0f,
         true,
         {{0.0f}, {-3.0f}, {1.0f}},
         {0x8000, 0x8000, 0, 0},
         {0, 2, 0, 0},
         true},
        {"single-bone skinning at Lowest: bone 1 whatever the weights",
         4,
         {kSkinningOn, kSkinningSingle},
         0.0f,
         true,
         {{-3.0f}, {0.5f}},
         {0x1000, 0x2000, 0, 0},
         {1, 0, 0, 0},
         true},
        {"no bones moved: skinned in place at Low",
         3,
         {kSkinningOn},
         0.0f,
         true,
         {{0.0f}},
         {0xFFFF, 0, 0, 0},
         {0, 0, 0, 0},
         false},
    };
    for (const DrawCase& c : cases) {
        const MainProgramGl program = LinkedProgram(c.mLevel, c.mFeatures);
        ASSERT_NE(program.mpProgram, nullptr) << c.mWhat;
        const std::vector<Rgba8> s = Draw(c, program);
        ASSERT_EQ(s.size(), 3u) << c.mWhat;
        EXPECT_TRUE(Near(s[0], 0, 0, 0, 0)) << c.mWhat << ": left edge " << Describe(s[0]);
        const Rgba8& inside = c.mbShifted ? s[2] : s[1];
        const Rgba8& outside = c.mbShifted ? s[1] : s[2];
        EXPECT_TRUE(Near(inside, 51, 77, 255, 255)) << c.mWhat << ": inside " << Describe(inside);
        EXPECT_TRUE(Near(outside, 0, 0, 0, 0)) << c.mWhat << ": outside " << Describe(outside);
    }
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

// A mesh lit only by the bounced light of its system: the program of the
// indirect-lighting feature adds the material colour times the irradiance
// the frame's jobs wrote into the first layer of the system's texture, times
// the light environment's indirect-lighting intensity, so where a point
// light lights the room the quad reads back brighter than the same draw over
// the system of a dark room (or at intensity 0), which draws as the plain
// program does; half the intensity adds about half the light.
TEST_F(MeshMainEffectGl, AMeshOfAnIndirectLightingSystemIsBrighterWithItsBouncedLight) {
    class NoVisibility final : public EnlightenLightVisibility {
    public:
        const void* GetEnlightenLightRecord(RenderEnlightenScene*, int32_t) override { return nullptr; }
    } object;
    Meta::RegisterEngineTypes();
    const bool ownTable = !HandleObjectTable::IsInitialized();
    if (ownTable) {
        ASSERT_TRUE(HandleObjectTable::Initialize());
    }
    {
        HandleBase cached;
        ObjCacheMgr::AddCachedObject(cached, ResourceAddress("meshmain_room.enl"),
                                     enlightentest::MakeData({{"Default", ""}}, {}),
                                     GetMetaClassDescription<EnlightenData>());
        const Handle<EnlightenData> data(cached);
        RenderEnlightenScene lit, dark;
        ASSERT_TRUE(lit.SetData(data));
        ASSERT_TRUE(dark.SetData(data));
        EnlightenLightEnvironment env;
        EnlightenLightInput lamp;
        lamp.mpLight = &object;
        lamp.mKind = eLightEnvType_Point;
        lamp.mIntensity = 4.0f;
        lamp.mPose.mTrans = Vector3{0.0f, 2.0f, 0.0f};
        lamp.mRadius = 20.0f;
        env.mLocalLights.push_back(lamp);
        SolveFrames(lit, env);
        SolveFrames(dark, EnlightenLightEnvironment());
        K7Texture* litTexture = lit.FindSystem(Symbol("Default"))->GetIrradianceTexture();
        K7Texture* darkTexture = dark.FindSystem(Symbol("Default"))->GetIrradianceTexture();
        ASSERT_TRUE(litTexture->IsCreated()) << "the frame's update made the texture";
        ASSERT_TRUE(darkTexture->IsCreated());

        K7EffectCacheProgram* plain = MainProgram(1, {});
        K7EffectCacheProgram* indirect = MainProgram(1, {}, kEnlightenTexture);
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(indirect, nullptr) << "the Mesh program's indirect-lighting variant";
        EXPECT_NE(indirect, plain);
        EXPECT_TRUE(indirect->mParameterMask.Test(kEnlightenSampler));
        EXPECT_FALSE(plain->mParameterMask.Test(kEnlightenSampler));
        const MainProgramGl plainGl{plain->mpPasses[0].mpPlatformProgram, plain->mParameterMask};
        const MainProgramGl indirectGl{indirect->mpPasses[0].mpPlatformProgram, indirect->mParameterMask};

        // Red over the quad (the blue channel is full already).
        const auto red = [](const std::vector<Rgba8>& pixels) {
            uint64_t sum = 0;
            for (int y = 4; y < 12; ++y)
                for (int x = 4; x < 12; ++x)
                    sum += pixels[size_t(y * 16 + x)].r;
            return sum;
        };
        std::vector<Rgba8> without, withDark, withLit, withHalf, withNone;
        DrawCase c{"indirect lighting at Mid", 1, {}, 0.0f, false, {}, {}, {}, false};
        Draw(c, plainGl, &without);
        c.mpEnlighten = darkTexture;
        Draw(c, indirectGl, &withDark);
        c.mpEnlighten = litTexture;
        const std::vector<Rgba8> s = Draw(c, indirectGl, &withLit);
        c.mEnlightenIntensity = 0.5f;
        Draw(c, indirectGl, &withHalf);
        c.mEnlightenIntensity = 0.0f;
        Draw(c, indirectGl, &withNone);
        for (const std::vector<Rgba8>* pixels : {&without, &withDark, &withLit, &withHalf, &withNone})
            ASSERT_EQ(pixels->size(), 256u);
        EXPECT_TRUE(Near(without[8 * 16 + 8], 51, 77, 255, 255)) << Describe(without[8 * 16 + 8]);
        EXPECT_EQ(red(withDark), red(without)) << "no light, no bounce: the plain colour";
        EXPECT_GT(red(withLit), red(without) + 64) << "the bounced light brightens the mesh";
        // The light environment's intensity scales the bounce (rounding aside).
        const double added = double(red(withLit)) - double(red(without));
        EXPECT_NEAR(double(red(withHalf)) - double(red(without)), added * 0.5, added * 0.1 + 64.0);
        EXPECT_EQ(red(withNone), red(without)) << "an intensity of 0 takes the bounce away";
        ASSERT_EQ(s.size(), 3u);
        EXPECT_TRUE(Near(s[0], 0, 0, 0, 0)) << "outside the quad " << Describe(s[0]);
    }
    if (ownTable) {
        HandleObjectTable::UnloadAll();
        HandleObjectTable::Shutdown();
    }
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

// The direction layer shades the bounced light by the fragment's normal: a
// white irradiance texel over the quad (its normal n towards the camera, -z)
// with a direction d and a directionality k adds the material colour times
// 1 + k n . d, so light from the way the quad faces doubles the bounce, light
// from behind it takes it away, and k scales between; a texel of no
// directionality, or of no direction (all 0.5; or all 0, what the upload
// holds before a solve), adds the bounce unshaded, as before the layer was
// read. At High and Mid, the levels this platform draws at.
TEST_F(MeshMainEffectGl, TheDirectionLayerShadesTheBouncedLightByTheNormal) {
    const Rgba8 white{255, 255, 255, 255};
    const struct {
        const char* mWhat;
        Rgba8 mDirection;
        float mFactor;  // 1 + k n . d as the bytes give it
    } cases[] = {
        {"no directionality, towards the normal", {128, 128, 0, 0}, 1.0f},
        {"no direction, fully directional", {128, 128, 128, 255}, 1.0f},
        {"the upload before a solve", {0, 0, 0, 0}, 1.0f},
        {"from the way the quad faces", {128, 128, 0, 255}, 2.0f},
        {"from behind the quad", {128, 128, 255, 255}, 0.0f},
        {"from the way it faces, half directional", {128, 128, 0, 128}, 1.0f + 128.0f / 255.0f},
        {"from behind, half directional", {128, 128, 255, 128}, 1.0f - 128.0f / 255.0f},
        {"60 degrees from the normal", {238, 128, 64, 255}, 1.4982f},
        {"along the quad", {255, 128, 128, 255}, 1.0f},
    };
    for (int32_t level : {0, 1}) {
        K7EffectCacheProgram* indirect = MainProgram(level, {}, kEnlightenTexture);
        ASSERT_NE(indirect, nullptr) << "level " << level;
        const MainProgramGl program{indirect->mpPasses[0].mpPlatformProgram, indirect->mParameterMask};
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.mWhat) + " at level " + std::to_string(level));
            K7Texture texture;
            FillIndirectTexture(&texture, white, c.mDirection);
            ASSERT_TRUE(texture.IsCreated());
            ASSERT_EQ(texture.mArraySize, 2u);
            DrawCase d{"indirect lighting", level, {}, 0.0f, false, {}, {}, {}, false};
            d.mpEnlighten = &texture;
            std::vector<Rgba8> pixels;
            Draw(d, program, &pixels);
            ASSERT_EQ(pixels.size(), 256u);
            // The colour (0.2, 0.3, 1) unlit plus itself times the white bounce and the factor.
            const Rgba8& p = pixels[8 * 16 + 8];
            const int r = int(std::lround(255.0f * 0.2f * (1.0f + c.mFactor)));
            const int g = int(std::lround(255.0f * 0.3f * (1.0f + c.mFactor)));
            EXPECT_TRUE(Near(p, r, g, 255, 255)) << Describe(p) << ", want " << r << ", " << g;
            texture.ReleaseResources();
        }
    }
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

namespace meshmaineffect_test {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An object of the stored bytes of `type`, read as the engine reads a
// resource file; null when it does not read.
template <typename T>
std::unique_ptr<T> ReadStored(const std::vector<uint8_t>& file, const char* name) {
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol(name), const_cast<uint8_t*>(file.data()), file.size());
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return nullptr;
    auto object = std::make_unique<T>();
    if (Meta::PerformOperation(object.get(), GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize,
                               &stream) != eMetaOp_Succeed)
        return nullptr;
    return object;
}

}  // namespace meshmaineffect_test

// The demo town end to end: qvgi-build's "demo_town.enl" and the mesh of its
// patches that d3dmesh-build made from the same run (town_ground.d3dmesh,
// its indirect-lighting coordinates the patches' texels), solved for a few
// frames with one point light over the square on the headless device. The
// ground drawn from above with the indirect-lighting program reads back
// brighter than the plain program, and than over the town solved without
// light.
TEST_F(MeshMainEffectGl, TheTownsGroundMeshIsBrighterWithTheTownsBouncedLight) {
    class NoVisibility final : public EnlightenLightVisibility {
    public:
        const void* GetEnlightenLightRecord(RenderEnlightenScene*, int32_t) override { return nullptr; }
    } object;
    Meta::RegisterEngineTypes();
    const bool ownTable = !HandleObjectTable::IsInitialized();
    if (ownTable) {
        ASSERT_TRUE(HandleObjectTable::Initialize());
    }
    // The mesh's buffers are read into the async heap.
    const bool ownAsyncHeap = !AsyncHeap::Exists();
    if (ownAsyncHeap) {
        ASSERT_TRUE(AsyncHeap::Create());
    }
    {
        // The files' bytes outlive the reads: the mesh's buffers are read from them
        // by jobs that run after the object is made.
        const std::vector<uint8_t> townBytes = ReadBytes(std::string(QV_DEMO_STAGE) + "/demo_town.enl");
        const std::vector<uint8_t> groundBytes = ReadBytes(std::string(QV_DEMO_STAGE) + "/town_ground.d3dmesh");
        std::unique_ptr<EnlightenData> town = ReadStored<EnlightenData>(townBytes, "demo_town.enl");
        ASSERT_NE(town, nullptr) << "the demo build writes demo_town.enl";
        std::unique_ptr<D3DMesh> ground = ReadStored<D3DMesh>(groundBytes, "town_ground.d3dmesh");
        ASSERT_NE(ground, nullptr) << "the demo build writes town_ground.d3dmesh";
        const K7MeshData& mesh = ground->mMeshData;
        EXPECT_TRUE((mesh.mVertexStreams[0] >> 9) & 1u) << "the mesh has its indirect-lighting coordinates";
        ASSERT_EQ(mesh.mVertexStates.size(), 1u);
        ASSERT_EQ(mesh.mLODs.GetSize(), 1);
        K7GFXVertexState* state = mesh.mVertexStates[0].get();
        // This thread holds the device: it runs the buffers' render-thread creation.
        for (int32_t i = 0; i < 5000 && state->GetJobOwner().IsPending(); ++i) {
            JobScheduler::ExecuteRenderThreadJobs(64, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(state->GetJobOwner().Wait(), 0) << "the mesh's buffers are made";
        uint32_t indices = 0;
        for (const K7MeshBatch& batch : mesh.mLODs[0].mBatches[0])
            indices += batch.mNumIndices;
        ASSERT_GT(indices, 0u);

        HandleBase cached;
        ObjCacheMgr::AddCachedObject(cached, ResourceAddress("meshmain_town.enl"), town.release(),
                                     GetMetaClassDescription<EnlightenData>());
        const Handle<EnlightenData> data(cached);
        RenderEnlightenScene lit, dark;
        ASSERT_TRUE(lit.SetData(data));
        ASSERT_TRUE(dark.SetData(data));
        EnlightenLightEnvironment env;
        EnlightenLightInput lamp;
        lamp.mpLight = &object;
        lamp.mKind = eLightEnvType_Point;
        // A bright lamp: the little light the house fronts bounce shows in 8 bits.
        lamp.mIntensity = 400.0f;
        lamp.mPose.mTrans = Vector3{0.0f, 3.0f, 0.0f};
        lamp.mRadius = 40.0f;
        env.mLocalLights.push_back(lamp);
        SolveFrames(lit, env);
        SolveFrames(dark, EnlightenLightEnvironment());
        K7Texture* litTexture = lit.FindSystem(Symbol("Default"))->GetIrradianceTexture();
        K7Texture* darkTexture = dark.FindSystem(Symbol("Default"))->GetIrradianceTexture();
        ASSERT_TRUE(litTexture->IsCreated());
        EXPECT_EQ(litTexture->mTextureLayout, eTextureLayout_2DArray) << "irradiance and direction";
        EXPECT_EQ(litTexture->mArraySize, 2u);

        K7EffectCacheProgram* plain = MainProgram(1, {});
        K7EffectCacheProgram* indirect = MainProgram(1, {}, kEnlightenTexture);
        ASSERT_TRUE(plain && indirect);
        const MainProgramGl plainGl{plain->mpPasses[0].mpPlatformProgram, plain->mParameterMask};
        const MainProgramGl indirectGl{indirect->mpPasses[0].mpPlatformProgram, indirect->mParameterMask};
        // The square from above: x and z of -12 .. 12 over the target, the
        // height into the depth.
        DrawCase c{"the town's ground at Mid", 1, {}, 0.0f, false, {}, {}, {}, false};
        c.mpMesh = state;
        c.mMeshIndices = indices;
        for (int32_t i = 0; i < 4; ++i)
            for (int32_t j = 0; j < 4; ++j)
                c.mWorld.m[i][j] = 0.0f;
        c.mWorld.m[0][0] = 1.0f / 12.0f;
        c.mWorld.m[2][1] = 1.0f / 12.0f;
        c.mWorld.m[1][2] = 1.0f / 24.0f;
        c.mWorld.m[3][2] = 0.25f;
        c.mWorld.m[3][3] = 1.0f;
        const auto red = [](const std::vector<Rgba8>& pixels) {
            uint64_t sum = 0;
            for (const Rgba8& p : pixels)
                sum += p.r;
            return sum;
        };
        std::vector<Rgba8> without, withDark, withLit;
        Draw(c, plainGl, &without);
        c.mpEnlighten = darkTexture;
        Draw(c, indirectGl, &withDark);
        c.mpEnlighten = litTexture;
        Draw(c, indirectGl, &withLit);
        for (const std::vector<Rgba8>* pixels : {&without, &withDark, &withLit})
            ASSERT_EQ(pixels->size(), 256u);
        EXPECT_TRUE(Near(without[8 * 16 + 8], 51, 77, 255, 255)) << "the ground covers the target "
                                                                 << Describe(without[8 * 16 + 8]);
        EXPECT_EQ(red(withDark), red(without)) << "the town without light: the plain colour";
        EXPECT_GT(red(withLit), red(without) + 64) << "the walls' bounced light brightens the ground";
        // Beside the house fronts (the middle of the target's left and right
        // edges) more than in the square's corners.
        for (const int32_t x : {0, 15})
            EXPECT_GT(int(withLit[8 * 16 + x].r), int(withLit[x].r) + 4) << "column " << x;
    }
    if (ownAsyncHeap) AsyncHeap::Shutdown();
    if (ownTable) {
        HandleObjectTable::UnloadAll();
        HandleObjectTable::Shutdown();
    }
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

// From level 2 on a lit mesh's draw asks for the program of its light
// selection's count and key light (dynamic features 3 "ENV_LIGHTING",
// 7 "ENV_LIGHT_2X", 8 "ENV_LIGHT_3X", 5 "ENV_KEY_LIGHT", 6 the key light's
// shadow): the package holds a program of every such request, in its
// normal form for the level, for each lit mesh key of the lower levels,
// with and without decals; the programs of one, two and three or more
// lights differ in their pixel shader, as they light that many of the
// object's lights.
TEST_F(MeshMainEffectGl, TheLowerLevelsHaveAMainProgramForEveryLightSelection) {
    std::ifstream in(QV_ENGINE_SHADER_PACKAGE, std::ios::binary);
    const std::vector<uint8_t> package{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(package.size(), kShaderPackageHeaderBytes);
    uint32_t platform = 0, programs = 0, shaders = 0, tableEnd = 0;
    ASSERT_TRUE(ReadShaderPackageHeader(package.data(), &platform, &programs, &shaders, &tableEnd));
    K7ShaderPackageTables tables;
    std::string why;
    ASSERT_TRUE(ParseShaderPackageTables(package.data(), package.data() + kShaderPackageHeaderBytes,
                                         tableEnd - kShaderPackageHeaderBytes, package.size(), &tables, &why))
        << why;
    // The pixel shader of the key's record of these features; -1 none.
    const auto pixelShaderOf = [&](uint64_t key, uint32_t quality, K7EffectDynamicFeatures dynamic) -> int64_t {
        const K7EffectStaticFeatures none;
        const K7EffectDynamicFeatures normal =
            NormalizeDynamicFeatures(kMeshEffect, none, dynamic, int32_t(quality), ePlatform_PC);
        for (const K7ShaderPackageProgram& r : tables.mPrograms)
            if (r.mType == uint32_t(kMeshEffect) && r.mUserValue == key && r.mQuality == quality &&
                ExtractStaticFeatures(r.mFeatures) == none && ExtractDynamicFeatures(r.mFeatures) == normal &&
                !r.mPasses.empty())
                return int64_t(r.mPasses[0].mShaders[1]);
        return -1;
    };
    constexpr K7EffectDynamicFeatures kOne = 1u << 3, kTwo = 1u << 7, kThree = 1u << 8, kKey = 1u << 5,
                                      kKeyShadow = 1u << 6;
    const struct {
        const char* mWhat;
        uint64_t mKey;
        uint32_t mQuality;
    } keys[] = {{"the demo material at Low+", 0x5a1d000000000200ull, 2},
                {"the demo material at Low", 0x5a1d000000000200ull, 3},
                {"the demo material at Lowest", 0x5a1d000000000300ull, 4},
                {"the hero at Low+", 0x5a1e000000000200ull, 2},
                {"the hero at Lowest", 0x5a1e000000000300ull, 4},
                {"the lantern glass at Low", 0x1a47000000000200ull, 3}};
    const K7EffectDynamicFeatures counts[] = {0, kOne, kOne | kTwo, kOne | kTwo | kThree};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.mWhat);
        const bool decals = k.mKey != 0x1a47000000000200ull;
        for (K7EffectDynamicFeatures key : {0u, kKey, kKey | kKeyShadow})
            for (K7EffectDynamicFeatures count : counts)
                for (K7EffectDynamicFeatures decal : {0u, decals ? kDecalApply : 0u})
                    EXPECT_GE(pixelShaderOf(k.mKey, k.mQuality, key | count | decal), 0)
                        << "features 0x" << std::hex << (key | count | decal);
        for (size_t a = 1; a < std::size(counts); ++a)
            for (size_t b = 0; b < a; ++b)
                EXPECT_NE(pixelShaderOf(k.mKey, k.mQuality, counts[a]), pixelShaderOf(k.mKey, k.mQuality, counts[b]))
                    << "counts " << a << " and " << b;
    }
}

namespace meshmaineffect_test {

// A rig's block as the mesh fills it: one light per listed slot (the rest
// disabled), of that linear colour, intensity, diffuse intensity, wrap and
// direction; `environment` the rig's environment intensity, `slot` the
// rig's slot of the frame's rig table.
struct CinLightCase {
    int32_t mSlot;
    Color mColor;
    float mIntensity = 1.0f;
    float mDiffuse = 1.0f;
    float mWrap = 0.0f;
    Vector3 mDirection{0.0f, 0.0f, 1.0f};  // travelling into the quad, which faces -z
    float mShadowIntensity = 0.0f;
};
std::vector<float> CinBlock(const std::vector<CinLightCase>& lights, float environment = 1.0f,
                            int32_t tableSlot = 0) {
    CinematicLightRigDesc rig;
    rig.mIntensities[0] = 1.0f;
    rig.mIntensities[1] = environment;
    for (LightInstanceParams& l : rig.mLights) l.mbEnabled = false;
    for (const CinLightCase& c : lights) {
        LightInstanceParams& l = rig.mLights[c.mSlot];
        l.mbEnabled = true;
        l.mColor = c.mColor;
        l.mIntensity = c.mIntensity;
        l.mDiffuseIntensity = c.mDiffuse;
        l.mWrap = c.mWrap;
        l.mDirection = c.mDirection;
        l.mShadowIntensity = c.mShadowIntensity;
        l.mShadowTerms[0] = c.mShadowIntensity;
        l.mShadowTerms[1] = 0.4f;
    }
    std::vector<float> block(40, 0.0f);
    FillBufferLightCinParameters(block.data(), nullptr, 0, rig);
    block[kLightCinShadowSlotWord] = float(tableSlot);
    return block;
}

DrawCase CinDraw(const char* what, int32_t level, std::vector<float> block, float ambient = 0.0f) {
    DrawCase c{what, level, {}, 0.0f, false, {}, {}, {}, false};
    c.mCinBlock = std::move(block);
    c.mAmbient = ambient;
    return c;
}

}  // namespace meshmaineffect_test

// The quad's colour (0.2, 0.3, 1) lit by the rig alone, or by the group's
// ambient light of 1 scaled by the rig's environment intensity: each enabled
// light adds its colour times its diffuse intensity and the wrapped cosine
// towards it, at every level's program of the feature; with no light of
// its own lit, the rig's quad is dark, not shown unlit.
TEST_F(MeshMainEffectGl, TheRigsLightsLightTheMeshFromItsBlock) {
    const Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    const struct {
        DrawCase mDraw;
        int r, g, b;
    } cases[] = {
        {CinDraw("the key light, red, facing the quad", 0, CinBlock({{0, red}})), 51, 0, 0},
        {CinDraw("its diffuse intensity halved", 0, CinBlock({{0, red, 1.0f, 0.5f}})), 26, 0, 0},
        {CinDraw("its intensity 0", 0, CinBlock({{0, red, 0.0f}})), 0, 0, 0},
        {CinDraw("from behind the quad", 0, CinBlock({{0, red, 1.0f, 1.0f, 0.0f, {0, 0, -1}}})), 0, 0, 0},
        {CinDraw("from the side, wrapped by 1", 0, CinBlock({{0, red, 1.0f, 1.0f, 1.0f, {1, 0, 0}}})), 26, 0, 0},
        {CinDraw("the fill light, green, at Mid", 1, CinBlock({{1, green, 0.5f}})), 0, 38, 0},
        {CinDraw("the rim light, blue, at Low+", 2, CinBlock({{2, blue}})), 0, 0, 255},
        {CinDraw("all three at Lowest", 4, CinBlock({{0, red}, {1, green}, {2, blue}})), 51, 77, 255},
        {CinDraw("the group's ambient, at the rig's full environment intensity", 0, CinBlock({}), 1.0f), 51, 77, 255},
        {CinDraw("the ambient at half the environment intensity, beside the key light", 0,
                 CinBlock({{0, red}}, 0.5f), 1.0f),
         77, 38, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mDraw.mWhat);
        const MainProgramGl program = LinkedProgram(c.mDraw.mLevel, {}, kCinLighting);
        ASSERT_NE(program.mpProgram, nullptr);
        EXPECT_TRUE(program.mMask.Test(kLightCinBuffer)) << "the program reads the rig's block";
        const std::vector<Rgba8> s = Draw(c.mDraw, program);
        ASSERT_EQ(s.size(), 3u);
        EXPECT_TRUE(Near(s[1], c.r, c.g, c.b, 255)) << Describe(s[1]);
        EXPECT_TRUE(Near(s[2], 0, 0, 0, 0)) << "outside: " << Describe(s[2]);
    }
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

// At High and Mid the key and rim lights of a rig with a slot of the frame's
// rig table are traced towards the light (the table's view-space direction,
// here at the camera, over its trace length 0.4) against the linear depth:
// a scene 0.2 from the camera, in front of the quad at 0.5 and within the
// trace, shadows them by their shadow intensity; one behind the quad, a slot
// of 0 or a light without shadow intensity leaves them lit. The table's
// other slots and the fill light are not traced.
TEST_F(MeshMainEffectGl, AtHighAndMidTheRigsSlotTracesItsKeyAndRimLights) {
    constexpr int32_t kSlot = 3;
    const Vector3 towardsCamera(0.0f, 0.0f, 1.0f);
    std::vector<float> table(256, 0.0f);
    for (int entry = 0; entry < 2; ++entry) {
        float* at = &table[size_t(kSlot * 2 + entry) * 4];
        at[0] = towardsCamera.x;
        at[1] = towardsCamera.y;
        at[2] = towardsCamera.z;
        at[3] = 0.4f;
    }
    Ptr<K7GFXBuffer> rigTable(K7GFXBuffer::Create(eGFXPlatformBuffer_ShaderResource | eGFXPlatformBuffer_Raw, 256,
                                                  eGFXPlatformFormat_U32, eGFXPlatformAccess_Immutable));
    ASSERT_TRUE(rigTable && rigTable->CreatePlatformBuffer(256, table.data()));
    // Two linear-depth targets: the scene 0.2 from the camera, and 0.9.
    K7Texture nearScene, farScene;
    for (auto [target, depth] : {std::pair{&nearScene, 0.2f}, std::pair{&farScene, 0.9f}}) {
        ASSERT_TRUE(target->CreateRenderTarget(16, 16, eSurface_R32F, false));
        GFXClearParams clear;
        clear.mbClearColor = true;
        clear.mColor[0] = depth;
        Context()->SetRenderTargets(RenderTargetSetDesc(target), clear, true, true, true);
    }
    const Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    const struct {
        const char* mWhat;
        int32_t mLevel;
        std::vector<CinLightCase> mLights;
        int32_t mTableSlot;
        K7Texture* mpDepth;
        int r, g, b;
    } cases[] = {
        {"the key light behind the near scene", 0, {{0, red, 1, 1, 0, {0, 0, 1}, 1.0f}}, kSlot, &nearScene, 0, 0, 0},
        {"half its shadow intensity", 0, {{0, red, 1, 1, 0, {0, 0, 1}, 0.5f}}, kSlot, &nearScene, 26, 0, 0},
        {"the scene behind the quad", 0, {{0, red, 1, 1, 0, {0, 0, 1}, 1.0f}}, kSlot, &farScene, 51, 0, 0},
        {"no slot", 0, {{0, red, 1, 1, 0, {0, 0, 1}, 1.0f}}, 0, &nearScene, 51, 0, 0},
        {"a slot the table leaves empty", 0, {{0, red, 1, 1, 0, {0, 0, 1}, 1.0f}}, kSlot + 1, &nearScene, 51, 0, 0},
        {"no shadow intensity", 0, {{0, red}}, kSlot, &nearScene, 51, 0, 0},
        {"the rim light at Mid", 1, {{2, blue, 1, 1, 0, {0, 0, 1}, 1.0f}}, kSlot, &nearScene, 0, 0, 0},
        {"the fill light is not traced", 0, {{1, green, 1, 1, 0, {0, 0, 1}, 1.0f}}, kSlot, &nearScene, 0, 77, 0},
        {"not at Low+", 2, {{0, red, 1, 1, 0, {0, 0, 1}, 1.0f}}, kSlot, &nearScene, 51, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        DrawCase draw = CinDraw(c.mWhat, c.mLevel, CinBlock(c.mLights, 1.0f, c.mTableSlot));
        draw.mpRigTable = rigTable.get();
        draw.mpLinearDepth = c.mpDepth;
        const MainProgramGl program = LinkedProgram(c.mLevel, {}, kCinLighting);
        ASSERT_NE(program.mpProgram, nullptr);
        EXPECT_EQ(program.mMask.Test(kRigTableBuffer), c.mLevel <= 1) << "the rig table is read at High and Mid";
        const std::vector<Rgba8> s = Draw(draw, program);
        ASSERT_EQ(s.size(), 3u);
        EXPECT_TRUE(Near(s[1], c.r, c.g, c.b, 255)) << Describe(s[1]);
    }
    nearScene.ReleaseResources();
    farScene.ReleaseResources();
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}
