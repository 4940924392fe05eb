// The effect preloads d3dmesh-build writes, on the null device: the demo's
// crate and hero, built with the demo's material sets, are set up on agents
// of a scene that preloads its shaders at each quality level the platform
// renders at; the programs their preloads ask the effect cache for are
// exactly the programs their draws then ask for, in a view near the camera
// and one far from it. The builder leaves out, naming it, a material it
// cannot read or that holds no mesh material.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gameengine/animation/ik/particleikskeleton.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/render/renderobjects/d3dmeshbuilder.h"
#include "gameengine/render/gfx/texturestreamqueue.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "render/demomeshtest.h"

namespace meshpreload_test {

// A program as the effect cache keys it: its effect (type, normalized static
// features, material key, quality) and its normalized dynamic features.
struct PreloadProgramKey {
    int32_t mType = 0;
    uint32_t mStatic[2] = {0, 0};
    uint64_t mMaterialKey = 0;
    int32_t mQuality = 0;
    uint32_t mDynamic = 0;
    auto Tied() const { return std::tie(mType, mStatic[0], mStatic[1], mMaterialKey, mQuality, mDynamic); }
    bool operator<(const PreloadProgramKey& o) const { return Tied() < o.Tied(); }
    bool operator==(const PreloadProgramKey& o) const { return Tied() == o.Tied(); }
};
using PreloadProgramKeys = std::set<PreloadProgramKey>;

void PrintTo(const PreloadProgramKey& k, std::ostream* out) {
    *out << "{type " << k.mType << ", static 0x" << std::hex << k.mStatic[0] << " 0x" << k.mStatic[1]
         << ", material 0x" << k.mMaterialKey << ", dynamic 0x" << k.mDynamic << std::dec << ", quality "
         << k.mQuality << "}";
}

PreloadProgramKey PreloadKeyOf(const K7EffectCacheEffect& effect, uint32_t dynamic) {
    PreloadProgramKey k;
    k.mType = effect.mType;
    k.mStatic[0] = effect.mStaticFeatures.mWords[0];
    k.mStatic[1] = effect.mStaticFeatures.mWords[1];
    k.mMaterialKey = effect.mUserValue;
    k.mQuality = effect.mQuality;
    k.mDynamic = NormalizeDynamicFeatures(effect.mType, effect.mStaticFeatures, dynamic, effect.mQuality,
                                          QVPlatform::GetPlatformType());
    return k;
}

// What the mesh object's preloads ask of the effect cache, as program keys.
PreloadProgramKeys gPreloadedKeys;
int32_t gPreloadRequests = 0;

bool RecordMeshPreload(int32_t type, const K7EffectFeatures& features, uint64_t materialKey, JobHandleBase*) {
    ++gPreloadRequests;
    K7EffectCacheEffect* effect =
        K7EffectCache::Get()->FindEffect(type, ExtractStaticFeatures(features), materialKey, -1);
    EXPECT_NE(effect, nullptr) << type;
    if (effect) gPreloadedKeys.insert(PreloadKeyOf(*effect, ExtractDynamicFeatures(features)));
    return true;
}

// Stands in for the passes: each draw's program slot and features, with the
// draw that names its batch by its index range.
class PreloadDrawRequests : public MeshDrawRecorder {
public:
    struct Draw {
        int32_t mSlot;
        uint32_t mFeatures;
        GFXDrawCall mDraw;
    };
    GFXDrawCall* AddDraw(RenderView*, int32_t, int32_t slot, uint32_t features,
                         const GFXDrawCall& draw) override {
        mDraws.push_back({slot, features, draw});
        return &mDraws.back().mDraw;
    }
    GFXDispatch* AddDispatch(RenderView*, int32_t, const GFXDispatch&) override { return nullptr; }
    std::deque<Draw> mDraws;
};

// Every pass a mesh draws into.
const std::vector<int32_t> kEveryMeshPass = {1, 2, 6, 7, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19};

class MeshPreload : public demomeshtest::DemoMeshTest {
protected:
    void SetUp() override {
        DemoMeshTest::SetUp();
        SkeletonInstance::Install();
        ParticleIKSkeleton::Install();
        MeshEffectHooks hooks;
        hooks.mpPreloadEffect = &RecordMeshPreload;
        RenderObject_Mesh::SetEffectHooks(hooks);
        mFar.SetNearClip(0.5f);
        // Beyond the decals' visible distance of every level (100 at the highest).
        mFar.SetFarClip(400.0f);
        mFar.SetPositionAndTarget(Vector3(0.0f, 0.0f, -150.0f), Vector3(0.0f, 0.0f, 0.0f));
    }
    void TearDown() override {
        RenderObject_Mesh::SetDrawRecorder(nullptr);
        RenderObject_Mesh::SetEffectHooks(MeshEffectHooks());
        mpViewCamera = nullptr;
        RemoveAgent();
        AgentModules::SetSetupRoutine("SkeletonInstance", nullptr);
        // The hero's texture was asked to stream from the archive.
        TextureStreamQueue::Clear();
        DemoMeshTest::TearDown();
    }
    // The programs the mesh object's draws ask for in a frame of the view
    // (near: no camera, the object at depth 0; else the far camera).
    PreloadProgramKeys DrawnPrograms(RenderObject_Mesh* mesh, bool near, uint32_t frame) {
        PreloadDrawRequests draws;
        RenderObject_Mesh::SetDrawRecorder(&draws);
        mpViewCamera = near ? nullptr : &mFar;
        RenderOneFrame(mesh, frame, {}, kEveryMeshPass);
        mpViewCamera = nullptr;
        RenderObject_Mesh::SetDrawRecorder(nullptr);
        PreloadProgramKeys keys;
        const RenderObject_Mesh::MeshInstance& instance = *mesh->mMeshInstanceList[0];
        const K7MeshData& data = instance.mhD3DMesh.GetObject()->mMeshData;
        for (const PreloadDrawRequests::Draw& d : draws.mDraws)
            for (int32_t set = 0; set < 2; ++set)
                for (int32_t b = 0; b < data.mLODs[0].mBatches[set].GetSize(); ++b) {
                    const K7MeshBatch& batch = data.mLODs[0].mBatches[set][b];
                    if (batch.mStartIndex != d.mDraw.mStartIndex || batch.mNumIndices != d.mDraw.mIndexCount)
                        continue;
                    auto* effect = static_cast<K7EffectCacheEffect*>(
                        instance.mLODs[0].mBatches[set][size_t(b)].mPrograms[d.mSlot]);
                    EXPECT_NE(effect, nullptr) << "slot " << d.mSlot;
                    if (effect) keys.insert(PreloadKeyOf(*effect, d.mFeatures));
                }
        return keys;
    }
    Camera mFar;
};

}  // namespace meshpreload_test

