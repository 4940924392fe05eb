// Init step 43: start-up enables the project's own patch set, or, after a
// reset with user bit 0 set, the set named by the property file the
// preferences point at; a name no set has enables nothing.
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "app/apptest.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/tree/resourcepatchset.h"

namespace projectpatchset_test {
namespace {

constexpr Symbol kFileKey(0xdff4ea0911a41969ull);
constexpr Symbol kNameKey(0xe72673de0d528594ull);

struct Case {
    const char* mLabel;
    bool mbUserBit;
    const char* mPreference;  // the preference under kFileKey; null: none
    const char* mNamed;       // the name key of "chosen.prop"; null: the file holds none
    std::vector<const char*> mSets;
    std::vector<std::string> mEnabled;  // after step 43
};

const std::vector<const char*> kBoth = {"Project", "Other"};

const Case kCases[] = {
    {"the project's set by default", false, nullptr, "Other", kBoth, {"Project"}},
    {"without user bit 0 the preference is not read", false, "chosen", "Other", kBoth, {"Project"}},
    {"user bit 0 and the preference: the set the file names", true, "chosen", "Other", kBoth, {"Other"}},
    {"the preference's extension becomes prop", true, "chosen.txt", "Other", kBoth, {"Other"}},
    {"user bit 0 without the preference", true, nullptr, "Other", kBoth, {"Project"}},
    {"user bit 0, no such file", true, "missing", "Other", kBoth, {"Project"}},
    {"user bit 0, the file without a name", true, "chosen", nullptr, kBoth, {"Project"}},
    {"no set of the default name", false, nullptr, nullptr, {"Other"}, {}},
    {"no set of the name the file gives", true, "chosen", "Absent", kBoth, {}},
};

const Case* gCase = nullptr;
restest::TempFolder* gFolder = nullptr;
std::vector<std::string> gEnabled;

// In an empty slot once the preferences are loaded: the case's preference, its property file in
// a mounted folder, and its sets.
void Prepare() {
    const Case& c = *gCase;
    if (c.mPreference)
        GameEngine::GetPreferencesObject()->SetKeyValue<String>(kFileKey, String(c.mPreference));
    // A save replaces a file the location lists: an empty one first.
    gFolder->Write("chosen.prop", "");
    ResourceDirectory::RefreshAll();
    Ptr<ResourceConcreteLocation> folder =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<ProjectSets>/"), gFolder->Folder(), false);
    ASSERT_TRUE(folder);
    ResourceGetRootLocation()->AddChild(Symbol("project sets"), 0, folder.get());
    PropertySet file;
    if (c.mNamed) file.SetKeyValue<String>(kNameKey, String(c.mNamed));
    ObjectStorageRequest request(nullptr, ResourceAddress("chosen.prop"), folder.get());
    ASSERT_EQ(Meta::PerformOperation(&file, GetMetaClassDescription<PropertySet>(), nullptr,
                                     MetaOperation_Save, &request),
              eMetaOp_Succeed);
    for (const char* name : c.mSets)
        (new ResourcePatchSet())->SetName(Symbol(name));
}

// The step after: which of the case's sets are enabled.
void Record() {
    for (const char* name : gCase->mSets)
        if (Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(Symbol(name)); set && set->IsEnabled())
            gEnabled.push_back(name);
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.mLabel; }

class ProjectPatchSet : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        gCase = &GetParam();
        gFolder = &mFolder;
        gEnabled.clear();
        ASSERT_TRUE(EngineSteps::SetSlot(ePhase_Initialize, "35", &Prepare));
        ASSERT_TRUE(EngineSteps::SetSlot(ePhase_Initialize, "44", &Record));
        GameEngine::SetResetUserBit(0, GetParam().mbUserBit);
    }
    void TearDown() override {
        GameEngine::SetResetUserBit(0, false);
        EngineSteps::ClearSlots();
        gCase = nullptr;
        gFolder = nullptr;
    }

    apptest::ScopedUserFolders folders;
    apptest::ScopedServices services;
    apptest::ScopedClock clock;
    restest::TempFolder mFolder;
};

TEST_P(ProjectPatchSet, StartUpEnablesTheChosenSet) {
    ASSERT_TRUE(GameEngine::Initialize(""));
    GameEngine::ClearRestartRequest();
    EXPECT_EQ(gEnabled, GetParam().mEnabled);
    GameEngine::Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Cases, ProjectPatchSet, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* c = info.param.mLabel; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
}  // namespace projectpatchset_test
