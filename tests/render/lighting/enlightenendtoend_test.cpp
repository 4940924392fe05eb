// Indirect lighting end to end: qvgi-build writes the "enl" of a room (a
// floor and a wall facing it), the stored data loads and binds, the scene's
// runtime takes it, and a few frames of one point light fill the floor's
// "EnlightenTexture" update with bounced light from the wall.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/enlightentest.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/materials/k7lightselection.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace enlightenendtoend_test {
namespace {

class EnlightenEndToEnd : public enlightentest::EnlightenFixture {};

// It answers null to every query, so the lights carry no visibility record. The object still has
// to exist, because a point light whose mpLight is null is dropped before it reaches the kit.
class NoVisibility final : public EnlightenLightVisibility {
public:
    const void* GetEnlightenLightRecord(RenderEnlightenScene*, int32_t) override { return nullptr; }
};

// Returns an empty vector both for a file that cannot be opened and for one with no bytes, so
// callers assert on empty() before they parse.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[4096];
        size_t n;
        // fread gives a short count at the end of the file and then 0, which ends the loop: 5000
        // bytes arrive as 4096, 904, 0.
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return bytes;
}

// The stored stream, read as the engine reads a resource file; null when it does not load.
EnlightenData* ReadEnl(const std::vector<uint8_t>& file) {
    // The cast is there because the factory takes a mutable pointer, while the stream is attached
    // for reading. The vector belongs to the caller and outlives the stream, which is local to
    // this function.
    Ptr<DataStream> source = DataStreamFactory::CreateMemoryBufferStream(
        Symbol("read.enl"), const_cast<uint8_t*>(file.data()), file.size());
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return nullptr;
    // The object is a raw pointer until it is returned: a failed read deletes it here, and a good
    // one goes to the caller, who passes it to Cache.
    auto* data = new EnlightenData();
    if (Meta::PerformOperation(data, GetMetaClassDescription<EnlightenData>(), nullptr, MetaOperation_Serialize,
                               &stream) != eMetaOp_Succeed) {
        delete data;
        return nullptr;
    }
    return data;
}

// The red of the system's irradiance texels after three frames of the lights.
uint64_t LitAfterFrames(RenderEnlightenScene& scene, const EnlightenLightEnvironment& env, Symbol system) {
    // A system name the scene does not know gives 0, the same as a system without light, so the
    // lit checks fail on it too.
    RenderEnlightenSystem* s = scene.FindSystem(system);
    if (!s) return 0;
    const uint32_t w = uint32_t(s->GetOutputWidth()), h = uint32_t(s->GetOutputHeight());
    uint64_t lit = 0;
    LinearHeap heap(0x80000);
    for (uint32_t number = 1; number <= 3; ++number) {
        RenderFrame frame(&heap, nullptr, number, 0);
        JobHandleBase result;
        RenderEnlighten::ScheduleJobs(&scene, &result, env, &frame, nullptr, nullptr);
        JobScheduler::Wait(result);
        // The upload count is compared with all systems of the scene, not just the one asked for,
        // while the frame gets a single job dependency however many systems there are.
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_TextureUploads), int32_t(scene.GetSystems().GetSize()));
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_JobDependencies), 1);
        // The sum starts again in each frame, so the value returned is that of the third frame
        // alone.
        lit = 0;
        // A finished job no longer names its system, so the output is recognised by its size
        // instead: a 16 by 8 system matches a job with 16 by 8 blocks and 512 bytes. The step of 4
        // picks the first byte of each texel.
        for (int32_t i = 0; i < int32_t(result.GetJobCount()); ++i)
            if (auto* job = dynamic_cast<EnlightenSolveIrradianceJob*>(result.GetJob(i)))
                if (job->mpSystem == nullptr && job->mpOutput && job->mImageSize == w * h * 4 &&
                    job->mBlocksAcross == w && job->mBlocksDown == h)
                    for (uint32_t t = 0; t < w * h * 4; t += 4)
                        lit += job->mpOutput[t];
    }
    return lit;
}

