// The demo's hero end to end, from the archive the demo build packs: the
// mesh d3dmesh-build makes of characters/hero.obj has its four bones and its
// processor skinning data, the texture d3dtx-build makes of hero_skin.png
// holds the PNG's texels, the material set names it, and an agent "Hero"
// whose set inherits "class_hero.prop" gets its mesh object and its
// skeleton instance at module set-up; the chores qvanim-build makes play on
// it and move its bones, and a processor skinning launch over the mesh's
// level writes what the scalar reference gives. The class set and the
// module files it inherits are the JSON text the engine writes for them
// (QV_WRITE_DEMO_DATA=1 rewrites them); the tools refuse bad sources.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "demo/democharacterchores.h"
#include "demo/demotools.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/ik/particleikskeleton.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/renderobjects/meshskinning.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/texturestreamqueue.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "render/materialtest.h"
#include "render/meshskinningreference.h"
#include "render/renderframetest.h"
#include "render/rendertest.h"
#include "scene/scenetest.h"
#include "stream/resourcetest.h"
#include "support/demodata.h"
#include "support/unloadeverything.h"

namespace democharacter_test {

constexpr const char* kClassFile = "class_hero.prop";
// The module files the class set inherits, kept beside the hero's sources.
constexpr const char* kModuleFiles[] = {"module_renderable.prop", "module_skeleton.prop",
                                        "module_chorecorder.prop", "module_enlighten.prop"};

// Gives a path among the sources, not in the built archive. The tests read the PNG through it, to
// have texels to compare the built texture with and to cut a truncated copy from.
std::string CharacterFile(const std::string& name) { return std::string(QV_DEMO_FOLDER) + "/characters/" + name; }

using demotools::RunTool;
using demotools::ToolRun;

// Fixture that brings up the engine parts a hero needs on a GL device and mounts the packed demo
// archive over them. Set-up goes from memory and types to resources, rendering and agent modules;
// TearDown releases by hand, because the archive, the handles and the scene must go at chosen
// points and not when the members are destroyed.
class DemoCharacter : public rendertest::BackendTest {
protected:
    DemoCharacter() : BackendTest(rendertest::Device::Gl) {}
    void SetUp() override {
        BackendTest::SetUp();
        restest::InitializeMemory();
        ::Thread::InitMainThread();
        InitializeAddressInterning();
        // The archive is mounted under this root further down, and the last test hangs a folder of
        // its own below it. ResourceShutdownLocations in TearDown is the counterpart.
        ResourceCreateRootLocation();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        // Held by pointer so that TearDown can end the handle table right after everything is
        // unloaded, and not at the destruction of the members.
        mTable = std::make_unique<propset_test::HandleTableScope>();
        InitializeMaterialTables();
        rendertest::FreshEffectCache();
        // An async heap that exists already is used as it is. The flag remembers which case it
        // was, so that TearDown shuts the heap down only when this fixture created it.
        mbOwnAsyncHeap = !AsyncHeap::Exists();
        if (mbOwnAsyncHeap) {
            ASSERT_TRUE(AsyncHeap::Create());
        }
        // The scheduler is a member and so was started before SetUp ran. Its result is checked
        // here because gtest's ASSERT macros cannot be used in a constructor.
        ASSERT_TRUE(mScheduler.ok);
        ASSERT_TRUE(JobCallbackQueues::Initialize());
        TextureStreamQueue::Clear();
        DeclareParameterBuffers();
        K7RenderStateBlock::InitializeFieldTable();
        K7SamplerStateBlock::InitializeFieldTable();
        RenderConfig::Initialize();
        RenderConfig::SetQualityLevel(1);
        AnimationMixers::Install();
        democharacterchores::InstallChorePlayback();
        // Fills mDemo besides returning the archive's location; TearDown has to clear both
        // references.
        mArchive = rendertest::MountDemoArchive(QV_DEMO_DATA, &mDemo);
        ASSERT_TRUE(mArchive) << QV_DEMO_DATA << "/demo.qvarch2";
        // The module registry comes first, then the routines that are installed into it. MakeHero
        // relies on them being there: SetupAll gives an agent its mesh object and its skeleton
        // instance through them.
        AgentModules::Initialize();
        RenderObject_Mesh::Install();
        SkeletonInstance::Install();
        ParticleIKSkeleton::Install();
    }
    // Runs from the users to what they use: playback, frame, agent, scene, archive, loaded
    // objects, handle table, locations, and the render services last. gtest calls it even when an
    // assertion stopped SetUp, so it must cope with members that were not filled in.
    void TearDown() override {
        democharacterchores::RemoveChorePlayback();
        // The frame was built on mHeap and mPool, so it ends before the pool's frame is closed
        // below.
        mFrame.reset();
        // Stays null in the tests that do not call MakeHero.
        if (mAgent) {
            if (Node* node = mAgent->GetNode()) node->ClearObjData();
            delete mAgent.get();
            mAgent = nullptr;
        }
        // The routines are process-wide, so they are taken out again; otherwise an agent set up by
        // a later fixture would still run them.
        AgentModules::SetSetupRoutine("RenderObject_Mesh", nullptr);
        AgentModules::SetSetupRoutine("SkeletonInstance", nullptr);
        AgentModules::SetMeshServices(AgentModules::MeshServices());
        AgentModules::Shutdown();
        mScene.reset();
        gRenderStamp.fetch_add(1, std::memory_order_relaxed);
        // The fixture's own references to the locations are dropped before the objects are
        // unloaded and the root is shut down.
        mArchive.Clear();
        mDemo.Clear();
        PropertySet::FlushPendingCallbacks();
        testsupport::UnloadEverything();
        mTable.reset();
        ResourceShutdownLocations();
        // Comes after the unloading and before the base class's TearDown, while the device set-up
        // is still in place.
        K7GFXBufferPool::CloseFrame(&mPool, 0);
        TextureStreamQueue::Clear();
        JobCallbackQueues::Shutdown();
        RenderConfig::Shutdown();
        RenderTargets::Shutdown();
        K7EffectCache::Destroy();
        if (mbOwnAsyncHeap) AsyncHeap::Shutdown();
        BackendTest::TearDown();
    }

