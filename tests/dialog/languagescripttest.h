// The fixture of the language and localization script function tests: the
// script state over real scenes with those functions bound, language
// database files in the test folder, and the game preferences made on
// demand as the source the languages read.
#pragma once

#include <string>
#include <vector>

#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/dialog/scriptapi/lualanguage.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "scene/scenetest.h"
#include "support/ownstepwork.h"

namespace languagescripttest {

// Runs the own work of one step of the phase's table.
inline void RunStep(EnginePhase phase, const char* id) { ownstepwork::Run(phase, id); }

// The file of a language database of the name holding the records.
inline std::vector<uint8_t> DatabaseFile(const char* name, const std::vector<LanguageResource>& records) {
    LanguageDatabase db;
    db.mName = String(name);
    for (const LanguageResource& r : records)
        db.mLanguageResources[r.mId] = r;
    return scenetest::FileOfObject(&db, GetMetaClassDescription<LanguageDatabase>(), false);
}

}  // namespace languagescripttest

class LanguageScriptTest : public SceneTest {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes them.
        LuaLanguage::BindScriptFunctions();
        LuaLocalization::BindScriptFunctions();
        SceneTest::SetUp();
    }
    void TearDown() override {
        Localization::Shutdown();
        ResourcePatchSet::DestroyAll();
        if (mbPreferences) {
            EnginePreferences::SetSource(nullptr);
            languagescripttest::RunStep(ePhase_Shutdown, "31");
        }
        SceneTest::TearDown();
    }
    void StoreDatabase(const char* name, const std::vector<LanguageResource>& records) {
        WriteFile(name, languagescripttest::DatabaseFile(name, records));
    }
    // The game preferences, loaded now and read by the languages too.
    PropertySet* LoadPreferences() {
        languagescripttest::RunStep(ePhase_Initialize, "21");
        mbPreferences = true;
        EnginePreferences::SetSource([] { return GameEngine::GetPreferencesObject(); });
        return GameEngine::GetPreferencesObject();
    }

    bool mbPreferences = false;
};
