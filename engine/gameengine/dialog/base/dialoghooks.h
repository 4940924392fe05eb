// What language resources and databases ask of systems built elsewhere: the
// dialog graph's switches and run id, the acting parser and the lip-sync
// settings, the sound system's registered voice lengths. Each entry answers
// its neutral value (off, -1, nothing) until its owner registers it.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"

struct DialogHooks {
    // The dialog-graph system is on.
    bool (*mpIsDlg20SystemEnabled)() = nullptr;
    // Alias chains of lines are followed to their end, not one hop.
    bool (*mpAllowEndlessLangAliasChain)() = nullptr;
    // The id of the dialog instance creating chores now, -1 for none.
    int32_t (*mpGetChoreInstanceDialogID)() = nullptr;
    // Every dialog graph using per-language databases re-points its database
    // at the one made for this language.
    void (*mpRepointLanguageDatabases)(const String& language) = nullptr;
    // The acting parser's answer for one brace piece of a line's text: true
    // when it is a valid command of the silent kind; *lineLength gets its
    // "linelength" parameter (0 when it has none).
    bool (*mpParseSilentCommand)(const String& piece, const String& speaker, float* lineLength) = nullptr;
    // The lip-sync tail switch, and the tail setting (the lead-in is always 0).
    bool (*mpIsLipSyncTailOn)() = nullptr;
    float (*mpGetLipSyncTail)() = nullptr;
    // The sound system's registered length of a voice, by resource name or
    // by the line's wave number; not above 0: none registered.
    float (*mpGetRegisteredVoiceLength)(Symbol name) = nullptr;
    float (*mpGetRegisteredVoiceLengthById)(int32_t wave) = nullptr;
};

namespace DialogServices {

void SetHooks(const DialogHooks& hooks);
const DialogHooks& GetHooks();

bool IsDlg20SystemEnabled();
bool AllowEndlessLangAliasChain();
int32_t GetChoreInstanceDialogID();
void RepointLanguageDatabases(const String& language);
bool ParseSilentCommand(const String& piece, const String& speaker, float* lineLength);
bool IsLipSyncTailOn();
float GetLipSyncTail();
float GetRegisteredVoiceLength(Symbol name);
float GetRegisteredVoiceLengthById(int32_t wave);

}  // namespace DialogServices
