// Recording a scene's shader preload pack and playing it in a later run, on
// the null device with the engine's effect cache: with auto-recording on the
// scene's demo crate renders, its mesh object selecting its programs from the
// archive materials' passes, and every program its draws ask of the effect
// cache is recorded; the end of the recording writes the pack into "<User>/",
// and a second run with a fresh cache plays it by the scene's name: every
// program the pack lists and the package holds exists when the call returns.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gameengine/render/gfx/effects/effectpreload.h"
#include "gameengine/render/gfx/effects/effectpreloadpack.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "gameengine/stream/datastreamfactory.h"
#include "render/demomeshtest.h"
#include "support/standinpackage.h"

namespace effectpreloadendtoend_test {

constexpr int32_t kShadowMark = 68;  // "EnvLightShadowMark_Point": skipped without a shadow quality setting

// One program of a package: its effect's type, static features, material key
// and quality, and its dynamic features.
struct ProgramKey {
    int32_t mType = 0;
    K7EffectStaticFeatures mStatic;
    K7EffectDynamicFeatures mDynamic = 0;
    uint64_t mUserValue = 0;
    int32_t mQuality = 0;
    auto Tied() const {
        return std::tie(mType, mStatic.mWords[0], mStatic.mWords[1], mDynamic, mUserValue, mQuality);
    }
    bool operator<(const ProgramKey& o) const { return Tied() < o.Tied(); }
    bool operator==(const ProgramKey& o) const { return Tied() == o.Tied(); }
};
using ProgramKeys = std::set<ProgramKey>;

ProgramKey KeyOf(const K7EffectCacheEffect& effect, K7EffectDynamicFeatures dynamic) {
    return {effect.mType, effect.mStaticFeatures, dynamic, effect.mUserValue, effect.mQuality};
}

// A recorded entry as the key of its program at the quality of the recording.
ProgramKey KeyOf(const K7EffectPreloadEntry& entry, int32_t quality) {
    return {entry.mEffectType, ExtractStaticFeatures(entry.mFeatures), ExtractDynamicFeatures(entry.mFeatures),
            entry.mUserValue, quality};
}

// A package of one pass per program (a vertex and a pixel shader).
std::vector<uint8_t> Package(const ProgramKeys& keys) {
    std::vector<renderstreams::StandInProgram> programs;
    for (const ProgramKey& key : keys)
        programs.push_back({uint32_t(key.mType), JoinEffectFeatures(key.mStatic, key.mDynamic), key.mUserValue,
                            uint32_t(key.mQuality)});
    return renderstreams::StandInPackage(programs);
}

// Stands in for the passes: the program slot and features of every draw.
class DrawSlots : public MeshDrawRecorder {
public:
    GFXDrawCall* AddDraw(RenderView*, int32_t, int32_t slot, uint32_t features, const GFXDrawCall& draw) override {
        mSlots.insert({slot, features});
        mDraw = draw;
        return &mDraw;
    }
    GFXDispatch* AddDispatch(RenderView*, int32_t, const GFXDispatch&) override { return nullptr; }
    std::set<std::pair<int32_t, uint32_t>> mSlots;
    GFXDrawCall mDraw;
};

class PreloadEndToEnd : public demomeshtest::DemoMeshTest {
protected:
    void SetUp() override {
        DemoMeshTest::SetUp();
        if (HasFatalFailure()) return;
        ResourceMountUserData(
            ResourceConcreteLocation_Directory::CreateForPath(Symbol("<User>/"), mUser.Folder(), false));
        // No shadow quality setting: the environment lights' shadow effects are not preloaded.
        RenderConfig::SetShadowQuality(0);
        SetEffectTraceHook(&PreloadEndToEnd::OnTrace, this);
    }
    void TearDown() override {
        RenderObject_Mesh::SetDrawRecorder(nullptr);
        SetEffectTraceHook(nullptr, nullptr);
        RemoveAgent();
        K7EffectPreload::Destroy();
        DemoMeshTest::TearDown();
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

    // One run of the game: a fresh effect cache over the package of the
    // programs (none loaded for none), a fresh recorder.
    void StartRun(const ProgramKeys& programs) {
        K7EffectPreload::Destroy();
        rendertest::FreshEffectCache();
        if (!programs.empty()) {
            mPackage = Package(programs);
            Ptr<DataStream> stream = DataStreamFactory::CreateBufferStream(
                ResourceAddress(Symbol("scene.k7fxpack")), mPackage.data(), mPackage.size());
            ASSERT_TRUE(Cache()->LoadShaderPackage(stream, "test"));
        }
        mpRecorder = K7EffectPreload::Create();
        mTraces.clear();
    }
    // The scene's crate, its materials shown.
    RenderObject_Mesh* ShowCrate(const char* agent, const char* classFile) {
        RenderObject_Mesh* mesh = SetUpCrate(agent, classFile);
        if (mesh)
            for (K7MaterialInstance& material : mesh->mMaterialInstances) material.OnVisible(true);
        return mesh;
    }
    // The programs the crate's draws ask for, seen in a run whose cache has
    // none: each draw's slot and features with the effect every batch
    // selected for that slot.
    ProgramKeys CratePrograms() {
        StartRun({});
        RenderObject_Mesh* mesh = ShowCrate("CrateSeen", "class_crate_seen.prop");
        EXPECT_NE(mesh, nullptr);
        if (!mesh) return {};
        DrawSlots slots;
        RenderObject_Mesh::SetDrawRecorder(&slots);
        RenderOneFrame(mesh, 1);
        RenderObject_Mesh::SetDrawRecorder(nullptr);
        ProgramKeys keys;
        for (const auto& instance : mesh->mMeshInstanceList)
            for (const auto& lod : instance->mLODs)
                for (const auto& set : lod.mBatches)
                    for (const auto& batch : set)
                        for (const auto& [slot, features] : slots.mSlots)
                            if (auto* effect = static_cast<K7EffectCacheEffect*>(batch.mPrograms[slot]))
                                keys.insert(KeyOf(*effect, features));
        RemoveAgent();
        return keys;
    }
    K7EffectCache* Cache() { return K7EffectCache::Get(); }
    uint32_t Created() { return Cache()->GetProgramCount(eProgramState_Created); }
    K7EffectCacheProgram* Program(const ProgramKey& key) {
        K7EffectCacheEffect* effect = Cache()->FindEffect(key.mType, key.mStatic, key.mUserValue, key.mQuality);
        return effect ? Cache()->FindProgram(effect, key.mDynamic, false) : nullptr;
    }

    restest::TempFolder mUser;
    std::vector<uint8_t> mPackage;
    K7EffectPreload* mpRecorder = nullptr;
    std::vector<std::string> mTraces;
};

TEST_F(PreloadEndToEnd, TheProgramsARecordedSceneDrewWithExistWhenItsPackHasPlayedInTheNextRun) {
    const ProgramKeys crate = CratePrograms();
    ASSERT_FALSE(crate.empty());
    const int32_t quality = MapQualityToEffectQuality(RenderConfig::GetQualityLevel());
    ProgramKey shadow;
    shadow.mType = kShadowMark;
    shadow.mQuality = quality;
    ProgramKeys package = crate;
    package.insert(shadow);

    // ---- the first run records the scene ----
    StartRun(package);
    mpRecorder->SetAutoRecordingEnabled(true);
    ASSERT_TRUE(mpRecorder->BeginRecording("Diner.scene"));
    RenderObject_Mesh* mesh = ShowCrate("Crate", "class_crate.prop");
    ASSERT_NE(mesh, nullptr);
    // Two frames: the second asks for the same programs and adds no entry.
    ProgramKeys drawn;
    for (uint32_t frame = 1; frame <= 2; ++frame) {
        const uint32_t draws = RenderOneFrame(mesh, frame, [&](const GFXDrawCall& d) {
            if (d.mpProgram) drawn.insert(KeyOf(*d.mpProgram->mpEffect, d.mpProgram->mDynamicFeatures));
        });
        EXPECT_GT(draws, 0u) << frame;
        if (frame == 1) {
            EXPECT_EQ(mpRecorder->mEntries.size(), drawn.size()) << "one entry per distinct program";
        }
    }
    // Each of the crate's materials drew its Main pass with a program of its own material key.
    const int32_t mainType = MaterialPassTable::Get(RenderObject_Mesh::eProgram_Main).mEffectType;
    std::set<uint64_t> materialKeys;
    for (const ProgramKey& k : drawn)
        if (k.mType == mainType && k.mUserValue != 0) materialKeys.insert(k.mUserValue);
    EXPECT_EQ(materialKeys.size(), mesh->mMaterialInstances.size());
    // The scene's environment light asks for its shadow mark (drawn by no object here).
    ASSERT_NE(Cache()->GetProgram(nullptr, 2, kShadowMark, {}, 0, -1, "light"), nullptr);
    ProgramKeys recorded;
    for (const K7EffectPreloadEntry& e : mpRecorder->mEntries) recorded.insert(KeyOf(e, quality));
    ProgramKeys expected = drawn;
    expected.insert(shadow);
    EXPECT_EQ(recorded, expected);
    EXPECT_EQ(mpRecorder->mEntries.size(), expected.size());
    mpRecorder->EndRecording();
    ASSERT_EQ(mUser.List(), std::vector<std::string>{"Diner_PC_Mid.k7fxpreloadpack"});

    // What was written is a pack of those entries, none with a layout.
    const std::string bytes = mUser.Read("Diner_PC_Mid.k7fxpreloadpack");
    K7EffectPreloadPack written;
    ASSERT_TRUE(DecodeEffectPreloadPack(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &written,
                                        "written"));
    ASSERT_EQ(written.mEntryCount, uint32_t(expected.size()));
    EXPECT_EQ(written.mLayoutCount, 0u);
    ProgramKeys inPack;
    for (const K7EffectPreloadPackEntry& e : written.mEntries) {
        inPack.insert(KeyOf(e, quality));
        EXPECT_EQ(e.mLayoutIndex, -1);
    }
    EXPECT_EQ(inPack, expected);

    // ---- the next run: a fresh cache whose package lacks one of the drawn programs ----
    RemoveAgent();
    const ProgramKey lost = *drawn.begin();
    ProgramKeys next = package;
    next.erase(lost);
    StartRun(next);
    ASSERT_EQ(Created(), 0u);
    ASSERT_EQ(RenderConfig::GetShadowQuality(), 0);
    ASSERT_TRUE(mpRecorder->PlayPackForName("Diner.scene", 0.0f));
    // On return: every other drawn program exists; the shadow mark was skipped, the lost one missed.
    EXPECT_EQ(Created(), uint32_t(drawn.size() - 1));
    for (const ProgramKey& key : drawn) {
        if (key == lost) continue;
        K7EffectCacheProgram* program = Program(key);
        ASSERT_NE(program, nullptr) << key.mType;
        EXPECT_EQ(program->mState, eProgramState_Created) << key.mType;
    }
    EXPECT_EQ(Program(lost), nullptr);
    K7EffectCacheProgram* mark = Program(shadow);
    ASSERT_NE(mark, nullptr);
    EXPECT_NE(mark->mState, eProgramState_Created) << "skipped";

    const std::string count = std::to_string(expected.size());
    EXPECT_EQ(Traced("K7EffectPreload: Preloading " + count + " shaders in pack \"Diner_PC_Mid.k7fxpreloadpack\""), 1);
    EXPECT_EQ(Traced("K7EffectPreload: Skipped 1 in pack \""), 1);
    EXPECT_EQ(Traced("K7EffectPreload: Missed on 1 Shader Preloads out of " + count + "\n"), 1);
    EXPECT_EQ(Traced("K7EffectPreload: Spent "), 1);
}

// Programs asked of the cache directly (some twice) are recorded once each;
// an entry the scene adds with a vertex layout is one more, written with the
// layout, and played with it through the cache's vertex layouts.
TEST_F(PreloadEndToEnd, ProgramsAskedOfTheCacheAndAnEntryWithALayoutExistWhenThePackHasPlayed) {
    constexpr uint64_t kMaterialKey = 0x77AB;
    const int32_t quality = MapQualityToEffectQuality(RenderConfig::GetQualityLevel());
    auto key = [&](int32_t type, uint64_t user = 0) {
        ProgramKey k;
        k.mType = type;
        k.mUserValue = user;
        k.mQuality = quality;
        return k;
    };
    // ---- the first run records the scene ----
    StartRun({key(1), key(2), key(3, kMaterialKey), key(4), key(kShadowMark)});
    mpRecorder->SetAutoRecordingEnabled(true);
    ASSERT_TRUE(mpRecorder->BeginRecording("Forest.scene"));
    GFXPlatformVertexLayout positions;
    positions.mBufferCount = 1;
    positions.mBufferEntries[0] = 8;
    positions.mAttributeCount = 1;
    positions.mAttributes[0].mFormat = 2;
    const GFXPlatformVertexLayout* layout = Cache()->FindOrCreateVertexLayout(positions);
    ASSERT_NE(layout, nullptr);
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t type : {1, 2, 4, kShadowMark})
            ASSERT_NE(Cache()->GetProgram(nullptr, 1, type, {}, 0, -1, "scene"), nullptr) << type;
        K7EffectCacheEffect* keyed = Cache()->FindEffect(3, {}, kMaterialKey, -1);
        ASSERT_NE(Cache()->GetProgramForEffect(nullptr, 1, keyed, 0, "scene"), nullptr);
        mpRecorder->RecordEffectWithState(3, {}, 0, kMaterialKey, K7RenderStateBlock::sDefault, layout, -1.0f);
    }
    EXPECT_EQ(mpRecorder->mEntries.size(), 6u) << "one entry per distinct program, and the one with its layout";
    mpRecorder->EndRecording();
    EXPECT_EQ(mUser.List(), std::vector<std::string>{"Forest_PC_Mid.k7fxpreloadpack"});

