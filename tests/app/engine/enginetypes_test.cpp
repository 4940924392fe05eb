// Start-up registration (step 8) over the areas' type catalogues: the
// descriptions of the areas above the shell are known by name, and resource
// types by extension, before the next step runs, and again after a restart
// released them.
#include <iterator>
#include <vector>

#include "app/apptest.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/render/mesh/tetrahedralmesh.h"
#include "gameengine/sound/resources/soundmeta.h"

namespace enginetypes_test {
namespace {

struct Described {
    const char* mName;
    const char* mExtension;  // null: none
    MetaClassDescription* (*mGetter)();
};

const Described kDescribed[] = {
    {"SoundBusSystem::BusHolder", "audiobus", &GetMetaClassDescription<SoundBusSystem::BusHolder>},
    {"SoundBusSystem::BusDescription", nullptr, &GetMetaClassDescription<SoundBusSystem::BusDescription>},
    {"AssetCollection", "acol", &GetMetaClassDescription<AssetCollection>},
    {"SoundReverbDefinition", "reverb", &GetMetaClassDescription<SoundReverbDefinition>},
    {"Handle<SoundReverbDefinition>", nullptr, &GetMetaClassDescription<Handle<SoundReverbDefinition>>},
    {"TetrahedralMeshData", nullptr, &GetMetaClassDescription<TetrahedralMeshData>},
};

struct Found {
    MetaClassDescription* mByName;
    MetaClassDescription* mByExtension;
    bool mbMixer;
};
std::vector<Found> gFound;

// The first slot after the engine types: nothing has asked for a description yet.
void LookUp() {
    gFound.clear();
    for (const Described& d : kDescribed) {
        MetaClassDescription* byName = MetaClassDescription::FindByTypeSymbol(Symbol(d.mName));
        gFound.push_back({byName,
                          d.mExtension ? MetaClassDescription::FindByExtension(d.mExtension) : nullptr,
                          byName && byName->FindOperation(MetaOperation_CreateAnimMixer) != nullptr});
    }
}

class EngineTypes : public ::testing::Test {
protected:
    void TearDown() override { EngineSteps::ClearSlots(); }

    apptest::ScopedUserFolders folders;
    apptest::ScopedServices services;
    apptest::ScopedClock clock;
};

TEST_F(EngineTypes, TheAreasDescriptionsAreRegisteredByNameAndExtension) {
    ASSERT_TRUE(EngineSteps::SetSlot(ePhase_Initialize, "14", &LookUp));
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle == 0 ? "first start" : "after a restart");
        gFound.clear();
        ASSERT_TRUE(GameEngine::Initialize(""));
        GameEngine::ClearRestartRequest();
        ASSERT_EQ(gFound.size(), std::size(kDescribed));
        for (size_t i = 0; i < gFound.size(); ++i) {
            const Described& d = kDescribed[i];
            SCOPED_TRACE(d.mName);
            MetaClassDescription* description = d.mGetter();
            EXPECT_EQ(gFound[i].mByName, description);
            if (d.mExtension) {
                EXPECT_EQ(gFound[i].mByExtension, description);
                EXPECT_STREQ(description->mExtension, d.mExtension);
            }
        }
        // The reverb definition is a resource class: its handle makes its mixer.
        EXPECT_TRUE(gFound[4].mbMixer);
        if (cycle == 0) {
            GameEngine::SetResetFlags(GameEngine::eReset_Engine, true);
            GameEngine::RequestRestart();
        }
        GameEngine::Shutdown();
    }
    GameEngine::SetResetFlags(GameEngine::eReset_FirstStart, true);
}

}  // namespace
}  // namespace enginetypes_test
