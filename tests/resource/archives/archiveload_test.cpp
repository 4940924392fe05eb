// Loading resources end to end: property sets written by the engine into a
// folder, packed by qvarch-pack, mounted as an archive (or the folder itself)
// and loaded by name through handles, parents and embedded sets included.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "resource/archivetest.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/stream/datastreammemory.h"
#include "meta/propertysetfixture.h"
#include "stream/resourcetest.h"

using namespace archivetest;
using containertest::Bytes;

namespace {

enum class Mounted { eArchive, eFolder };

Handle<PropertySet> Named(const char* name) {
    return Handle<PropertySet>(ResourceAddress(Symbol(name)), GetMetaClassDescription<PropertySet>());
}

class ArchiveLoad : public ArchiveTest, public ::testing::WithParamInterface<Mounted> {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        table.emplace();
    }
    void TearDown() override {
        // Locations go with the tree: let go of them first.
        mounted.Clear();
        packsLocation.Clear();
        table.reset();
        ArchiveTest::TearDown();
    }

    // The engine's own file of a set, as a save writes it.
    static Bytes FileOf(PropertySet& set) {
        Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("set"), nullptr);
        MetaStream stream;
        bool compress = true;
        EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
        EXPECT_EQ(Meta::PerformOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr,
                                         MetaOperation_Serialize, &stream),
                  eMetaOp_Succeed);
        EXPECT_GT(stream.Close(), 0u);
        return containertest::ReadWhole(out);
    }
    void Store(const char* name, PropertySet& set) {
        const Bytes bytes = FileOf(set);
        source.Write(name, std::string(bytes.begin(), bytes.end()));
        ResourceDirectory::RefreshAll();
    }
    void Mount(const Ptr<ResourceConcreteLocation>& location) {
        ASSERT_TRUE(location);
        mounted = location;
        ResourceGetRootLocation()->AddChild(Symbol("game"), 0, location.get());
    }

    // Writes a base set and a set that names it as its parent and embeds a
    // third, with the source folder mounted so that the parent resolves; then
    // starts over with an empty handle table and a bare location tree, as a
    // new run of the game would.
    void WriteSets() {
        Mount(ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Source>/"), source.Folder(), false));
        {
            PropertySet base;
            base.SetKeyValue<int32_t>("from base", 1);
            base.SetKeyValue<int32_t>("shadowed", 10);
            Store("base.prop", base);

            PropertySet inner;
            inner.SetKeyValue<int32_t>("deep", 4);
            inner.SetKeyValue<String>("what", String("embedded"));
            PropertySet owner;
            owner.SetKeyValue<int32_t>("shadowed", 20);
            owner.SetKeyValue<String>("title", String("Chapter One"));
            owner.SetKeyValue<float>("scale", 1.5f);
            owner.SetKeyValue("inner", inner);
            ASSERT_TRUE(owner.AddParent(Named("base.prop")));
            ASSERT_EQ(propset_test::IntOf(owner, "from base"), 1);
            Store("owner.prop", owner);
        }
        mounted.Clear();
        table.reset();
        ResourceShutdownLocations();
        ResourceCreateRootLocation();
        table.emplace();
    }

    // Packs the source folder with the tool and mounts the archive it wrote.
    void MountPackedArchive() {
        const std::string archive = packs.File("Game.qvarch2");
        ASSERT_TRUE(PackWithTool(source.Folder().c_str(), archive));
        packsLocation =
            ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Packs>/"), packs.Folder(), false);
        ASSERT_TRUE(packsLocation);
        Ptr<DataStream> file = packsLocation->OpenStream(Symbol("Game.qvarch2"), kResourceStreamRead, 0);
        ASSERT_TRUE(file);
        Mount(ResourceLocation_QVArchive::Create(Symbol("<Game>/"), file, eArchiveCache_None,
                                                 ResourceAddress()));
        ASSERT_TRUE(ResourceLocation_QVArchive::GetArchive(mounted.get()));
    }

    restest::TempFolder source;
    restest::TempFolder packs;
    Ptr<ResourceConcreteLocation> packsLocation;
    Ptr<ResourceConcreteLocation> mounted;
    std::optional<propset_test::HandleTableScope> table;
};

TEST_P(ArchiveLoad, ASetIsLoadedByNameWithItsValuesParentsAndEmbeddedSet) {
    ASSERT_NO_FATAL_FAILURE(WriteSets());
    if (GetParam() == Mounted::eArchive) {
        ASSERT_NO_FATAL_FAILURE(MountPackedArchive());
        EXPECT_TRUE(mounted->HasResource(Symbol("owner.prop")));
        EXPECT_EQ(mounted->GetResourceName(Symbol("base.prop")), String("base.prop"));
    } else {
        ASSERT_NO_FATAL_FAILURE(Mount(
            ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Source>/"), source.Folder(), false)));
    }

    Handle<PropertySet> owner = Named("owner.prop");
    PropertySet* set = owner.GetObject();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(owner.GetObjectInfo()->GetLocationAddress(), mounted->GetAddress());

    // Its own values, one of them shadowing the parent's.
    EXPECT_EQ(propset_test::IntOf(*set, "shadowed"), 20);
    ASSERT_NE(set->GetKeyValue<String>("title"), nullptr);
    EXPECT_EQ(*set->GetKeyValue<String>("title"), String("Chapter One"));
    ASSERT_NE(set->GetKeyValue<float>("scale"), nullptr);
    EXPECT_EQ(*set->GetKeyValue<float>("scale"), 1.5f);

    // The parent came back by name and was loaded from the same place.
    ASSERT_EQ(set->GetNumParents(), 1);
    EXPECT_EQ(propset_test::IntOf(*set, "from base"), 1);
    Handle<PropertySet> base = Named("base.prop");
    ASSERT_TRUE(base.IsLoaded());
    EXPECT_EQ(propset_test::IntOf(*base.GetObject(), "shadowed"), 10);

    // The embedded set is whole and has its own record.
    PropertySet* inner = set->GetKeyPropertySetValue("inner", false);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(propset_test::IntOf(*inner, "deep"), 4);
    ASSERT_NE(inner->GetKeyValue<String>("what"), nullptr);
    EXPECT_EQ(*inner->GetKeyValue<String>("what"), String("embedded"));
    EXPECT_TRUE(inner->mPropertyFlags.Test(PropertySet::eEmbedded));
    EXPECT_NE(inner->GetHandleObjectInfo(), nullptr);

    // Both unload again, the embedded set with its owner.
    EXPECT_TRUE(owner.GetObjectInfo()->Unload());
    EXPECT_TRUE(base.GetObjectInfo()->Unload());
}

INSTANTIATE_TEST_SUITE_P(FromArchiveAndFolder, ArchiveLoad,
                         ::testing::Values(Mounted::eArchive, Mounted::eFolder),
                         [](const ::testing::TestParamInfo<Mounted>& info) {
                             return info.param == Mounted::eArchive ? "Archive" : "Folder";
                         });

}  // namespace