    // The agent "Hero" of the scene, its set inheriting the class set, set
    // up through the agent modules as a scene's opening sets up its agents.
    Agent* MakeHero() {
        mScene->mbActive = true;  // as an open scene is: its controllers' clocks run
        // Writes the new agent into mAgent, which TearDown later deletes; the raw pointer MakeHero
        // returns is not the caller's to free.
        Agent::CreateAgentAndNode(mAgent, String("Hero"), mScene.get(), false);
        if (!mAgent) return nullptr;
        auto* props = new PropertySet();
        // The agent's own set gets no keys at all. The names hero.d3dmesh and hero.skl reach the
        // modules only through this parent, so if inheritance failed the tests would find no mesh
        // object or no skeleton.
        props->AddParent(Handle<PropertySet>(ResourceAddress(Symbol(kClassFile)), GetMetaClassDescription<PropertySet>()));
        mAgent->mhAgentProps = materialtest::Named("Hero.prop", props);
        Ptr<Agent> agent = mAgent;
        // Has to follow the assignment of mhAgentProps, since the modules to set up are chosen
        // from the agent's properties.
        AgentModules::SetupAll(agent);
        return mAgent.get();
    }

    // One processor skinning launch of the mesh's level with the skeleton's
    // matrices (identity ones when `rest`), checked against the scalar
    // reference; the skinned positions, empty when a check failed.
    std::vector<uint8_t> SkinOnTheProcessor(RenderObject_Mesh* object, SkeletonInstance* skeleton, bool rest) {
        D3DMesh* mesh = object->mMeshInstanceList[0]->mhD3DMesh.GetObject();
        const Matrix4* matrices = skeleton->GetSkinMatrices();
        // EXPECT followed by an early return, because the ASSERT macros work only in functions
        // that return void. The callers treat an empty result as a failure.
        EXPECT_NE(mesh, nullptr);
        EXPECT_NE(matrices, nullptr);
        if (!mesh || !matrices) return {};
        K7MeshData& d = mesh->mMeshData;
        // Sized by the skeleton's nodes and not by the mesh's bones, because the map below holds
        // node indices that point into this array.
        std::vector<Matrix4> identities(size_t(skeleton->mNodes.GetSize()));
        for (Matrix4& m : identities)
            m.SetIdentity();
        std::vector<int32_t> map;
        // Entry i is the skeleton node that drives mesh bone i. The two are matched by name, so
        // the mesh's order (body, head, ankle_L, ankle_R) need not be the skeleton's. A bone the
        // skeleton lacks gives a negative index.
        for (const K7MeshBoneEntry& bone : d.mBones)
            map.push_back(skeleton->FindNodeIndex(bone.mBoneName));
        // The rest and the posed launch differ in the matrices alone; node count and bone map are
        // the same, so a difference in the result comes from the pose.
        const K7MeshCPUSkinningJob::Pose pose{rest ? identities.data() : matrices, uint32_t(identities.size()),
                                              map.data(), uint32_t(map.size())};
        K7MeshCPUSkinningOutput output;
        Ptr<K7GFXVertexState> states[K7MeshCPUSkinningOutput::kSlotCount];
        // Positions from -0.5 to 2 fit the unsigned 16-bit output.
        const Vector3 scale{0.25f, 0.25f, 0.25f}, offset{0.5f, 0.5f, 0.5f};
        // The vertices of level 0 only. The launch is given this count for what it writes and the
        // whole mesh's count beside the source data.
        const uint32_t count = d.mLODs[0].mVertexCount;
        {
            // The frame lives in a block of its own so that it is destroyed before mSkinHeap is
            // reset; a reset before that would pull the memory from under it.
            RenderFrame frame(&mSkinHeap, &mPool, ++mFrameNumber, 0);
            // Must precede the launch, which writes through the first of the states made here.
            CreateCPUSkinningOutputStates(&output, &frame, states, d);
            EXPECT_TRUE(K7MeshCPUSkinningJob::Launch(&frame, &output, 0, 0, count, scale, offset, states[0].get(),
                                                     pose, d.mpCPUSkinningData.get(), d.mVertexCount));
            RenderFrameStats stats;
            // The read-back below depends on this: the buffer holds the skinned positions only
            // once the frame with the launch in it has been processed.
            EXPECT_EQ(frame.Process(nullptr, nullptr, &stats, RenderFrame::eMode_Attempt, mFrameNumber, 2, 0), 0);
        }
        mSkinHeap.Reset();  // the job goes with the frame's heap
        // Static storage of 4096 floats, 16 KB, keeps the array off the stack. The calls share it,
        // so this function must not run on two threads at once.
        alignas(16) static float palette[256 * 16];
        // Built from the same pose and with the job's own rule for unmapped bones. Reference and
        // job therefore start from equal matrices, and a mismatch points at the skinning itself.
        K7MeshCPUSkinningJob::BuildPalette(palette, pose, K7MeshCPUSkinningJob::UnmappedBonesUseRoot());
        const K7MeshCPUSkinningData& data = *d.mpCPUSkinningData;
        // Looks up the kernel for this combination of formats and normal count. A negative row
        // means there is none, and then the reference would have nothing to follow.
        const int row = K7MeshSkinningKernels::FindRow(3, 26, 38, data.mNormalCount, 26, 25);
        EXPECT_GE(row, 0);
        if (row < 0) return {};
        // Eight bytes a vertex for positions and eight for each of its normals: 100 vertices with
        // one normal take 800 bytes in each array. The reference fills both, but only the
        // positions are compared.
        std::vector<uint8_t> positions(count * 8), vectors(count * 8 * data.mNormalCount);
        const float s[3] = {scale.x, scale.y, scale.z}, o[3] = {offset.x, offset.y, offset.z};
        // The weights lie in the same block as the vertex data, mWeightOffset further on. Scale
        // and offset must be those of the launch, or the bytes could not agree.
        meshskinningtest::ReferenceSkin(K7MeshSkinningKernels::Row(row), positions.data(), vectors.data(),
                                        data.mData.GetData(), data.mData.GetData() + data.mWeightOffset, count, s,
                                        o, palette);
        // The floats only carry raw bytes. The buffer may be larger than the positions, so its
        // size is checked as a lower bound and the comparison stops at the positions' end: 800
        // bytes need at least 200 floats.
        const std::vector<float> written = renderframetest::ReadBack(output.mPositionBuffers[0].get());
        EXPECT_GE(written.size() * 4, positions.size());
        if (written.size() * 4 < positions.size()) return {};
        EXPECT_EQ(0, std::memcmp(written.data(), positions.data(), positions.size())) << "as the reference skins";
        // Hands back what the job wrote, not the reference, cut to the positions' size. Two calls
        // for the same mesh therefore give arrays of equal length that can be compared directly.
        return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(written.data()),
                                    reinterpret_cast<const uint8_t*>(written.data()) + positions.size());
    }

