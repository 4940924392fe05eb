// Test support for the mesh render object: a fixture with the material
// environment, a folder location holding "module_renderable.prop" as the
// module's writer leaves it, a scene, stand-in agents inheriting the module
// file, meshes made in memory (levels, batches, textures, materials) and
// filed in the handle table, and recording stand-ins for the occlusion, the
// light manager and the draw code's hooks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "render/materialinstancetest.h"
#include "render/materialtest.h"
#include "render/renderframetest.h"
#include "stream/resourcetest.h"

namespace rendermeshtest {

// The words of a parameter block a group holds (frame upload space or a CPU block).
inline const uint32_t* BlockWords(const K7EffectParameterGroup* group, uint32_t id) {
    // Returns null for a null group, for an id without an entry, and for a matching entry whose
    // kind is neither of the two handled below or whose buffer pointer is null.
    if (!group) return nullptr;
    for (uint32_t i = 0; i < group->GetCount(); ++i) {
        const K7EffectParameterGroup::Entry& e = group->GetEntry(i);
        if (e.mParameter != id) continue;
        // A slot is read as two 8-byte halves, a pointer and then a number, so this relies on
        // 64-bit pointers. The copy through memcpy avoids reading the raw bytes through a wrongly
        // typed pointer.
        const uint8_t* slot = group->SlotOf(i);
        void* first = nullptr;
        uint64_t second = 0;
        std::memcpy(&first, slot, 8);
        std::memcpy(&second, slot + 8, 8);
        // For a CPU block the first half already points at the words, and the second half is not
        // used.
        if (e.mKind == eEffectBinding_CpuBlock) return static_cast<const uint32_t*>(first);
        if (e.mKind == eEffectBinding_Buffer && first) {
            const auto* copy =
                static_cast<const uint32_t*>(static_cast<K7EffectParameterBuffer*>(first)->GetCPUCopy());
            // The offset counts 32-bit words, not bytes, because it is added to a uint32_t
            // pointer: a second half of 64 lands 256 bytes into the CPU copy. A buffer without a
            // CPU copy gives null rather than a small bogus address.
            return copy ? copy + second : nullptr;
        }
    }
    return nullptr;
}

// The group of a list that binds the id (the newest first).
inline const K7EffectParameterGroup* GroupWith(const K7EffectParameterList& list, uint32_t id) {
    // The walk starts at the list's own head and follows mpNext, so when two groups bind the same
    // id the one nearer the head hides the other. Nodes without a group are passed over.
    for (const K7EffectParameterList* n = &list; n; n = n->mpNext)
        if (n->mpGroup && n->mpGroup->FindEntry(id) >= 0) return n->mpGroup;
    return nullptr;
}

// A mesh material of one compiled data at every quality key: base and main
// blocks of the given sizes, `extra` further members of each compiled record.
inline std::string MeshMaterial(const char* file, int32_t base, int32_t main, int32_t preShader,
                                const std::string& keys = "{}", const std::string& extra = "") {
    std::string compiled;
    for (int32_t quality = 0; quality < 3; ++quality) {
        // The separator goes before every record but the first, so the three records for qualities
        // 0, 1 and 2 form a valid JSON array without a trailing comma.
        if (quality) compiled += ", ";
        // With base 16 and main 32 the record reads "parameterBufferSizes": [16, 32], base first.
        // The text in `extra` must be whole JSON members without a leading comma, since the comma
        // is added here when it is not empty.
        compiled += R"({"quality": )" + std::to_string(quality) + R"(, "variant": 1, "parameterBufferSizes": [)" +
                    std::to_string(base) + ", " + std::to_string(main) +
                    R"(], "preShaderBufferSize": )" + std::to_string(preShader) +
                    (extra.empty() ? std::string() : ", " + extra) + "}";
    }
    // File name and keys are pasted in unescaped: `keys` has to be a complete JSON object, and a
    // quote or backslash in the file name would break the text.
    return std::string(R"({"sets": [{"file": ")") + file + R"(", "keys": )" + keys +
           R"(, "material": {"domain": "Mesh", "compiled": [)" + compiled + "]}}]}";
}

// One recorded call. mGroup carries a value for "attach"; the other calls store -1 there.
struct LightCall {
    std::string mWhat;
    int32_t mGroup = -1;
};

// Keeps a log of the calls in the order they come and does nothing to the selections or parameter
// groups passed in, so a test checks what the mesh asked for, not any lighting result.
class RecordingLights : public MeshLightServices {
public:
    void Attach(Scene*, RenderObject_Mesh*, int32_t group, ObjectLightSelection*) override {
        mCalls.push_back({"attach", group});
    }
    void Detach(Scene*, RenderObject_Mesh*, ObjectLightSelection*) override { mCalls.push_back({"detach", -1}); }
    void BindParameters(ObjectLightSelection*, K7EffectParameterGroup*) override { mCalls.push_back({"bind", -1}); }
    void LeaveRig(void*, RenderObject_Mesh*) override { mCalls.push_back({"leave", -1}); }
    int32_t Count(const char* what) const {
        int32_t n = 0;
        // The comparison is between a std::string and a C string, so it goes by content; each
        // match adds true as 1.
        for (const LightCall& c : mCalls) n += c.mWhat == what;
        return n;
    }
    std::vector<LightCall> mCalls;
};

// Answers queries with entries of its own; a query's state is whether it
// may be visible.
class RecordingOcclusion : public MeshOcclusionServices {
public:
    ViewEntry* GetViewEntry(RenderObjectListEntry*, int32_t view) override {
        // Null for a negative view or one past mViews, which is every view until a test fills the
        // vector. The pointer goes into the vector's storage, so mViews must not grow while one is
        // in use.
        return view >= 0 && view < int32_t(mViews.size()) ? &mViews[view] : nullptr;
    }
    K7OcclusionQuery* QueryObjectWithBox(int32_t view, const MeshQueryDesc& desc) override {
        // The text is what tests compare with, for example "box 0 value 7 input" for view 0, query
        // value 7 and user input set.
        mCalls.push_back("box " + std::to_string(view) + " value " + std::to_string(desc.mQueryValue) +
                         (desc.mbUserInput ? " input" : ""));
        mLastDesc = desc;
        return Entry(mbObjectVisible);
    }
    K7OcclusionQuery* GetEntry(int32_t view, uint8_t index) override {
        mCalls.push_back("entry " + std::to_string(view) + " " + std::to_string(index));
        // An entry looked up by index is a new one on every call and is visible whatever the two
        // flags below say; the index shows up in the log alone.
        return Entry(true);
    }
    K7OcclusionQuery* AddObjectQuery(int32_t view, const K7OcclusionMeshData*, const Matrix4&) override {
        mCalls.push_back("occluder " + std::to_string(view));
        // Occluder and instance queries follow mbInstanceVisible while the box query follows
        // mbObjectVisible, so a test can show the object as a whole and still hide its instances.
        return Entry(mbInstanceVisible);
    }
    K7OcclusionQuery* QueryObject(int32_t view, const MeshQueryDesc&) override {
        mCalls.push_back("instance " + std::to_string(view));
        return Entry(mbInstanceVisible);
    }
    K7OcclusionQuery** AllocateInstanceEntries(int32_t, int32_t count) override {
        mArrays.push_back(std::make_unique<K7OcclusionQuery*[]>(size_t(count)));
        return mArrays.back().get();
    }
    // Takes only pointers made by Entry: a null one would turn into a huge index.
    bool IsNotHidden(K7OcclusionQuery* query) override { return mVisible[Index(query)]; }
    bool WaitForResults(K7OcclusionQuery*) override {
        ++mWaits;
        return true;
    }

    K7OcclusionQuery* Entry(bool visible) {
        mVisible.push_back(visible);
        // The pointer is a number in disguise and must never be dereferenced. The first entry
        // becomes 1 * 16 = 16, and Index turns it back with 16 / 16 - 1 = 0; counting from 1 keeps
        // every entry distinct from null.
        return reinterpret_cast<K7OcclusionQuery*>(uintptr_t(mVisible.size()) * 16);
    }
    static size_t Index(K7OcclusionQuery* q) { return reinterpret_cast<uintptr_t>(q) / 16 - 1; }

    std::vector<ViewEntry> mViews;
    std::vector<std::string> mCalls;
    std::vector<bool> mVisible;
    std::vector<std::unique_ptr<K7OcclusionQuery*[]>> mArrays;
    MeshQueryDesc mLastDesc;
    bool mbObjectVisible = true;
    bool mbInstanceVisible = true;
    int32_t mWaits = 0;
};

// A global, because the hook is a plain function that has no fixture to write to. SetUp empties it
// so that one test does not see the jobs of another.
inline std::vector<std::string> gBoundsJobs;
inline void RecordBoundsJob(RenderObject_Mesh*, RenderObjectJobList*, bool cull) {
    gBoundsJobs.push_back(cull ? "cull" : "plain");
}

// One level of one batch per material index, a texture per entry, the
// materials named.
struct MeshRecipe {
    std::string mName = "cube.d3dmesh";
    // Each number is an index into mMaterials and makes one batch in set 0 of every level. The
    // default batch names material 0 although mMaterials starts empty, so a test that needs a real
    // material must supply it.
    std::vector<int32_t> mBatchMaterials = {0};
    std::vector<Handle<PropertySet>> mMaterials = {};
    int32_t mLODCount = 1;
    bool mbVertexState = true;
    struct Texture {
        int32_t mType = 0;
        Handle<K7Texture> mhTexture;
        float mArea = 1.0f;
        // The x extent of the texture's bounding box, which runs from the origin to (mMaxX, 1, 1).
        float mMaxX = 1.0f;
    };
    std::vector<Texture> mTextures = {};
};

class MeshObjectTest : public materialtest::MaterialTest {
protected:
    void SetUp() override {
        MaterialTest::SetUp();
        mGfx.emplace();
        DeclareParameterBuffers();
        K7RenderStateBlock::InitializeFieldTable();
        K7SamplerStateBlock::InitializeFieldTable();
        RenderConfig::Initialize();
        // Low and Mid are the levels this platform allows.
        RenderConfig::SetQualityLevel(1);
        materialinstancetest::StandInServices* services = &mServices;
        SetMaterialInstanceServices(services);
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        mLocation = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<MeshTest>/"), mFolder.Folder(), false);
        ResourceGetRootLocation()->AddChild(Symbol("meshtest"), 0, mLocation.get());
        // The two empty sets are written before the module's default file, and all three before
        // the refresh, so the files are in place when mhModule is looked up.
        for (const char* parent : {"module_chorecorder.prop", "module_enlighten.prop"}) {
            PropertySet empty;
            PropertyFiles::WriteSet(mLocation.get(), String(parent), empty);
        }
        RenderObject_Mesh::WriteDefaultFile(mLocation.get());
        ResourceDirectory::RefreshAll();
        mhModule = Handle<PropertySet>(ResourceAddress(Symbol(RenderObject_Mesh::kModuleFile)),
                                       GetMetaClassDescription<PropertySet>());
        // A failure here ends SetUp and skips the test body, but TearDown still runs.
        ASSERT_NE(mhModule.GetObject(), nullptr);
        // The engine's own services go back at the end: the render engine
        // installs the light services once a process, and later suites
        // light their meshes with them.
        mpSavedLights = RenderObject_Mesh::GetLightServices();
        mpSavedOcclusion = RenderObject_Mesh::GetOcclusionServices();
        RenderObject_Mesh::SetLightServices(&mLights);
        RenderObject_Mesh::SetOcclusionServices(&mOcclusion);
        MeshDrawHooks hooks;
        hooks.mpLaunchBoundsJob = &RecordBoundsJob;
        RenderObject_Mesh::SetDrawHooks(hooks);
        gBoundsJobs.clear();
        // Remembered so that TearDown can wind the counter back and the objects made in one test
        // do not shift the ids of the next.
        mNextId = RenderObjectInterface::GetNextObjectId();
    }
    void TearDown() override {
        // Agents go first, while the scene, the module set and the recording services are still
        // there for whatever their node data touches as it is cleared.
        for (Ptr<Agent>& agent : mAgents) {
            if (Node* node = agent->GetNode()) node->ClearObjData();
            delete agent.get();
        }
        mAgents.clear();
        RenderObject_Mesh::SetLightServices(mpSavedLights);
        RenderObject_Mesh::SetOcclusionServices(mpSavedOcclusion);
        RenderObject_Mesh::SetDrawHooks(MeshDrawHooks());
        // The fixture's own handle and location are let go before the base teardown and before the
        // locations are shut down.
        mhModule.Clear();
        mLocation.Clear();
        MaterialTest::TearDown();
        ResourceShutdownLocations();
        RenderConfig::Shutdown();
        RenderTargets::Shutdown();
        // mServices is a member of the fixture, so the global pointer to it has to be cleared
        // before the fixture dies.
        SetMaterialInstanceServices(nullptr);
        mScene.reset();
        mGfx.reset();
        RenderObjectInterface::SetNextObjectId(mNextId);
    }

    // An agent whose set inherits the module file (or not), with the keys given.
    Agent* MakeAgent(const char* name, bool withModule = true) {
        Ptr<Agent> agent;
        Agent::CreateAgentAndNode(agent, String(name), mScene.get(), false);
        EXPECT_TRUE(agent);
        auto* set = new PropertySet();
        if (withModule) set->AddParent(mhModule);
        const std::string file = std::string(name) + ".prop";
        // The set is filed under the agent's name, "Hero" becoming "Hero.prop", so agents within a
        // test should have different names.
        agent->mhAgentProps = materialtest::Named(file.c_str(), set);
        mAgents.push_back(agent);
        return agent.get();
    }
    RenderObject_Mesh* Attach(Agent* agent) {
        // Keys that must be there when the object is set up have to be written between MakeAgent
        // and Attach; MakeMeshAgent leaves no room for that. The result comes from a lookup on the
        // agent, so tests check it for null.
        RenderObject_Mesh::SetupAgent(agent, mhModule);
        return RenderObject_Mesh::FindForAgent(agent);
    }
    RenderObject_Mesh* MakeMeshAgent(const char* name) { return Attach(MakeAgent(name)); }

    template <class T>
    static void Set(Agent* agent, Symbol key, const T& value) {
        agent->mhAgentProps.GetObject()->SetKeyValue(key, value);
        // Runs the queued change callbacks at once, so the object has heard of the new value when
        // Set returns.
        PropertySet::FlushPendingCallbacks();
    }

    Handle<PropertySet> Material(const char* file, int32_t base = 16, int32_t main = 16, int32_t preShader = 4,
                                 const std::string& keys = "{}", const std::string& extra = "") {
        std::unique_ptr<PropertySet> set = materialtest::LoadSet(MeshMaterial(file, base, main, preShader, keys, extra));
        // A set that fails to load gives an empty handle; otherwise release hands the set over to
        // the named handle.
        return set ? materialtest::Named(file, set.release()) : Handle<PropertySet>();
    }

    // A mesh filed in the handle table under its name.
    Handle<D3DMesh> Mesh(const MeshRecipe& recipe) {
        auto* mesh = new D3DMesh();
        mesh->mName = recipe.mName.c_str();
        K7MeshData& d = mesh->mMeshData;
        d.mPropertyKeyBase = Symbol(recipe.mName.c_str());
        d.mBoundingBox.mMin = Vector3(-1, -1, -1);
        d.mBoundingBox.mMax = Vector3(1, 1, 1);
        d.mBoundingSphere.mRadius = 1.7f;
        if (recipe.mbVertexState) d.mVertexStates.push_back(Ptr<K7GFXVertexState>(new K7GFXVertexState()));
        for (int32_t l = 0; l < recipe.mLODCount; ++l) {
            K7MeshLOD* lod = d.mLODs.AddDefault();
            lod->mVertexStateIndex = 0;
            // Levels shrink with their index: three levels get 100, 50 and about 33.3 pixels.
            lod->mPixelSize = 100.0f / float(l + 1);
            for (int32_t material : recipe.mBatchMaterials) {
                // Only set 0 is filled. A test that wants batches in set 1 adds them to the loaded
                // mesh before the render data is built.
                K7MeshBatch* batch = lod->mBatches[0].AddDefault();
                batch->mMaterialIndex = material;
            }
        }
        for (const Handle<PropertySet>& material : recipe.mMaterials) {
            K7MeshMaterial* m = d.mMaterials.AddDefault();
            m->mhMaterial = material;
            m->mBaseMaterialName = material.GetObjectName();
        }
        for (const MeshRecipe::Texture& t : recipe.mTextures) {
            K7MeshTexture* texture = d.mTextures.AddDefault();
            texture->mTextureType = t.mType;
            texture->mhTexture = t.mhTexture;
            texture->mMaxObjAreaPerUVArea = t.mArea;
            texture->mBoundingBox.mMin = Vector3(0, 0, 0);
            texture->mBoundingBox.mMax = Vector3(t.mMaxX, 1, 1);
        }
        Handle<D3DMesh> handle;
        const Symbol name(recipe.mName.c_str());
        // The mesh is filed under the recipe's name, so several meshes in one test need names of
        // their own.
        HandleObjectTable::AddCacheObject(handle, mesh, GetMetaClassDescription<D3DMesh>(), true, &name);
        return handle;
    }

    // Optional, so that it can be made after the base SetUp has run and dropped at a chosen point
    // in TearDown, after the scene.
    std::optional<renderframetest::ScopedGfxResources> mGfx;
    materialinstancetest::StandInServices mServices;
    restest::TempFolder mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
    Handle<PropertySet> mhModule;
    std::unique_ptr<Scene> mScene = std::make_unique<Scene>();
    std::vector<Ptr<Agent>> mAgents;
    RecordingLights mLights;
    RecordingOcclusion mOcclusion;
    MeshLightServices* mpSavedLights = nullptr;
    MeshOcclusionServices* mpSavedOcclusion = nullptr;
    uint32_t mNextId = 1;
};

}  // namespace rendermeshtest
