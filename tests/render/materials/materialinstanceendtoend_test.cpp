// Material instances end to end, headless: k7material-build writes a mesh
// material with a parameter key, a texture slot and a pre-shader (the
// material time times the parameter into the main block), the engine writes
// the texture as a d3dtx file beside it, qvarch-pack packs the folder and
// the archive is mounted. A stand-in owner sets an instance up from the
// material loaded by name, changes the key and advances the time over three
// frames; each processed frame's resource updates reach the owner's
// parameter buffer with the expected scalars, read back from the device, and
// the group binds the texture loaded from the archive.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/stream/chunkcodec.h"
#include "gameengine/stream/datastreamcontainercache.h"
#include "render/materialinstancetest.h"
#include "render/texturetest.h"
#include "stream/resourcetest.h"
#include "support/unloadeverything.h"

namespace materialinstanceendtoend_test {

using namespace materialinstancetest;
using namespace texturetest;

constexpr char kMaterials[] = R"({"sets": [
  {"file": "mesh_glow.prop",
   "keys": {"Glow Scale": 2.0, "Glow Map": {"type": "Texture", "value": "glow.d3dtx"}, "Material - Visible": true},
   "material": {"domain": "Mesh", "compiled": [
     {"quality": 1, "variant": 1, "flags": 3, "parameterBufferSizes": [4, 8], "preShaderBufferSize": 4,
      "parameters": [{"name": "Glow Scale", "valueType": "float", "scalarOffset": 0, "preShaderScalarOffset": 0}],
      "textures": [{"name": "Glow Map", "texture": "glow.d3dtx", "slot": 0, "textureTypes": ["PrimaryColor"]}],
      "preShaders": [{"valueType": "float", "scalarOffset": 4, "program": ["external", "input 0", "mul"]}]}]}}
]})";

int RunCommand(const std::string& command) {
    const int status = std::system((command + " > /dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MaterialInstanceEndToEnd : public TextureTest, public InstanceRig {
protected:
    void SetUp() override {
        TextureTest::SetUp();
        Codec::Initialize();
        ASSERT_TRUE(DataStreamContainerCache::Initialize());
        ASSERT_TRUE(HandleObjectTable::Initialize());
        HandleObjectInfo::CreateEmptyInfo();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        InitializeMaterialTables();
        Start(false);
    }
    void TearDown() override {
        Stop();
        // The loaded texture goes before the device does.
        if (mhGlow.GetObjectInfo() && mhGlow.GetObjectInfo()->GetLoadedObject()) {
            gRenderStamp.fetch_add(1, std::memory_order_relaxed);
            mhGlow.GetObjectInfo()->Unload();
        }
        mhGlow.Clear();
        PropertySet::FlushPendingCallbacks();
        testsupport::UnloadEverything();
        mArchive.Clear();
        mPacksLocation.Clear();
        ResourceShutdownLocations();
        HandleObjectTable::Shutdown();
        HandleObjectInfo::ReleaseEmptyInfo();
        for (uint32_t type = 0; type < eCompressionType_Count; ++type) Codec::SetFunctions(type, nullptr);
        DataStreamContainerCache::Shutdown();
        TextureTest::TearDown();
    }

    void BuildPackAndMount() {
#if defined(QV_MATERIAL_BUILD) && defined(QV_QVARCH_PACK)
        mSource.Write("materials.json", kMaterials);
        const std::string folder = mSource.File("materials");
        ASSERT_EQ(RunCommand(std::string("'") + QV_MATERIAL_BUILD + "' '" + mSource.File("materials.json") + "' '" +
                             folder + "'"),
                  0);
        {
            K7Texture made;
            ASSERT_TRUE(MakeFilled(made, Params(eSurface_RGBA8, 4, 4, 1)));
            made.mName = "glow";
            const Written w = Write(made);
            ASSERT_EQ(w.mResult, eMetaOp_Succeed);
            const Bytes file = w.File();
            mSource.Write("materials/glow.d3dtx", std::string(file.begin(), file.end()));
        }
        const std::string archive = mPacks.File("Glow.qvarch2");
        ASSERT_EQ(RunCommand(std::string("'") + QV_QVARCH_PACK + "' '" + folder + "' '" + archive + "'"), 0);
        mPacksLocation = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Packs>/"), mPacks.Folder(), false);
        ASSERT_TRUE(mPacksLocation);
        Ptr<DataStream> file = mPacksLocation->OpenStream(Symbol("Glow.qvarch2"), kResourceStreamRead, 0);
        ASSERT_TRUE(file);
        mArchive = ResourceLocation_QVArchive::Create(Symbol("<Glow>/"), file, 0, ResourceAddress());
        ASSERT_TRUE(mArchive);
        ResourceGetRootLocation()->AddChild(Symbol("glow"), 0, mArchive.get());
#endif
    }

    restest::TempFolder mSource, mPacks;
    Ptr<ResourceConcreteLocation> mPacksLocation, mArchive;
    Handle<K7Texture> mhGlow;
};

TEST_F(MaterialInstanceEndToEnd, APackedMaterialDrivesTheOwnersBufferOverThreeFrames) {
#if !defined(QV_MATERIAL_BUILD) || !defined(QV_QVARCH_PACK)
    GTEST_SKIP() << "the material builder or qvarch-pack is not built";
#else
    ASSERT_NO_FATAL_FAILURE(BuildPackAndMount());
    ASSERT_TRUE(mArchive->HasResource(Symbol("mesh_glow.prop")));
    ASSERT_TRUE(mArchive->HasResource(Symbol("glow.d3dtx")));
    Handle<PropertySet> material(ResourceAddress(Symbol("mesh_glow.prop")), GetMetaClassDescription<PropertySet>());
    PropertySet* set = material.GetObject();
    ASSERT_NE(set, nullptr);
    mhGlow = Handle<K7Texture>(Symbol("glow.d3dtx"));

    Bind(material);
    ASSERT_TRUE(SetUpAndAttach());
    Ptr<K7EffectParameterBuffer> buffer(new K7EffectParameterBuffer);
    ASSERT_TRUE(buffer->Configure(128, K7EffectParameterBuffer::eUsage_Deferred));

    const struct {
        float mTime;
        float mScale;  // the key's value this frame; 0 leaves it
        float mWantScale;
        float mWantProduct;
    } frames[] = {{0.5f, 0.0f, 2.0f, 1.0f}, {1.0f, 3.0f, 3.0f, 3.0f}, {2.0f, 0.0f, 3.0f, 6.0f}};
    for (const auto& f : frames) {
        if (f.mScale != 0.0f) Change(set, "Glow Scale", f.mScale);
        // The owner's material time moved: the programs run again.
        mInstance.MarkDirty(eMaterialInstance_PreShaderDirty);
        Frame(&f.mTime, buffer.get());
        EXPECT_EQ(mConstantUpdates, 2) << f.mTime;
        const std::vector<float> back = renderframetest::ReadBack(buffer->GetPlatformBuffer(), 128 * 4);
        EXPECT_EQ(back[0], 0.0f) << f.mTime;              // the base block holds no parameter
        EXPECT_EQ(back[64], f.mWantScale) << f.mTime;      // main block scalar 0
        EXPECT_EQ(back[68], f.mWantProduct) << f.mTime;    // main block scalar 4: time x scale
        K7Texture* glow = mhGlow.GetObject();
        ASSERT_NE(glow, nullptr);
        EXPECT_EQ(BoundTexture(0), glow) << f.mTime;
    }
#endif
}

}  // namespace materialinstanceendtoend_test
