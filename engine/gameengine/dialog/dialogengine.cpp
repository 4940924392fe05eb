// The dialog area's start-up registrations.
#include "gameengine/dialog/dialogengine.h"

#include "gameengine/app/preferences.h"
#include "gameengine/dialog/languagedatabase.h"
#include "gameengine/dialog/localization.h"
#include "gameengine/script/scripthooks.h"

namespace DialogEngine {

// Hands function pointers to the preference, localization and script layers, so that they reach
// the language databases through hooks. The preference services are taken by reference, so the two
// assignments take effect in place, with no set call to follow.
void Install() {
    PreferenceServices& services = GetPreferenceServices();
    services.mpSetCurrentLanguageDatabase = &LanguageDatabase::SetCurrent;
    services.mpSetUserSystemLanguage = &Localization::WriteProjectLanguage;
    Localization::SetCurrentDatabaseHook(&LanguageDatabase::SetCurrent);
    Localization::SetPreferredDatabaseNameHook(&LanguageDatabase::GetPreferredDatabaseName);
    ScriptHooks::RegisterType(ScriptHooks::eType_LanguageResProxy, GetMetaClassDescription<LanguageResProxy>());
}

}  // namespace DialogEngine
