// Meshes end to end: d3dmesh-build turns an OBJ cube of two materials into a
// mesh, k7material-build writes its materials beside it, qvarch-pack packs
// the folder, the archive is mounted, and the mesh loads by name through
// Handle<D3DMesh>: its materials load by name too, and its buffers are made
// by their load jobs on the null device from the bytes of the source.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "platform/gpu/nulldevice.h"
#include "render/materialtest.h"
#include "render/rendertest.h"
#include "stream/resourcetest.h"
#include "support/unloadeverything.h"

namespace meshendtoend_test {

// Each corner is written as position/coordinate/normal, counted from 1. Each material has three
// faces of four corners, so the mesh gets 6 * 4 = 24 vertices and 6 * 2 = 12 triangles, and the
// second material's indices start at 3 * 6 = 18. The test below depends on these numbers.
constexpr char kCube[] = R"(# a cube of two materials
v -1 -1 -1
v 1 -1 -1
v 1 1 -1
v -1 1 -1
v -1 -1 1
v 1 -1 1
v 1 1 1
v -1 1 1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
vn 0 0 -1
vn 0 0 1
vn 0 -1 0
vn 0 1 0
vn -1 0 0
vn 1 0 0
usemtl cube_red
f 1/1/1 4/4/1 3/3/1 2/2/1
f 5/1/2 6/2/2 7/3/2 8/4/2
f 1/1/3 2/2/3 6/3/3 5/4/3
usemtl cube_blue
f 4/1/4 8/4/4 7/3/4 3/2/4
f 1/1/5 5/2/5 8/3/5 4/4/5
f 2/1/6 3/2/6 7/3/6 6/4/6
)";

// The file names are the usemtl names of the cube with .prop added. The two exponents differ so
// that swapped materials would be noticed.
constexpr char kMaterials[] = R"({"sets": [
  {"file": "cube_red.prop", "keys": {"Material - Gloss Exponent": 2.0}},
  {"file": "cube_blue.prop", "keys": {"Material - Gloss Exponent": 4.0}}
]})";