    jobtest::ScopedScheduler mScheduler{2, 2};
    bool mbOwnAsyncHeap = false;
    restest::TempFolder mFolder;
    Ptr<ResourceConcreteLocation> mDemo, mArchive;
    std::unique_ptr<propset_test::HandleTableScope> mTable;
    // Created with the fixture, before SetUp runs, and held by pointer so that TearDown can end it
    // after the agent and before the resources.
    std::unique_ptr<Scene> mScene = std::make_unique<Scene>();
    Ptr<Agent> mAgent;
    // Two heaps, because the skinning resets its own after each launch while mFrame still stands
    // on mHeap.
    LinearHeap mHeap{0x80000}, mSkinHeap{0x80000};
    K7GFXBufferPoolContext mPool;
    // Declared after the heap and the pool it is built on: members are constructed in this order
    // and destroyed in reverse.
    std::optional<RenderFrame> mFrame{std::in_place, &mHeap, &mPool, 40, 0};
    // Starts at mFrame's own number and is raised before use, so the first skinning frame is 41
    // and the next 42.
    uint32_t mFrameNumber = 40;
};

}  // namespace democharacter_test

using namespace democharacter_test;

TEST_F(DemoCharacter, TheClassSetAndItsModuleFilesAreWhatTheEngineWrites) {
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    // The mesh object's module file as its writer leaves it, in a folder.
    Ptr<ResourceConcreteLocation> modules =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Modules>/"), mFolder.Folder(), false);
    // The folder is mounted as a location so that the files put into it can be found by name when
    // a later set refers to them as parents.
    ASSERT_TRUE(modules);
    RenderObject_Mesh::WriteDefaultFile(modules.get());
    PropertySet renderable;
    {
        const std::string bytes = demodata::ReadText(std::string(mFolder.Folder().c_str()) + "/module_renderable.prop");
        ASSERT_FALSE(bytes.empty());
        // The stream is created from a mutable pointer, hence the cast, but it is opened for
        // reading only. It works on the string's bytes, so the string is declared first and
        // outlives it in this block.
        Ptr<DataStream> in = DataStreamFactory::CreateMemoryBufferStream(
            Symbol("module_renderable.prop"), const_cast<char*>(bytes.data()), bytes.size());
        MetaStream stream;
        bool compress = false;
        ASSERT_TRUE(stream.Attach(in, MetaStream::eMode_Read, &compress));
        // The same serialize operation reads or writes according to the stream's mode; opened for
        // reading, it fills the empty set from the file's bytes.
        ASSERT_EQ(Meta::PerformOperation(&renderable, setType, nullptr, MetaOperation_Serialize, &stream),
                  eMetaOp_Succeed);
    }
    // The other modules have no keys of their own.
    PropertySet empty;
    PropertySet hero;
    for (const char* parent : {"module_renderable.prop", "module_skeleton.prop"})
        hero.AddParent(Handle<PropertySet>(ResourceAddress(Symbol(parent)), setType));
    hero.SetKeyValue(Symbol("D3D Mesh"),
                     Handle<D3DMesh>(ResourceAddress(Symbol("hero.d3dmesh")), GetMetaClassDescription<D3DMesh>()));
    hero.SetKeyValue(Symbol(SkeletonInstance::kSkeletonKey),
                     Handle<Skeleton>(ResourceAddress(Symbol("hero.skl")), GetMetaClassDescription<Skeleton>()));
    // The modules stand before the class set, since two of them are its parents. Their names step
    // out into the characters folder, where their sources are; the class set's source lies in the
    // demo data folder itself.
    const struct {
        std::string mFile;
        PropertySet* mpSet;
    } sources[] = {{"../characters/module_chorecorder.prop", &empty},
                   {"../characters/module_enlighten.prop", &empty},
                   {"../characters/module_skeleton.prop", &empty},
                   {"../characters/module_renderable.prop", &renderable},
                   {kClassFile, &hero}};
    for (const auto& source : sources) {
        SCOPED_TRACE(source.mFile);
        const std::string json = demodata::JsonOf(source.mpSet, setType);
        ASSERT_FALSE(json.empty());
        // The text is expected under the set's name with .json added, for example
        // class_hero.prop.json.
        demodata::ExpectDemoFile(source.mFile + ".json", json);
        // Converted beside the files converted before it: a set's parents
        // must be found for the text made back from its binary to name them.
        const std::string binary =
            std::string(mFolder.Folder().c_str()) + "/" + std::filesystem::path(source.mFile).filename().string();
        // The binary's path keeps just the file name, so ../characters/module_skeleton.prop lands
        // flat in the mounted folder. For module_renderable.prop that is the very path
        // WriteDefaultFile used above.
        demodata::ExpectConvertsBothWays(source.mFile, json, binary,
                                         scenetest::FileOfObject(source.mpSet, setType, false));
    }
}