using namespace meshpreload_test;

TEST_F(MeshPreload, TheDemoMeshesPreloadExactlyTheProgramsTheirDrawsAskForAtEachQuality) {
    ASSERT_TRUE(mScene->mbPreloadShaders) << "scenes preload their shaders by default";
    const uint32_t levels = RenderConfig::GetAllowedQualityLevels();
    ASSERT_NE(levels, 0u);
    uint32_t frame = 1;
    // The crate on an agent of its own, the hero on one of the archive's
    // class set: his skeleton with him.
    const struct {
        const char* mesh;
        const char* classSet;
    } meshes[] = {{"crate.d3dmesh", nullptr}, {"hero.d3dmesh", "class_hero.prop"}};
    for (const auto& [name, classSet] : meshes) {
        const Handle<D3DMesh> handle = Mesh(name);
        for (int32_t level = 0; level < 5; ++level) {
            if (!((levels >> level) & 1u)) continue;
            SCOPED_TRACE(std::string(name) + " at level " + std::to_string(level));
            RenderConfig::SetQualityLevel(level);
            ASSERT_EQ(RenderConfig::GetQualityLevel(), level);
            gPreloadedKeys.clear();
            gPreloadRequests = 0;
            // The set-up builds the draw data, which preloads.
            RenderObject_Mesh* mesh =
                classSet
                    ? SetUpAgent("Preloader", Handle<PropertySet>(ResourceAddress(Symbol(classSet)),
                                                                  GetMetaClassDescription<PropertySet>()))
                    : SetUpMesh("Preloader", "class_preloader.prop", handle);
            ASSERT_NE(mesh, nullptr);
            ASSERT_EQ(SkeletonInstance::FindForAgent(mAgent.get()) != nullptr, classSet != nullptr);
            const D3DMesh* loaded = handle.GetObject();
            ASSERT_NE(loaded, nullptr);
            const int32_t quality = MapQualityToEffectQuality(level);
            const K7MeshEffectPreload* record = nullptr;
            for (const K7MeshEffectPreload& p : loaded->mMeshData.mMeshPreload)
                if (p.mEffectQuality == quality) record = &p;
            ASSERT_NE(record, nullptr) << "a record for the effect quality";
            EXPECT_EQ(gPreloadRequests, int32_t(record->mTotalEffectCount)) << "every variant asked for";
            EXPECT_FALSE(gPreloadedKeys.empty());

            PreloadProgramKeys drawn = DrawnPrograms(mesh, true, frame++);
            const PreloadProgramKeys far = DrawnPrograms(mesh, false, frame++);
            EXPECT_FALSE(far.empty()) << "the far view sees the mesh";
            drawn.insert(far.begin(), far.end());
            EXPECT_EQ(gPreloadedKeys, drawn);
            RemoveAgent();
        }
    }
    // The hero is skinned: its agent has a skeleton, which no view adds the
    // decal apply to; the crate's near and far views ask for programs of
    // their own.
    const K7MeshData& crate = Mesh("crate.d3dmesh").GetObject()->mMeshData;
    const K7MeshData& hero = Mesh("hero.d3dmesh").GetObject()->mMeshData;
    ASSERT_FALSE(crate.mMeshPreload.IsEmpty());
    ASSERT_FALSE(hero.mMeshPreload.IsEmpty());
    for (const K7MeshEffectPreloadEntry& entry : hero.mMeshPreload[0].mEntries)
        EXPECT_EQ(entry.mDynamicEffectFeatures.GetSize(), 1);
    EXPECT_EQ(crate.mMeshPreload[0].mEntries[0].mDynamicEffectFeatures.GetSize(), 2);
}