    // What was written is a pack of the six entries and the one layout.
    const std::string bytes = mUser.Read("Forest_PC_Mid.k7fxpreloadpack");
    K7EffectPreloadPack written;
    ASSERT_TRUE(DecodeEffectPreloadPack(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &written,
                                        "written"));
    EXPECT_EQ(written.mEntryCount, 6u);
    EXPECT_EQ(written.mLayoutCount, 1u);
    int32_t withLayout = 0;
    for (const K7EffectPreloadPackEntry& e : written.mEntries)
        withLayout += e.mLayoutIndex == 0;
    EXPECT_EQ(withLayout, 1);

    // ---- the next run: a fresh cache whose package lacks type 4 ----
    StartRun({key(1), key(2), key(3, kMaterialKey), key(kShadowMark)});
    ASSERT_EQ(Created(), 0u);
    ASSERT_TRUE(mpRecorder->PlayPackForName("Forest.scene", 0.0f));
    // On return: types 1, 2 and the keyed 3 exist; the shadow mark was skipped, type 4 missed.
    EXPECT_EQ(Created(), 3u);
    for (const ProgramKey& k : {key(1), key(2), key(3, kMaterialKey)}) {
        K7EffectCacheProgram* program = Program(k);
        ASSERT_NE(program, nullptr) << k.mType;
        EXPECT_EQ(program->mState, eProgramState_Created) << k.mType;
    }
    K7EffectCacheProgram* mark = Program(key(kShadowMark));
    ASSERT_NE(mark, nullptr);
    EXPECT_NE(mark->mState, eProgramState_Created) << "skipped";

    EXPECT_EQ(Traced("K7EffectPreload: Preloading 6 shaders in pack \"Forest_PC_Mid.k7fxpreloadpack\""), 1);
    EXPECT_EQ(Traced("K7EffectPreload: Skipped 1 in pack \""), 1);
    EXPECT_EQ(Traced("K7EffectPreload: Missed on 1 Shader Preloads out of 6\n"), 1);
    EXPECT_EQ(Traced("K7EffectPreload: Spent "), 1);
}

}  // namespace effectpreloadendtoend_test