TEST_F(DemoCharacter, TheHerosMeshTextureAndMaterialLoadFromTheArchive) {
    // EXPECT and not ASSERT, so that one run lists every missing file.
    for (const char* file : {"hero.d3dmesh", "hero_skin.d3dtx", "hero_skin.prop", "hero.skl", "hero_idle.anm",
                             "hero_talk.anm", "hero_idle.chore", "hero_talk.chore", kClassFile})
        EXPECT_TRUE(mArchive->HasResource(Symbol(file))) << file;
    for (const char* file : kModuleFiles)
        EXPECT_TRUE(mArchive->HasResource(Symbol(file))) << file;
    const Handle<D3DMesh> meshHandle(ResourceAddress(Symbol("hero.d3dmesh")), GetMetaClassDescription<D3DMesh>());
    D3DMesh* mesh = meshHandle.GetObject();
    ASSERT_NE(mesh, nullptr);
    const K7MeshData& d = mesh->mMeshData;
    // All three bits of 0x31 (0x01, 0x10 and 0x20) must be set and others are ignored: 0x33 would
    // pass, 0x30 would not.
    EXPECT_EQ(d.mFlags.mFlags & 0x31u, 0x31u) << "skinned, with processor and compute skinning data";
    ASSERT_NE(d.mpCPUSkinningData, nullptr);
    EXPECT_EQ(d.mpCPUSkinningData->mVertexSize, 20u) << "position, bones and a normal";
    // Must stop the test on failure, because the loop below indexes four bones. Their order is
    // part of what is checked.
    ASSERT_EQ(d.mBones.GetSize(), 4);
    const char* const bones[] = {"body", "head", "ankle_L", "ankle_R"};
    for (int32_t b = 0; b < 4; ++b) {
        EXPECT_EQ(d.mBones[b].mBoneName, Symbol(bones[b]));
        EXPECT_GT(d.mBones[b].mNumVerts, 0) << bones[b] << " carries vertices";
    }
    ASSERT_EQ(d.mLODs.GetSize(), 1);
    EXPECT_EQ(d.mLODs[0].mBones.GetSize(), 4);
    EXPECT_EQ(d.mLODs[0].mNumPrimitives, 48u) << "four boxes of twelve triangles: coat, head and two boots";
    ASSERT_EQ(d.mMaterials.GetSize(), 1);
    EXPECT_EQ(d.mMaterials[0].mhMaterial.GetObjectName(), Symbol("hero_skin.prop"));

    // The material set names the texture, which holds the PNG's texels.
    const Handle<PropertySet> material(ResourceAddress(Symbol("hero_skin.prop")), GetMetaClassDescription<PropertySet>());
    ASSERT_NE(material.GetObject(), nullptr);
    const auto* named = material.GetObject()->GetKeyValue<Handle<K7Texture>>(Symbol("Material - Diffuse Texture"));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->GetObjectName(), Symbol("hero_skin.d3dtx"));

    const Handle<K7Texture> textureHandle(Symbol("hero_skin.d3dtx"));
    K7Texture* texture = textureHandle.GetObject();
    ASSERT_NE(texture, nullptr);
    // Comes before Process, with the frame's number 40 in that call: a texture is streamed in
    // because a frame uses it, and the assertion after it confirms that all levels arrived.
    texture->MarkUsedInFrame(&*mFrame);
    mFrame->Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 40, 1, 0);
    ASSERT_TRUE(texture->IsFullyStreamed());
    int width = 0, height = 0, channels = 0;
    // The final 4 makes stb_image return four channels whatever the file holds, so the buffer is
    // width times height times 4 bytes, 1024 for 16 x 16.
    stbi_uc* png = stbi_load(CharacterFile("hero_skin.png").c_str(), &width, &height, &channels, 4);
    ASSERT_NE(png, nullptr);
    // Copied so that stb's buffer can be freed at once; an assertion that returns early later on
    // then leaks nothing.
    const std::vector<uint8_t> expected(png, png + size_t(width) * size_t(height) * 4);
    stbi_image_free(png);
    EXPECT_EQ(texture->mWidth, uint32_t(width));
    EXPECT_EQ(texture->mHeight, uint32_t(height));
    // The sides halve from 16 through 8, 4 and 2 to 1, which makes five levels, with the single
    // texel at index 4.
    EXPECT_EQ(texture->mNumMipLevels, 5u) << "the full chain of 16 x 16";
    const std::vector<rendertest::Rgba8> texels = ReadRgba8(texture, 0);
    ASSERT_EQ(texels.size() * 4, expected.size());
    EXPECT_EQ(0, std::memcmp(texels.data(), expected.data(), expected.size()));
    // The last mip is the mean of every texel.
    const std::vector<rendertest::Rgba8> last = ReadRgba8(texture, 4);
    ASSERT_EQ(last.size(), 1u);
    uint32_t red = 0;
    // Steps over four bytes at a time and so adds up the red channel only.
    for (size_t i = 0; i < expected.size(); i += 4)
        red += expected[i];
    // 256 is the number of texels of a 16 x 16 image. The tolerance of 2 leaves room for rounding
    // along the chain of levels.
    EXPECT_NEAR(int(reinterpret_cast<const uint8_t*>(last.data())[0]), int(red / 256), 2);
}