TEST_F(EnlightenEndToEnd, TheDemoTownsDataLoadsAndItsGroundGetsBouncedLight) {
    const std::vector<uint8_t> file = ReadAll(std::string(QV_DEMO_STAGE) + "/demo_town.enl");
    ASSERT_FALSE(file.empty()) << "the demo build writes demo_town.enl";
    EnlightenData* data = ReadEnl(file);
    ASSERT_NE(data, nullptr);
    const Handle<EnlightenData> h = Cache("demo_town.enl", data);
    RenderEnlightenScene scene;
    ASSERT_TRUE(scene.SetData(h));
    NoVisibility object;
    EnlightenLightEnvironment env;
    EnlightenLightInput lamp;
    lamp.mpLight = &object;
    lamp.mKind = eLightEnvType_Point;
    lamp.mIntensity = 20.0f;
    lamp.mPose.mTrans = Vector3{0.0f, 3.0f, 0.0f};
    lamp.mRadius = 40.0f;
    env.mLocalLights.push_back(lamp);
    EXPECT_GT(LitAfterFrames(scene, env, Symbol("Default")), 0u);
    EnlightenLightEnvironment dark;
    // A second scene over the same data, because a scene keeps its lighting buffers between frames
    // and the first one already holds the lamp's light.
    RenderEnlightenScene unlit;
    ASSERT_TRUE(unlit.SetData(h));
    EXPECT_EQ(LitAfterFrames(unlit, dark, Symbol("Default")), 0u) << "no light, no bounce";
}

TEST_F(EnlightenEndToEnd, TheBuiltRoomLoadsAndItsFloorGetsBouncedLight) {
    const std::string out = ::testing::TempDir() + "enlighten_room.enl";
    const std::string command = std::string(QV_QVGI_BUILD) + " --patch-area 0.5 --probe 0,1,0 " +
                                QV_ENLIGHTEN_DATA + "/room.obj " + out + " > /dev/null";
    // The command runs through the shell with its standard output dropped; a result other than 0
    // ends the test before a missing or partial file is read.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<uint8_t> file = ReadAll(out);
    // The file goes as soon as its bytes are in memory, ahead of the next assertion, so a failure
    // further down leaves nothing in the temporary directory.
    std::remove(out.c_str());
    ASSERT_FALSE(file.empty());

    EnlightenData* data = ReadEnl(file);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mSignature.mMagicNumber, EnlightenSignature::kMagic);
    EXPECT_EQ(data->mSignature.mVersion, 2u);
    ASSERT_EQ(data->mSystemData.GetSize(), 2);
    EXPECT_EQ(data->mSystemData[0].mName, Symbol("Default"));
    EXPECT_EQ(data->mSystemData[1].mEnvTileName, Symbol("east"));
    ASSERT_EQ(data->mProbeData.GetSize(), 1);
    for (const EnlightenSystemData& s : data->mSystemData) {
        EXPECT_NE(s.mpRadSystemCore, nullptr);
        EXPECT_NE(s.mpInputWorkspace, nullptr);
        EXPECT_NE(s.mpClusterAlbedoWorkspaceMaterial, nullptr);
        EXPECT_NE(s.mpPrecomputedVisibility, nullptr);
    }

    const Handle<EnlightenData> h = Cache("enlighten_room.enl", data);
    RenderEnlightenScene scene;
    ASSERT_TRUE(scene.SetData(h));
    NoVisibility object;
    EnlightenLightEnvironment env;
    // The second system belongs to the tile "east", and a system whose tile is not in the
    // environment gets no jobs.
    EnlightenEnvTile east;
    east.mName = Symbol("east");
    env.mTiles.push_back(east);
    EnlightenLightInput lamp;
    lamp.mpLight = &object;
    lamp.mKind = eLightEnvType_Point;
    lamp.mIntensity = 4.0f;
    lamp.mPose.mTrans = Vector3{0.0f, 2.0f, 1.0f};
    lamp.mRadius = 20.0f;
    env.mLocalLights.push_back(lamp);

    const uint64_t lit = LitAfterFrames(scene, env, Symbol("Default"));
    EXPECT_GT(lit, 0u) << "the floor's texels hold light bounced from the wall";
    const auto& probe = scene.FindProbeSet(Symbol())->GetProbeOutput();
    float dc;
    // The output is raw bytes, so the float is copied out rather than read through a cast pointer.
    // Offset 0 is the first coefficient of the first probe's first channel.
    std::memcpy(&dc, probe.data(), 4);
    EXPECT_GT(dc, 0.0f) << "the probe sees the lit room";
}

}  // namespace
}  // namespace enlightenendtoend_test
