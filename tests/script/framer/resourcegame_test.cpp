// End to end: a game folder with two description scripts stored by
// qvscript-build, loose property sets beside them and an archive packed by
// qvarch-pack. One start-up assembly mounts the folder and switches its sets
// on; the sets load by name through handles, the loose copy first; switching
// the game-data set off unloads what it held.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "gameengine/core/handles/handle.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/stream/datastreamfactory.h"
#include "gameengine/stream/datastreammemory.h"
#include "script/framertest.h"
#include "stream/containertest.h"

#if defined(QV_QVSCRIPT_BUILD) && defined(QV_QVARCH_PACK)

namespace resourcegame_test {

Handle<PropertySet> Named(const char* name) {
    return Handle<PropertySet>(ResourceAddress(Symbol(name)), GetMetaClassDescription<PropertySet>());
}

std::string Fixture(const char* name) {
    const char* data = std::getenv("QV_TEST_DATA");
    EXPECT_NE(data, nullptr);
    std::ifstream file(std::string(data ? data : "") + "/script/resourcegame/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool Succeeded(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ResourceGame : public FramerTest {
protected:
    void SetUp() override {
        FramerTest::SetUp();
        // The script tool reads the test key from the configured cipher file.
        tools.Write("cipher.conf", scripttest::ToolCipherConfig());
    }

    // The description's source from the fixture folder, stored in the game.
    void StoreDescription(const char* name) {
        tools.Write(name, Fixture(name));
        ASSERT_TRUE(Succeeded("QUORVANE_LEGACY_CIPHER='" + tools.File("cipher.conf") + "' '" +
                              QV_QVSCRIPT_BUILD + "' '" + tools.File(name) + "' '" + game.File(name) + "'"))
            << name;
        ASSERT_EQ(game.Read(name).substr(0, 4), "\x1bLEo");
    }
    // The engine's own file of a set with one text value.
    static void StoreSet(const restest::TempFolder& into, const char* name, const char* value) {
        PropertySet set;
        set.SetKeyValue<String>("from", String(value));
        Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("set"), nullptr);
        MetaStream stream;
        bool compress = true;
        ASSERT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
        ASSERT_EQ(propset_test::Serialize(set, stream), eMetaOp_Succeed);
        ASSERT_GT(stream.Close(), 0u);
        const containertest::Bytes bytes = containertest::ReadWhole(out);
        into.Write(name, std::string(bytes.begin(), bytes.end()));
    }
    static std::string From(const Handle<PropertySet>& handle) {
        PropertySet* set = handle.GetObject();
        if (!set) return "(not loaded)";
        const String* from = set->GetKeyValue<String>("from");
        return from ? from->c_str() : "(no value)";
    }

    // Descriptions, loose sets and the packed archive in the game folder.
    void MakeGame() {
        ASSERT_NO_FATAL_FAILURE(StoreDescription("_resGame.lua"));
        ASSERT_NO_FATAL_FAILURE(StoreDescription("_resExtras.lua"));
        ASSERT_NO_FATAL_FAILURE(StoreSet(game, "loose.prop", "loose"));
        ASSERT_NO_FATAL_FAILURE(StoreSet(game, "shared.prop", "loose copy"));
        ASSERT_NO_FATAL_FAILURE(StoreSet(packed, "packed.prop", "archive"));
        ASSERT_NO_FATAL_FAILURE(StoreSet(packed, "shared.prop", "archived copy"));
        ASSERT_TRUE(Succeeded(std::string("'") + QV_QVARCH_PACK + "' '" + packed.Folder().c_str() + "' '" +
                              game.File("Game_mem.qvarch2") + "' >/dev/null"));
        ResourceDirectory::RefreshAll();
    }

    restest::TempFolder tools;
    restest::TempFolder packed;
    restest::TempFolder game;
};

TEST_F(ResourceGame, OneAssemblyMountsTheGameAndItsSetsLoadByName) {
    ASSERT_NO_FATAL_FAILURE(MakeGame());
    RecordPrint();
    AddFolder(game);
    ASSERT_TRUE(framer->AssembleResources(false, true));
    EXPECT_TRUE(framer->GetFailedDescriptions().empty());
    EXPECT_EQ(Prints(), std::vector<std::string>{});

    Ptr<ResourceConcreteLocation> mount = ResourceConcreteLocation::Find(Symbol("<GameDataMountPoint0>/"));
    ASSERT_TRUE(mount);
    EXPECT_TRUE(mount->HasResource(Symbol("Game_mem.qvarch2")));
    ASSERT_NE(ResourceLogicalLocation::Find(Symbol("<Game>")), nullptr);
    const struct {
        const char* name;
        bool enabled;
    } sets[] = {{"Game", true}, {"Game Game Data", true}, {"Extras", false}, {"Extras Game Data", true}};
    for (const auto& s : sets) {
        ResourcePatchSet* set = SetNamed(s.name);
        ASSERT_NE(set, nullptr) << s.name;
        EXPECT_EQ(set->IsEnabled(), s.enabled) << s.name;
    }
    // The game's folder and its archive, in that order, make up <Game>.
    ResourcePatchSet* gameData = SetNamed("Game Game Data");
    ASSERT_EQ(gameData->GetMappings().GetSize(), 2);
    EXPECT_EQ(gameData->GetMappings()[0].mSrcLocation, Symbol("<Game>/"));
    const Symbol archiveName = gameData->GetMappings()[1].mSrcLocation;
    Ptr<ResourceConcreteLocation> archive = ResourceConcreteLocation::Find(archiveName);
    ASSERT_TRUE(archive);
    auto* archiveLocation = dynamic_cast<ResourceLocation_QVArchive*>(archive.get());
    ASSERT_NE(archiveLocation, nullptr);
    EXPECT_EQ(archiveLocation->GetCacheMode(), eArchiveCache_Memory);
    EXPECT_TRUE(archive->HasResource(Symbol("packed.prop")));
    // While on, the enabled-sets key holds the set with its priority.
    const Map<Symbol, int32_t>* enabled =
        prefs->GetKeyValue<Map<Symbol, int32_t>>(ResourcePatchSet::kEnabledSetsKey);
    ASSERT_NE(enabled, nullptr);
    ASSERT_EQ(enabled->count(Symbol("Game Game Data")), 1u);
    EXPECT_EQ(enabled->at(Symbol("Game Game Data")), 20);
    EXPECT_EQ(enabled->at(Symbol("Game")), 100);

    // Through the root: the archive's own set, the loose set, and of the set
    // in both the loose copy, since the folder is mapped first.
    const struct {
        const char* name;
        const char* from;
    } loads[] = {{"packed.prop", "archive"}, {"loose.prop", "loose"}, {"shared.prop", "loose copy"}};
    std::vector<Handle<PropertySet>> handles;
    for (const auto& l : loads) {
        handles.push_back(Named(l.name));
        EXPECT_EQ(From(handles.back()), l.from) << l.name;
    }
    Handle<PropertySet>& packedSet = handles[0];
    EXPECT_EQ(ResourceFindConcreteLocation(Symbol("packed.prop")).get(), archive.get());

    // Once the frame has moved on, switching the game data off unloads it.
    gRenderStamp.fetch_add(1);
    ASSERT_TRUE(packedSet.CanUnload());
    Run("ResourceSetReconfigure({['Game Game Data'] = false})");
    EXPECT_FALSE(gameData->IsEnabled());
    EXPECT_TRUE(SetNamed("Game")->IsEnabled());
    EXPECT_FALSE(packedSet.IsLoaded());
    for (const auto& l : loads)
        EXPECT_FALSE(ResourceFindConcreteLocation(Symbol(l.name))) << l.name;
    EXPECT_EQ(From(Named("packed.prop")), "(not loaded)");
    enabled = prefs->GetKeyValue<Map<Symbol, int32_t>>(ResourcePatchSet::kEnabledSetsKey);
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(enabled->count(Symbol("Game Game Data")), 0u);
    EXPECT_EQ(enabled->count(Symbol("Game")), 1u);
}

}  // namespace resourcegame_test

#endif