TEST_F(DemoCharacter, TheChoresMoveTheHerosBonesAndTheMeshSkinsOnTheProcessor) {
    Agent* hero = MakeHero();
    ASSERT_NE(hero, nullptr);
    RenderObject_Mesh* object = RenderObject_Mesh::FindForAgent(hero);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->mMeshInstanceList.size(), 1u);
    EXPECT_EQ(object->mMeshInstanceList[0]->mhD3DMesh.GetObjectName(), Symbol("hero.d3dmesh"));
    ASSERT_EQ(object->mMaterialInstances.size(), 1u);
    EXPECT_EQ(object->mMaterialInstances[0].mhMaterial.GetObjectName(), Symbol("hero_skin.prop"));
    EXPECT_NE(object->mMaterialInstances[0].mpMaterialData, nullptr);
    SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(hero);
    ASSERT_NE(skeleton, nullptr);

    const struct {
        const char* mChore;
        float mLength;
        float mFirst, mSecond;  // two times whose poses differ
    } chores[] = {{"hero_idle.chore", 4.0f, 0.5f, 2.0f}, {"hero_talk.chore", 2.0f, 0.25f, 1.25f}};
    // The dot product of two unit quaternions is the cosine of half the angle between them, and
    // the absolute value makes q and -q count as the same turn. One degree gives 0.99996 and is
    // not seen as turned; two degrees give 0.99985 and are.
    const auto turned = [](const Quaternion& a, const Quaternion& b) { return std::fabs(Dot(a, b)) < 0.9999f; };
    for (const auto& c : chores) {
        SCOPED_TRACE(c.mChore);
        // The chores play one after the other on the same hero, which works because PlayAndSample
        // stops its controller before it returns.
        const democharacterchores::Played p =
            democharacterchores::PlayAndSample(mScene.get(), hero, c.mChore, c.mFirst, c.mSecond);
        ASSERT_TRUE(p.mbLoaded);
        EXPECT_FLOAT_EQ(p.mLength, c.mLength);
        EXPECT_TRUE(p.mbBound) << "the chore plays on Hero";
        // Guards the indexing below; a chore that could not be played would leave the lists empty.
        ASSERT_EQ(p.mTimes.size(), 2u);
        EXPECT_NEAR(p.mTimes[0], c.mFirst, 1e-4f);
        EXPECT_NEAR(p.mTimes[1], c.mSecond, 1e-4f);
        EXPECT_TRUE(turned(p.mBody[0].mRot, p.mBody[1].mRot) || turned(p.mHead[0].mRot, p.mHead[1].mRot))
            << "the pose changes between " << c.mFirst << " and " << c.mSecond << " s";
        EXPECT_TRUE(turned(p.mHead[0].mRot, Quaternion()) || turned(p.mHead[1].mRot, Quaternion()))
            << "the head turns from its rest";
        EXPECT_TRUE(scenetest::Near(p.mHead[1].mTrans, Vector3(0, 1, 0))) << "the head stays on the neck";
    }

    // The talk chore's pose skins the mesh: its vertices leave their places.
    std::vector<uint8_t> posed;
    // The skinning runs inside the callback because the controller is stopped right after it. The
    // time is given twice for the overload with two samples; the second finds the clock already
    // there and does not advance it.
    democharacterchores::PlayAndSample(mScene.get(), hero, "hero_talk.chore", 0.25f, 0.25f, [&] {
        posed = SkinOnTheProcessor(object, skeleton, false);
    });
    // Uses identity matrices, so it does not matter what pose the stopped chore left in the
    // skeleton.
    const std::vector<uint8_t> rest = SkinOnTheProcessor(object, skeleton, true);
    // Without this an empty result from a failed launch would differ from the rest positions and
    // pass the last check.
    ASSERT_FALSE(posed.empty());
    ASSERT_EQ(posed.size(), rest.size());
    EXPECT_NE(posed, rest);
}

