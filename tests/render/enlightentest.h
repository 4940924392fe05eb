// Indirect-lighting fixtures: EnlightenData made from the kit's builder (a
// floor and a wall per system), registered types and a handle table.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/render/lighting/enlightendata.h"
#include "gameengine/render/lighting/renderenlighten.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "platform/lighting/giblocks.h"
#include "platform/lighting/gitest.h"

namespace enlightentest {

// The size is narrowed to int32_t, so a block has to stay below 2 GiB. An empty vector passes size
// 0 and a pointer that may be null.
inline void Put(BinaryBuffer& buffer, const std::vector<uint8_t>& bytes) {
    buffer.Allocate(int32_t(bytes.size()), bytes.data());
}

using gitest::Square;

// A floor (material 0) facing up and a wall (material 1) facing it, offset along x.
inline gi::BuildSystem Room(uint64_t id, float x, const std::vector<gi::BuildMaterial>& materials) {
    // The order of the edge vectors gives the facing: fu x fv is (0, 16, 0), up, and wu x wv is
    // (0, 0, -16), from the wall at z = x-independent 2 back over the floor. Swapping a pair turns
    // that square round.
    const float fc[3] = {x - 2, 0, -2}, fu[3] = {0, 0, 4}, fv[3] = {4, 0, 0};
    const float wc[3] = {x - 2, 0, 2}, wu[3] = {0, 4, 0}, wv[3] = {4, 0, 0};
    std::vector<gi::TrianglePatch> patches = Square(fc, fu, fv, 2, 0);
    for (const auto& t : Square(wc, wu, wv, 2, 1))
        patches.push_back(t);
    return gi::MakeTriangleSystem(id, patches, materials);
}

struct SystemSpec {
    const char* mName;
    const char* mTile;  // "" none
};

// An EnlightenData of rooms, one system each, and a probe set per tile given.
inline EnlightenData* MakeData(const std::vector<SystemSpec>& specs, const std::vector<const char*>& probeTiles,
                               const std::vector<gi::BuildMaterial>& materials = {}) {
    std::vector<gi::BuildSystem> systems;
    // Rooms are 4 wide and 10 apart, so room 0 spans x -2 to 2 and room 1 spans 8 to 12, and they
    // never touch. Ids start at 100.
    for (size_t i = 0; i < specs.size(); ++i)
        systems.push_back(Room(100 + i, float(i) * 10.0f, materials));
    const auto built = gi::BuildSystems(systems);
    auto* data = new EnlightenData();
    data->mSignature.mMagicNumber = EnlightenSignature::kMagic;
    data->mSignature.mVersion = 2;
    // built[i] belongs to specs[i] because systems was filled in the order of specs; keep the two
    // loops in step.
    for (size_t i = 0; i < specs.size(); ++i) {
        EnlightenSystemData s;
        s.mName = Symbol(specs[i].mName);
        if (*specs[i].mTile) s.mEnvTileName = Symbol(specs[i].mTile);
        Put(s.mRadSystemCore, built[i].mRadSystemCore);
        Put(s.mInputWorkspace, built[i].mInputWorkspace);
        Put(s.mClusterAlbedoWorkspaceMaterial, built[i].mClusterMaterial);
        Put(s.mPrecomputedVisibility, built[i].mVisibility);
        // Called once the four blocks above are in their buffers, and before the record goes into
        // the array.
        s.BindKitBlocks();
        data->mSystemData.PushBack(s);
    }
    for (const char* tile : probeTiles) {
        gi::BuildProbeSet set;
        set.mProbes.push_back({{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}});
        EnlightenProbeData p;
        if (*tile) p.mEnvTileName = Symbol(tile);
        // The probe set is built against the whole list of systems, not just those whose tile
        // matches its own.
        Put(p.mRadProbeSetCore, gi::BuildProbeSetCore(set, systems));
        p.BindKitBlocks();
        data->mProbeData.PushBack(p);
    }
    // The caller receives a bare heap pointer; handing it to Cache ties its life to the object
    // table.
    return data;
}

class EnlightenFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        // A table that was already running belongs to someone else, so TearDown leaves it up and
        // only drops the handles.
        mbOwnTable = !HandleObjectTable::IsInitialized();
        if (mbOwnTable) {
            ASSERT_TRUE(HandleObjectTable::Initialize());
        }
    }
    void TearDown() override {
        // The handles go first, so none of them is left pointing into a table that has been
        // unloaded.
        mHandles.clear();
        if (mbOwnTable) {
            // The cached data goes with the table.
            HandleObjectTable::UnloadAll();
            HandleObjectTable::Shutdown();
        }
    }
    // The data in the object cache under the name.
    Handle<EnlightenData> Cache(const char* name, EnlightenData* data) {
        HandleBase h;
        ObjCacheMgr::AddCachedObject(h, ResourceAddress(name), data, GetMetaClassDescription<EnlightenData>());
        // The fixture keeps its own handle until TearDown, so a test may let the returned one go
        // out of scope.
        mHandles.emplace_back(h);
        return mHandles.back();
    }
    bool mbOwnTable = false;
    std::vector<Handle<EnlightenData>> mHandles;
};

}  // namespace enlightentest
