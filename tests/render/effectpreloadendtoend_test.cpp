// Recording a scene's shader preload pack and playing it in a later run, on
// the null device with the engine's effect cache: with auto-recording on the
// scene's programs are asked of the cache and recorded (as the draws of its
// meshes will), the end of the recording writes the pack into "<User>/",
// and a second run with a fresh cache plays it by the scene's name: every
// program the pack lists and the package holds exists when the call returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/thread.h"
#include "gameengine/render/effectpreloadpack.h"
#include "gameengine/render/k7effectcache.h"
#include "gameengine/render/k7effecttypes.h"
#include "gameengine/render/k7shaderpackageformat.h"
#include "gameengine/render/renderconfig.h"
#include "gameengine/resource/resourcedirectory.h"
#include "gameengine/resource/resourcelocation.h"
#include "gameengine/stream/datastreamfactory.h"
#include "rendertest.h"
#include "stream/resourcetest.h"

namespace effectpreloadendtoend_test {

constexpr char kPositionVertex[] = R"(
layout(location = QV_IN_POSITION(0)) in vec2 pos;
void main() { gl_Position = vec4(pos, 0.0, 1.0); }
)";

constexpr uint64_t kMaterialKey = 0x77AB;
constexpr int32_t kShadowMark = 68;  // "EnvLightShadowMark_Point": skipped without a quality setting

// A package of one pass per program (a vertex and a pixel shader) for the types
// given, at quality 0; the keyed type carries the material key.
std::vector<uint8_t> Package(const std::vector<uint32_t>& types, uint32_t keyedType) {
    using rendertest::GlslBlob;
    using rendertest::ShaderStream;
    const std::string vs = ShaderStream(0, {}, GlslBlob(0, kPositionVertex), 1);
    const std::string ps = ShaderStream(1, {{0, 4, 0}}, GlslBlob(1, rendertest::kSolidColorPixel));
    K7ShaderPackageShader v, p;
    v.mStage = eEffectShader_Vertex;
    p.mStage = eEffectShader_Pixel;
    p.mMask.Set(0);
    std::vector<K7ShaderPackageProgram> programs;
    for (uint32_t type : types) {
        K7ShaderPackageProgram prog;
        prog.mType = type;
        prog.mUserValue = type == keyedType ? kMaterialKey : 0;
        K7ShaderPackagePass pass;
        pass.mShaders[0] = 0;
        pass.mShaders[1] = 1;
        pass.mShaders[2] = kShaderPackageNoShader;
        prog.mPasses = {pass};
        programs.push_back(prog);
    }
    return WriteShaderPackage(196, {v, p},
                              {std::vector<uint8_t>(vs.begin(), vs.end()), std::vector<uint8_t>(ps.begin(), ps.end())},
                              programs);
}

class PreloadEndToEnd : public rendertest::BackendTest {
protected:
    PreloadEndToEnd() : BackendTest(rendertest::Device::Null) {}
    void SetUp() override {
        BackendTest::SetUp();
        restest::InitializeMemory();
        ASSERT_TRUE(mScheduler.ok);
        InitializeAddressInterning();
        RenderConfig::SetQualityLevel(0);
        SetEffectTraceHook(&PreloadEndToEnd::OnTrace, this);
    }
    void TearDown() override {
        K7EffectPreload::Destroy();
        K7EffectCache::Destroy();
        SetEffectTraceHook(nullptr, nullptr);
        RenderConfig::SetQualityLevel(-1);
        ResourceShutdownLocations();
        BackendTest::TearDown();
    }
    static void OnTrace(const char* line, void* user) {
        static_cast<PreloadEndToEnd*>(user)->mTraces.push_back(line);
    }
    int Traced(const std::string& prefix) const {
        int n = 0;
        for (const std::string& t : mTraces)
            n += t.rfind(prefix, 0) == 0;
        return n;
    }

    // One run of the game: the locations with the user folder, a fresh
    // effect cache over the package of the types, the recorder.
    void StartRun(const std::vector<uint32_t>& types) {
        K7EffectPreload::Destroy();
        ResourceShutdownLocations();
        ResourceCreateRootLocation();
        ResourceMountUserData(
            ResourceConcreteLocation_Directory::CreateForPath(Symbol("<User>/"), mUser.Folder(), false));
        rendertest::FreshEffectCache();
        mPackage = Package(types, 3);
        Ptr<DataStream> stream = DataStreamFactory::CreateBufferStream(ResourceAddress(Symbol("scene.k7fxpack")),
                                                                       mPackage.data(), mPackage.size());
        ASSERT_TRUE(K7EffectCache::Get()->LoadShaderPackage(stream, "test"));
        mpRecorder = K7EffectPreload::Create();
        mTraces.clear();
    }
    K7EffectCache* Cache() { return K7EffectCache::Get(); }
    uint32_t Created() { return Cache()->GetProgramCount(eProgramState_Created); }