TEST_F(DemoCharacter, TheToolsRefuseBadSourcesWithAMessage) {
    const std::string folder = mFolder.Folder().c_str();
    // Returns the path in single quotes, ready for the command line. The temporary stream closes
    // at the end of its statement, so the text is on disk before the tool starts.
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder + "/" + name, std::ios::binary) << text;
        return "'" + folder + "/" + name + "'";
    };
    const std::string skeleton =
        R"({"file": "s.skl", "bones": [{"name": "root"}, {"name": "arm", "parent": "root"}]})";
    // Ends inside the open track list on purpose. The cases append one faulty track and the
    // closing brackets, so the rest of the description is sound and the message must come from
    // that fault.
    const std::string animation = R"({"file": "a.anm", "length": 1, "skeleton": "s.skl", "tracks": [)";
    const struct {
        const char* mName;
        std::string mSource;
        const char* mMessage;
    } anims[] = {
        {"not JSON", "{", "is not JSON"},
        {"unknown member", R"({"skeletons": [], "sounds": []})", "unknown member \"sounds\""},
        {"nothing described", R"({"skeletons": []})", "names no file"},
        {"parent after the bone",
         R"({"skeletons": [{"file": "s.skl", "bones": [{"name": "root"}, {"name": "a", "parent": "b"}]}]})",
         "is not a bone before it"},
        {"two names", R"({"skeletons": [{"file": "s.skl", "bones": [{"name": "r"}, {"name": "r", "parent": "r"}]}]})",
         "named twice"},
        {"wrong extension", R"({"skeletons": [{"file": "s.anm", "bones": [{"name": "r"}]}]})", "ending in .skl"},
        {"unknown bone",
         "{\"skeletons\": [" + skeleton + "], \"animations\": [" + animation +
             R"({"bone": "leg", "keys": [{"time": 0}]}]}]})",
         "\"leg\" is no bone of s.skl"},
        {"falling times",
         "{\"skeletons\": [" + skeleton + "], \"animations\": [" + animation +
             R"({"bone": "arm", "keys": [{"time": 0.5}, {"time": 0.25}]}]}]})",
         "does not rise"},
        {"time past the length",
         "{\"skeletons\": [" + skeleton + "], \"animations\": [" + animation +
             R"({"bone": "arm", "keys": [{"time": 2}]}]}]})",
         "does not rise"},
        {"axis without length",
         "{\"skeletons\": [" + skeleton + "], \"animations\": [" + animation +
             R"({"bone": "arm", "keys": [{"time": 0, "axis": [0, 0, 0], "degrees": 5}]}]}]})",
         "the axis has no length"},
        {"unknown animation", R"({"chores": [{"file": "c.chore", "agent": "Hero", "animation": "x.anm"}]})",
         "is not described here"},
        {"a mover of two numbers",
         "{\"skeletons\": [" + skeleton + "], \"animations\": [" + animation +
             R"({"bone": "arm", "keys": [{"time": 0}]}], "mover": [0, 1]}]})",
         "a.anm mover: is not three numbers"},
        {"a look without a target",
         R"({"looks": [{"file": "l.chore", "agent": "Hero", "host": "head", "length": 5}]})",
         "needs \"target\""},
        {"a look's limit past a right angle",
         R"({"looks": [{"file": "l.chore", "agent": "Hero", "host": "head", "target": "Guide", "length": 5,
                        "limit": 120}]})",
         "the limit is not above 0 and at most 90 degrees"},
        {"a look named as a chore already",
         R"({"skeletons": [{"file": "s.skl", "bones": [{"name": "r"}]}],
             "animations": [{"file": "a.anm", "length": 1, "skeleton": "s.skl", "tracks": [
                 {"bone": "r", "keys": [{"time": 0}]}]}],
             "chores": [{"file": "l.chore", "agent": "Hero", "animation": "a.anm"}],
             "looks": [{"file": "l.chore", "agent": "Hero", "host": "head", "target": "Guide", "length": 5}]})",
         "described twice"},
    };
    // Every case overwrites bad.json. The status must be exactly 1 and the expected words need
    // only occur somewhere in the error text, so the wording around them may change.
    for (const auto& c : anims) {
        SCOPED_TRACE(c.mName);
        const ToolRun run = RunTool(QV_QVANIM_BUILD, write("bad.json", c.mSource) + " '" + folder + "/out'",
                                    folder + "/errors.txt");
        EXPECT_EQ(run.mStatus, 1);
        EXPECT_NE(run.mErrors.find(c.mMessage), std::string::npos) << run.mErrors;
    }
    // An empty file counts as unreadable, not as a bad image. Forty bytes of the PNG cover its
    // signature (8) and header chunk (25) and end 7 bytes into the next chunk, so it starts like a
    // real PNG but has no pixels.
    const struct {
        const char* mName;
        std::string mSource;
        const char* mMessage;
    } images[] = {
        {"empty file", "", "cannot read"},
        {"not an image", "this is no picture", "not an image"},
        {"truncated PNG", demodata::ReadText(CharacterFile("hero_skin.png")).substr(0, 40), "not an image"},
    };
    for (const auto& c : images) {
        SCOPED_TRACE(c.mName);
        const ToolRun run = RunTool(QV_D3DTX_BUILD, write("bad.png", c.mSource) + " '" + folder + "/bad.d3dtx'",
                                    folder + "/errors.txt");
        EXPECT_EQ(run.mStatus, 1);
        EXPECT_NE(run.mErrors.find(c.mMessage), std::string::npos) << run.mErrors;
        // The cases share this output name, so a file written by one of them would show here.
        EXPECT_FALSE(std::ifstream(folder + "/bad.d3dtx").good()) << "nothing written";
    }
}

