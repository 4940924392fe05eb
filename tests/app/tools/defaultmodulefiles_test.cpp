// Default module files: the empty null and animation files and the writers
// called in their order, each merging its defaults into its file.
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "app/apptest.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/resourcedirectory.h"

namespace defaultmodulefiles_test {
namespace {

// Runs the default file writers against a temporary folder and checks which of them ran, in what
// order, and what reached the disk. The writers installed here append their names to a global
// list, since a writer is handed nothing but the location. Slots are filled by name, WriteAll
// calls them in its own fixed order, and the test compares the list. The writer table is shared by
// the whole program, so the fixture empties it after each test.
std::vector<std::string> gCalls;

// The number is a template argument because a writer receives just the location; each instance is
// a separate function that knows its own name.
template <int N>
void Record(ResourceConcreteLocation* location) {
    const char* names[] = {"light", "viewport", "sound_data", "post_effect"};
    // Looking for the animation file while the writer runs records whether it was already written,
    // which places that file among the writers.
    gCalls.push_back(std::string(names[N]) +
                     (location->HasResource(Symbol("module_animation.prop")) ? " after animation" : ""));
    if (N == 0) {
        PropertySet defaults;
        defaults.SetKeyValue<bool>("Light Enabled", true);
        PropertySet::CreateOrMergePropFile(location, String("module_light.prop"), defaults);
    }
}

class DefaultModules : public apptest::EngineCycleTest {
protected:
    // The location is released before the base class ends the engine cycle; left to the fixture's
    // destructor, it would go only after that.
    void TearDown() override {
        DefaultModuleFiles::ClearWriters();
        location.Clear();
        EngineCycleTest::TearDown();
    }
    restest::TempFolder folder;
    Ptr<ResourceConcreteLocation> location;
};

TEST_F(DefaultModules, TheNullAndAnimationFilesAreEmptyAndTheWritersRunInOrder) {
    location =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Modules>/"), folder.Folder(), false);
    ASSERT_TRUE(location);
    gCalls.clear();
    EXPECT_FALSE(DefaultModuleFiles::SetWriter("module_light.prop", &Record<0>))
        << "named without the file form";
    // The slots are filled in the reverse of the expected order, so the order checked below cannot
    // come from the order of registration.
    ASSERT_TRUE(DefaultModuleFiles::SetWriter("post_effect", &Record<3>));
    ASSERT_TRUE(DefaultModuleFiles::SetWriter("sound_data", &Record<2>));
    ASSERT_TRUE(DefaultModuleFiles::SetWriter("viewport", &Record<1>));
    ASSERT_TRUE(DefaultModuleFiles::SetWriter("light", &Record<0>));
    EXPECT_EQ(DefaultModuleFiles::kWriterCount, 62);

    DefaultModuleFiles::WriteAll(location.get());
    // "viewport" runs without the animation file and "sound_data" with it, so that file is written
    // between the two.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"light", "viewport", "sound_data after animation",
                                                "post_effect after animation"}));
    for (const char* empty : {"module_null.prop", "module_animation.prop"}) {
        PropertySet stored;
        ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(empty), stored)) << empty;
        EXPECT_EQ(stored.GetNumKeys(false), 0) << empty;
    }
    PropertySet light;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol("module_light.prop"), light));
    EXPECT_NE(light.GetKeyValue<bool>("Light Enabled"), nullptr);
}

std::vector<std::string> gOrder;

template <int N>
void Note(ResourceConcreteLocation*) {
    const char* names[] = {"post_effect", "project_lang", "project_auto_acting"};
    gOrder.push_back(names[N]);
}

// The project feature files' writers run after every module writer, in
// their own order, whatever order their slots were filled in.
TEST_F(DefaultModules, TheProjectWritersRunAfterTheModulesInTheirOrder) {
    location =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Modules>/"), folder.Folder(), false);
    ASSERT_TRUE(location);
    gOrder.clear();
    EXPECT_EQ(DefaultModuleFiles::kProjectWriterCount, 2);
    EXPECT_FALSE(DefaultModuleFiles::SetWriter("project_lang.prop", &Note<1>));
    ASSERT_TRUE(DefaultModuleFiles::SetWriter("project_auto_acting", &Note<2>));
    ASSERT_TRUE(DefaultModuleFiles::SetWriter("project_lang", &Note<1>));
    ASSERT_TRUE(DefaultModuleFiles::SetWriter("post_effect", &Note<0>));
    // Compared before the run, this shows that the refused "project_lang.prop" did not stop the
    // plain name from taking its slot.
    EXPECT_EQ(DefaultModuleFiles::GetWriter("project_lang"), &Note<1>);
    DefaultModuleFiles::WriteAll(location.get());
    EXPECT_EQ(gOrder, (std::vector<std::string>{"post_effect", "project_lang", "project_auto_acting"}));
    DefaultModuleFiles::ClearWriters();
    EXPECT_EQ(DefaultModuleFiles::GetWriter("project_auto_acting"), nullptr);
}

}  // namespace
}  // namespace defaultmodulefiles_test