    jobtest::ScopedScheduler mScheduler{2, 2};
    restest::TempFolder mUser;
    std::vector<uint8_t> mPackage;
    K7EffectPreload* mpRecorder = nullptr;
    std::vector<std::string> mTraces;
};

TEST_F(PreloadEndToEnd, ARecordedScenesProgramsExistWhenItsPackHasPlayedInTheNextRun) {
    // ---- the first run records the scene ----
    StartRun({1, 2, 3, 4, uint32_t(kShadowMark)});
    mpRecorder->SetAutoRecordingEnabled(true);
    ASSERT_TRUE(mpRecorder->BeginRecording("Diner.scene"));
    GFXPlatformVertexLayout positions;
    positions.mBufferCount = 1;
    positions.mBufferEntries[0] = 8;
    positions.mAttributeCount = 1;
    positions.mAttributes[0].mFormat = 2;
    const GFXPlatformVertexLayout* layout = Cache()->GetVertexLayout(positions);
    ASSERT_NE(layout, nullptr);
    // Each program the scene draws with, asked of the cache and recorded; some twice.
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t type : {1, 2, 4, kShadowMark}) {
            K7EffectCacheProgram* program = Cache()->GetProgram(nullptr, 1, type, {}, 0, 0, "scene");
            ASSERT_NE(program, nullptr) << type;
            mpRecorder->RecordEffect(type, {}, 0, 0, -1.0f);
        }
        K7EffectCacheEffect* keyed = Cache()->FindEffect(3, {}, kMaterialKey, 0);
        ASSERT_NE(Cache()->GetProgramForEffect(nullptr, 1, keyed, 0, "scene"), nullptr);
        mpRecorder->RecordEffectWithState(3, {}, 0, kMaterialKey, K7RenderStateBlock::sDefault, layout, -1.0f);
    }
    EXPECT_EQ(mpRecorder->mEntries.size(), 5u) << "one entry per distinct program";
    mpRecorder->EndRecording();
    EXPECT_EQ(mUser.List(), std::vector<std::string>{"Diner_PC_High.k7fxpreloadpack"});

    // What was written is a pack of the five entries and the one layout.
    const std::string bytes = mUser.Read("Diner_PC_High.k7fxpreloadpack");
    K7EffectPreloadPack written;
    ASSERT_TRUE(DecodeEffectPreloadPack(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &written,
                                        "written"));
    EXPECT_EQ(written.mEntryCount, 5u);
    EXPECT_EQ(written.mLayoutCount, 1u);
    int32_t withLayout = 0;
    for (const K7EffectPreloadPackEntry& e : written.mEntries)
        withLayout += e.mLayoutIndex == 0;
    EXPECT_EQ(withLayout, 1);

    // ---- the next run: a fresh cache whose package lacks type 4 ----
    StartRun({1, 2, 3, uint32_t(kShadowMark)});
    ASSERT_EQ(Created(), 0u);
    ASSERT_EQ(RenderConfig::GetShadowQuality(), 0) << "no render configuration: no quality setting";
    ASSERT_TRUE(mpRecorder->PlayPackForName("Diner.scene", 0.0f));
    // On return: types 1, 2 and the keyed 3 exist; the shadow mark was skipped, type 4 missed.
    EXPECT_EQ(Created(), 3u);
    for (int32_t type : {1, 2}) {
        K7EffectCacheEffect* effect = Cache()->FindEffect(type, {}, 0, 0);
        K7EffectCacheProgram* program = Cache()->FindProgram(effect, 0, false);
        ASSERT_NE(program, nullptr) << type;
        EXPECT_EQ(program->mState, eProgramState_Created) << type;
    }
    K7EffectCacheProgram* keyed = Cache()->FindProgram(Cache()->FindEffect(3, {}, kMaterialKey, 0), 0, false);
    ASSERT_NE(keyed, nullptr);
    EXPECT_EQ(keyed->mState, eProgramState_Created);
    K7EffectCacheProgram* shadow = Cache()->FindProgram(Cache()->FindEffect(kShadowMark, {}, 0, 0), 0, false);
    ASSERT_NE(shadow, nullptr);
    EXPECT_NE(shadow->mState, eProgramState_Created) << "skipped";

    EXPECT_EQ(Traced("K7EffectPreload: Preloading 5 shaders in pack \"Diner_PC_High.k7fxpreloadpack\""), 1);
    EXPECT_EQ(Traced("K7EffectPreload: Skipped 1 in pack \""), 1);
    EXPECT_EQ(Traced("K7EffectPreload: Missed on 1 Shader Preloads out of 5\n"), 1);
    EXPECT_EQ(Traced("K7EffectPreload: Spent "), 1);
}

}  // namespace effectpreloadendtoend_test