// A smooth rotation track and a knot transform track that qvanim-build makes
// play on the demo's hero: its bones' local transforms at three frames are
// the values the segment rules give, worked out here by hand. The body's
// smooth keys take their missing neighbours from themselves, the others
// from the keys beside them; the head's knots interpolate rotation and
// position linearly. The mouth's positions (a bone a quarter unit long,
// whose track the skeleton takes at its length) land as keyed too.
TEST_F(DemoCharacter, AKeyedRotationAndAKnotTransformPlayOnTheHeroAsTheirSegmentsGive) {
    const std::string folder = mFolder.Folder().c_str();
    const std::string description = R"({
      "skeletons": [{"file": "turns.skl", "bones": [
        {"name": "root"}, {"name": "body", "parent": "root"}, {"name": "head", "parent": "body", "position": [0, 1, 0]},
        {"name": "mouth", "parent": "head", "position": [0, 0.15, -0.2]}]}],
      "animations": [{"file": "hero_turns.anm", "length": 2.0, "skeleton": "turns.skl", "tracks": [
        {"bone": "body", "interpolation": "smooth", "keys": [
          {"time": 0.0, "axis": [0, 0, 1], "degrees": 0},
          {"time": 1.0, "axis": [0, 0, 1], "degrees": 40},
          {"time": 2.0, "axis": [0, 0, 1], "degrees": -20}]},
        {"bone": "head", "interpolation": "linear", "keys": [
          {"time": 0.0, "axis": [1, 0, 0], "degrees": 0, "position": [0, 1, 0]},
          {"time": 2.0, "axis": [1, 0, 0], "degrees": 90, "position": [0, 3, 0]}]},
        {"bone": "mouth", "keys": [
          {"time": 0.0, "position": [0, 0.15, -0.2]},
          {"time": 2.0, "position": [0, 0.35, -0.2]}]}]}],
      "chores": [{"file": "hero_turns.chore", "agent": "Hero", "animation": "hero_turns.anm"}]})";
    std::ofstream(folder + "/turns.json", std::ios::binary) << description;
    // The second argument is the folder the results go to; it is mounted below like any other
    // resource folder.
    const ToolRun run = RunTool(QV_QVANIM_BUILD, "'" + folder + "/turns.json' '" + folder + "/built'",
                                folder + "/errors.txt");
    ASSERT_EQ(run.mStatus, 0) << run.mErrors;
    Ptr<ResourceConcreteLocation> built = ResourceConcreteLocation_Directory::CreateForPath(
        Symbol("<Turns>/"), String((folder + "/built").c_str()), false);
    ASSERT_TRUE(built);
    // Has to come before the chore is played, which looks up hero_turns.chore by name alone
    // through the root.
    ResourceGetRootLocation()->AddChild(Symbol("turns"), 0, built.get());

    Agent* hero = MakeHero();
    ASSERT_NE(hero, nullptr);
    // The times must rise, because the sampling only moves the clock forward. They fall in both
    // segments of the body's track.
    const democharacterchores::Played p =
        democharacterchores::PlayAndSample(mScene.get(), hero, "hero_turns.chore", {0.5f, 1.25f, 1.75f});
    ASSERT_TRUE(p.mbLoaded);
    EXPECT_TRUE(p.mbBound);
    ASSERT_EQ(p.mTimes.size(), 3u);

    const auto turn = [](const Vector3& axis, float degrees) {
        // A quaternion holds half the angle, so degrees times pi over 360: 40 degrees become 20,
        // or 0.349 radians. The axis must have unit length.
        const float half = degrees * 3.14159265f / 360.0f;
        return Quaternion(axis.x * std::sin(half), axis.y * std::sin(half), axis.z * std::sin(half),
                          std::cos(half));
    };
    const Vector3 z(0, 0, 1), x(1, 0, 0);
    // The smooth body: segment 0 with the neighbours (key 0, key 2), segment
    // 1 with (key 0, key 2 again), the spline at u, normalised.
    const auto smooth = [&](float a, float b, float c, float d, float u) {
        // The two middle keys are the segment's ends and the outer ones its neighbours. At 1.25 s
        // the segment runs from 40 to -20 degrees with u = 0.25, the key before is 0, and -20 is
        // repeated for the missing one after.
        const Quaternion keys[4] = {turn(z, a), turn(z, b), turn(z, c), turn(z, d)};
        Quaternion out;
        InterpolateQuaternionSpline(keys, out, u);
        // The spline does not return a unit quaternion, and the dot products below measure an
        // angle only between unit ones.
        out.Normalize();
        return out;
    };
    // The linear tracks span 2 s. At 1.25 s the share is 0.625: the head has turned 0.625 x 90 =
    // 56.25 degrees, stands at 1 + 0.625 x 2 = 2.25, and the mouth at 0.15 + 0.625 x 0.2 = 0.275.
    const struct {
        float mTime;
        Quaternion mBody;
        Quaternion mHead;
        Vector3 mHeadPosition;
        Vector3 mMouthPosition;
    } kFrames[] = {
        {0.5f, smooth(0, 0, 40, -20, 0.5f), turn(x, 22.5f), Vector3(0, 1.5f, 0), Vector3(0, 0.2f, -0.2f)},
        {1.25f, smooth(0, 40, -20, -20, 0.25f), turn(x, 56.25f), Vector3(0, 2.25f, 0), Vector3(0, 0.275f, -0.2f)},
        {1.75f, smooth(0, 40, -20, -20, 0.75f), turn(x, 78.75f), Vector3(0, 2.75f, 0), Vector3(0, 0.325f, -0.2f)},
    };
    // The mouth list is filled only when the skeleton has that bone, so its size is checked before
    // it is indexed.
    ASSERT_EQ(p.mMouth.size(), 3u) << "the hero's skeleton has a mouth";
    for (size_t i = 0; i < 3; ++i) {
        const auto& f = kFrames[i];
        SCOPED_TRACE(f.mTime);
        EXPECT_NEAR(p.mTimes[i], f.mTime, 1e-4f);
        // A deviation of 1e-5 from 1 allows about half a degree between the two turns.
        EXPECT_NEAR(std::fabs(Dot(p.mBody[i].mRot, f.mBody)), 1.0f, 1e-5f);
        // The body's track has no positions, so the bone must stay where the skeleton puts it.
        EXPECT_TRUE(scenetest::Near(p.mBody[i].mTrans, Vector3(0, 0, 0)));
        EXPECT_NEAR(std::fabs(Dot(p.mHead[i].mRot, f.mHead)), 1.0f, 1e-5f);
        EXPECT_TRUE(scenetest::Near(p.mHead[i].mTrans, f.mHeadPosition));
        // The mouth is a bone a quarter unit long: its keyed places land as
        // keyed, not at a quarter of them.
        EXPECT_TRUE(scenetest::Near(p.mMouth[i].mTrans, f.mMouthPosition))
            << p.mMouth[i].mTrans.x << " " << p.mMouth[i].mTrans.y << " " << p.mMouth[i].mTrans.z;
    }
    // The smooth segment is no slerp: the middle of segment 1 is not the
    // halfway turn between its keys.
    EXPECT_LT(std::fabs(Dot(smooth(0, 40, -20, -20, 0.5f), turn(z, 10))), 0.99999f);
    // Drops the test's reference while the root the folder was added to still exists.
    built.Clear();
}
