// What DialogEngine::Install registers and the languages it starts, taken
// back so the next test begins without them: the current database, the
// localization hooks and languages, the line proxy's script type, and the
// dialog, legacy dialog and line-playback hooks, the chores' lead settings
// and the sound system's voice-line reader.
#pragma once

#include "gameengine/animation/chore/chore.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/dialog/legacy/legacydialoghooks.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/language/lineplayback.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/sound/system/soundplay.h"

namespace dialogenginetest {

inline void UndoInstall() {
    LanguageDatabase::ReleaseCurrent();
    Localization::SetCurrentDatabaseHook(nullptr);
    Localization::SetPreferredDatabaseNameHook(nullptr);
    LocalizeInfo::SetLanguageIndexLookup(nullptr);
    Localization::Shutdown();
    ScriptHooks::RegisterType(ScriptHooks::eType_LanguageResProxy, nullptr);
    DialogServices::SetHooks(DialogHooks());
    LegacyDialogServices::SetHooks(LegacyDialogHooks());
    LinePlayback::SetHooks(LinePlaybackHooks());
    ChoreResource::SetLipSyncLeadSettingsHook(nullptr);
    SoundVoiceLine::SetReader(nullptr);
}

}  // namespace dialogenginetest