// The builder with sets it cannot take: each slot's batches are left out,
// once, with the reason; the readable mesh material still preloads.
TEST_F(MeshPreload, TheBuilderLeavesOutTheBatchesOfMaterialsItCannotTakeNamingThem) {
    std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n";
    for (const char* material : {"town_cobblestone", "nowhere", "module_material", "door_moss"})
        obj += std::string("usemtl ") + material + "\nf 1 2 3\nf 2 4 3\n";
    std::vector<uint8_t> file;
    std::string error;
    std::vector<std::string> messages;
    ASSERT_TRUE(BuildMeshFromObj(obj, "mixed.d3dmesh", &file, &error, &messages)) << error;
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "material nowhere.prop cannot be read: its batches preload no programs",
                  "material module_material.prop holds no material data: its batches preload no programs",
                  "material door_moss.prop is not a mesh material: its batches preload no programs",
              }));

    // The listing names each preloaded program with its material key.
    std::string listing;
    ASSERT_TRUE(ListMesh(file, &listing, &error)) << error;
    size_t programs = 0;
    for (size_t at = listing.find("material key "); at != std::string::npos;
         at = listing.find("material key ", at + 1)) {
        ++programs;
        EXPECT_EQ(listing.compare(at, 19, "material key 0x5a1d"), 0) << "the cobblestone's alone:\n"
                                                                     << listing;
    }
    EXPECT_GT(programs, 0u) << listing;
}