// The cube's faces by position (1-based), in file order: every corner is a vertex of its own.
constexpr int kFaces[6][4] = {{1, 4, 3, 2}, {5, 6, 7, 8}, {1, 2, 6, 5}, {4, 8, 7, 3}, {1, 5, 8, 4}, {2, 3, 7, 6}};
// These must stay in step with the v lines of kCube, since the expected vertex bytes are computed
// from this table.
constexpr float kPositions[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                    {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};

// Returns the tool's exit code, or -1 if it did not exit normally, for example when a signal ended
// it. The command goes through the shell, which is why the callers put paths in single quotes.
// Standard output is dropped, while error output stays visible unless the caller redirects it.
int RunCommand(const std::string& command) {
    const int status = std::system((command + " > /dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Builds the text that is searched for in the device's call log: eight lowercase hexadecimal
// digits with leading zeros. That is 12 characters and a terminator, which fit in the 20 bytes.
std::string CrcText(const void* data, size_t bytes) {
    char b[20];
    std::snprintf(b, sizeof b, "crc=%08x", gpu::Crc32(data, bytes));
    return b;
}

class MeshEndToEnd : public rendertest::BackendTest {
protected:
    MeshEndToEnd() : BackendTest(rendertest::Device::Null) {}
    void SetUp() override {
        BackendTest::SetUp();
        restest::InitializeMemory();
        ::Thread::InitMainThread();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        // Made here and not as a plain member, so that the table comes after the type registration
        // and TearDown can drop it at a chosen point: after everything is unloaded and before the
        // locations shut down.
        mTable = std::make_unique<propset_test::HandleTableScope>();
        InitializeMaterialTables();
        rendertest::FreshEffectCache();
        // Remembers whether the heap was created here. TearDown shuts it down only in that case
        // and leaves alone one that already existed.
        mbOwnAsyncHeap = !AsyncHeap::Exists();
        if (mbOwnAsyncHeap) {
            ASSERT_TRUE(AsyncHeap::Create());
        }
        // The scheduler is built with the fixture, where an ASSERT cannot be used, so its result
        // is checked here.
        ASSERT_TRUE(mScheduler.ok);
    }
    void TearDown() override {
        // The archive goes before the folder location, because its stream was opened through that
        // location.
        mArchive.Clear();
        mPacksLocation.Clear();
        PropertySet::FlushPendingCallbacks();
        testsupport::UnloadEverything();
        mTable.reset();
        ResourceShutdownLocations();
        K7EffectCache::Destroy();
        if (mbOwnAsyncHeap) AsyncHeap::Shutdown();
        BackendTest::TearDown();
    }

    // A failed ASSERT leaves only this method, so a test has to call it inside
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void BuildPackAndMount() {
        mSource.Write("cube.obj", kCube);
        mSource.Write("materials.json", kMaterials);
        const std::string folder = mSource.File("data");
        ASSERT_EQ(RunCommand(std::string("'") + QV_MATERIAL_BUILD + "' '" + mSource.File("materials.json") + "' '" +
                             folder + "'"),
                  0);
        ASSERT_EQ(RunCommand(std::string("'") + QV_MESH_BUILD + "' '" + mSource.File("cube.obj") + "' '" + folder +
                             "/cube.d3dmesh'"),
                  0);
        // The archive is written to a folder of its own, apart from the built files, and it is the
        // archive that is added to the root below. A load by name is thus meant to be served from
        // the pack and not from the loose files.
        const std::string archive = mPacks.File("Meshes.qvarch2");
        ASSERT_EQ(RunCommand(std::string("'") + QV_QVARCH_PACK + "' '" + folder + "' '" + archive + "'"), 0);
        mPacksLocation = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Packs>/"), mPacks.Folder(), false);
        ASSERT_TRUE(mPacksLocation);
        Ptr<DataStream> file = mPacksLocation->OpenStream(Symbol("Meshes.qvarch2"), kResourceStreamRead, 0);
        ASSERT_TRUE(file);
        mArchive = ResourceLocation_QVArchive::Create(Symbol("<Meshes>/"), file, 0, ResourceAddress());
        ASSERT_TRUE(mArchive);
        ResourceGetRootLocation()->AddChild(Symbol("meshes"), 0, mArchive.get());
    }

    jobtest::ScopedScheduler mScheduler{2, 2};
    bool mbOwnAsyncHeap = false;
    // Members are destroyed in reverse order, so the folders outlive the locations declared after
    // them.
    restest::TempFolder mSource, mPacks;
    Ptr<ResourceConcreteLocation> mPacksLocation, mArchive;
    std::unique_ptr<propset_test::HandleTableScope> mTable;
};

TEST_F(MeshEndToEnd, APackedCubeLoadsByNameWithItsMaterialsAndItsBuffersHoldTheSource) {
    ASSERT_NO_FATAL_FAILURE(BuildPackAndMount());
    EXPECT_TRUE(mArchive->HasResource(Symbol("cube.d3dmesh")));
    // The calls logged so far are taken and dropped, so that the log read at the end covers the
    // mesh load.
    gpu::NullDevice::From(GpuDevice())->TakeCallLog();

    Handle<D3DMesh> handle(ResourceAddress(Symbol("cube.d3dmesh")), GetMetaClassDescription<D3DMesh>());
    D3DMesh* mesh = handle.GetObject();
    ASSERT_NE(mesh, nullptr);
    const K7MeshData& d = mesh->mMeshData;
    ASSERT_EQ(d.mVertexStates.size(), 1u);
    K7GFXVertexState* state = d.mVertexStates[0].get();
    // The buffers are filled by jobs that may still be running when GetObject returns. Without
    // this wait the checks of the platform buffers and of the log would race with them.
    ASSERT_EQ(state->GetJobOwner().Wait(), 0);
    EXPECT_EQ(mesh->mVersion, 55);
    EXPECT_EQ(d.mVertexCount, 24u);
    ASSERT_EQ(d.mLODs.GetSize(), 1);
    ASSERT_EQ(d.mLODs[0].mBatches[0].GetSize(), 2) << "a batch per usemtl";
    EXPECT_EQ(d.mLODs[0].mBatches[0][1].mStartIndex, 18u);
    EXPECT_EQ(d.mLODs[0].mNumPrimitives, 12u);
    ASSERT_EQ(d.mMaterials.GetSize(), 2);
    const char* names[2] = {"cube_red.prop", "cube_blue.prop"};
    const float gloss[2] = {2.0f, 4.0f};
    for (int32_t m = 0; m < 2; ++m) {
        PropertySet* set = d.mMaterials[m].mhMaterial.GetObject();
        ASSERT_NE(set, nullptr) << names[m];
        EXPECT_EQ(d.mMaterials[m].mhMaterial.GetObjectName(), Symbol(names[m]));
        float value = 0.0f;
        // The search is local, so the value has to come from this set itself and not from a
        // parent.
        EXPECT_TRUE(set->GetKeyValue(Symbol("Material - Gloss Exponent"), value, PropertySet::eSearch_Local));
        EXPECT_EQ(value, gloss[m]);
    }
    EXPECT_FALSE(mesh->GetMeshProperties().IsEmpty()) << "the load finished the mesh";

    // Four vertex buffers (positions, normals, smooth normals, coordinates)
    // and the index buffer, each made from its bytes.
    ASSERT_EQ(state->mVertexBufferCount, 4u);
    ASSERT_EQ(state->mIndexBufferCount, 1u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_NE(state->mpVertexBuffers[i]->GetPlatformBuffer(), nullptr) << i;
    EXPECT_NE(state->mpIndexBuffers[0]->GetPlatformBuffer(), nullptr);
    // Repeats the positions face by face, without sharing corners: 24 vertices of three floats,
    // 288 bytes. The checksum matches only if the order and every bit agree with what was
    // uploaded.
    std::vector<float> positions;
    for (const auto& face : kFaces)
        for (int corner : face)
            positions.insert(positions.end(), kPositions[corner - 1], kPositions[corner - 1] + 3);
    // Each face becomes two triangles that share its first corner. Face 1, for example, gives 4,
    // 5, 6, 4, 6, 7, and six faces give 36 indices.
    std::vector<uint16_t> indices;
    for (uint16_t f = 0; f < 6; ++f)
        for (uint16_t i : {0, 1, 2, 0, 2, 3})
            indices.push_back(uint16_t(4 * f + i));
    const std::string log = gpu::NullDevice::From(GpuDevice())->TakeCallLog();
    EXPECT_NE(log.find(CrcText(positions.data(), positions.size() * 4)), std::string::npos) << log;
    EXPECT_NE(log.find(CrcText(indices.data(), indices.size() * 2)), std::string::npos) << log;
    EXPECT_EQ(state->mpVertexBuffers[0]->mStride, 12u);
    // The three bits 0x01, 0x08 and 0x20 must all be set; other bits may be set too.
    EXPECT_EQ(state->mpVertexBuffers[0]->mBufferUsage & 0x29u, 0x29u);
}

TEST_F(MeshEndToEnd, TheToolListsAMeshAndRefusesTextItCannotUse) {
    mSource.Write("cube.obj", kCube);
    // The face asks for vertices 2 and 3, but the file has one vertex, so the builder has to
    // refuse it.
    mSource.Write("bad.obj", "v 0 0 0\nf 1 2 3\n");
    const std::string mesh = mSource.File("cube.d3dmesh");
    ASSERT_EQ(RunCommand(std::string("'") + QV_MESH_BUILD + "' '" + mSource.File("cube.obj") + "' '" + mesh + "'"), 0);
    EXPECT_EQ(RunCommand(std::string("'") + QV_MESH_BUILD + "' --list '" + mesh + "'"), 0);
    EXPECT_EQ(RunCommand(std::string("'") + QV_MESH_BUILD + "' '" + mSource.File("bad.obj") + "' '" +
                         mSource.File("bad.d3dmesh") + "' 2> /dev/null"),
              1);
    EXPECT_EQ(RunCommand(std::string("'") + QV_MESH_BUILD + "' --materials '" + mSource.File("none") + "' '" +
                         mSource.File("cube.obj") + "' '" + mesh + "' 2> /dev/null"),
              1)
        << "a material folder that is not there";
    EXPECT_EQ(RunCommand(std::string("'") + QV_MESH_BUILD + "' --help"), 0);
    // Called without arguments the tool returns 2, which sets wrong usage apart from the 1 it
    // returns for input it cannot use.
    EXPECT_EQ(RunCommand(std::string("'") + QV_MESH_BUILD + "' 2> /dev/null"), 2);
}

}  // namespace meshendtoend_test
