// The project feature files in the booted demo: the engine's start-up fills
// the default files' project writers, the default files written into a
// fresh project folder hold "project_lang.prop" and
// "project_auto_acting.prop" with their defaults, and with that folder added
// to "<Project>" the preferences read the style-idle keys through their
// project parents.
#include <gtest/gtest.h>

#include "demoboot.h"
#include "gameengine/animation/acting/actingpreferences.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/dialog/graph/languageregister.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "stream/resourcetest.h"

namespace demobootprojectfiles_test {
namespace {

// The same Symbols look the values up in the files just written and in the preferences, so a key
// spelled differently from the writers' would read as absent, not as an error.
const Symbol kLanguageSync("Language Sync-- Enable New System for Project");
const Symbol kUseNewStyleIdles("Use New Style Idles");
const Symbol kBaseTransitionTime("Style Idle Base Transition Time");

// Filled inside the frame callback and checked once the run is over. The starting values are
// failing ones: a step never reached leaves false or -1, which cannot pass for the expected true
// or 0.5.
struct Seen {
    bool writers = false;
    bool langFile = false, actingFile = false;
    bool langHasSwitch = false, langSync = false;
    bool fileStyleIdles = false;
    float fileTransition = -1.0f;
    bool prefsStyleIdles = false;
    float prefsTransition = -1.0f;
    bool readerTransition = false;
    float readerValue = -1.0f;
};

class DemoBootProjectFiles : public demoboot::DemoBootTest {};

TEST_F(DemoBootProjectFiles, AFreshProjectFolderGainsBothFilesAndThePreferencesReadThem) {
    demoboot::DemoBoot boot("demo_empty.lua");
    boot.OnTheFixedStep();
    // Lives outside the callback, so the folder on disk is still there while the run winds down
    // after the last frame.
    restest::TempFolder fresh;
    Seen seen;
    const int code = boot.Run([&](int32_t frame) {
        if (frame < 3) return false;
        // Comparing function addresses shows that each name has a writer and that it is the right
        // one.
        seen.writers =
            DefaultModuleFiles::GetWriter("project_lang") == &LanguageRegister::WriteProjectFile &&
            DefaultModuleFiles::GetWriter("project_auto_acting") == &ActingPreferences::WriteProjectFile;
        Ptr<ResourceConcreteLocation> folder =
            ResourceConcreteLocation_Directory::CreateForPath(Symbol("<FreshProject>/"), fresh.Folder(), false);
        // Returning true ends the run, so a folder that could not be made shows up as failed
        // expectations below, not as a null dereference.
        if (!folder) return true;
        DefaultModuleFiles::WriteAll(folder.get());
        PropertySet lang, acting;
        seen.langFile = PropertyFiles::ReadSet(folder.get(), Symbol("project_lang.prop"), lang);
        seen.actingFile = PropertyFiles::ReadSet(folder.get(), Symbol("project_auto_acting.prop"), acting);
        // A null pointer means the key is absent, which keeps a missing switch apart from one
        // stored as false. The last argument is false for the files' own sets and true for the
        // preferences, whose values come from parents.
        if (const bool* on = lang.GetKeyValue<bool>(kLanguageSync, false)) {
            seen.langHasSwitch = true;
            seen.langSync = *on;
        }
        if (const bool* on = acting.GetKeyValue<bool>(kUseNewStyleIdles, false)) seen.fileStyleIdles = *on;
        if (const float* time = acting.GetKeyValue<float>(kBaseTransitionTime, false))
            seen.fileTransition = *time;

        // The fresh folder joins the project; the project set takes its
        // files as parents and the preferences see them through it.
        ResourceLogicalLocation* project = ResourceLogicalLocation::Find(Symbol("<Project>"));
        if (!project) return true;
        // The folder has to be in the project before the properties are loaded, or the load would
        // not find its files.
        project->AddChild(Symbol("fresh"), 0, folder.get());
        GameEngine::LoadProjectProperties();
        if (PropertySet* prefs = GameEngine::GetPreferencesObject()) {
            if (const bool* on = prefs->GetKeyValue<bool>(kUseNewStyleIdles, true)) seen.prefsStyleIdles = *on;
            if (const float* time = prefs->GetKeyValue<float>(kBaseTransitionTime, true))
                seen.prefsTransition = *time;
        }
        // The same key through the acting code's own reader: the result tells whether it was
        // found, the second argument receives the value.
        seen.readerTransition = ActingPreferences::GetFloatPreference(kBaseTransitionTime, seen.readerValue);
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(seen.writers) << "the dialog and animation areas fill the project writers at start-up";
    EXPECT_TRUE(seen.langFile);
    EXPECT_TRUE(seen.actingFile);
    EXPECT_TRUE(seen.langHasSwitch);
    EXPECT_TRUE(seen.langSync);
    EXPECT_TRUE(seen.fileStyleIdles);
    // An exact comparison is fine here, since 0.5 has an exact binary form.
    EXPECT_EQ(seen.fileTransition, 0.5f);
    EXPECT_TRUE(seen.prefsStyleIdles);
    EXPECT_EQ(seen.prefsTransition, 0.5f);
    EXPECT_TRUE(seen.readerTransition);
    EXPECT_EQ(seen.readerValue, 0.5f);
}

}  // namespace
}  // namespace demobootprojectfiles_test
