// The registered answers of the systems that language resources lean on.
#include "gameengine/dialog/base/dialoghooks.h"

namespace {
// Holds one table of function pointers for the whole program and forwards each DialogServices
// query through it, so callers need no link to the systems that answer. SetHooks replaces the
// table entirely: to add one entry, copy GetHooks, change the copy and set it back, as
// DialogActing::Install does. Otherwise earlier registrations are lost.
DialogHooks gHooks;
}

namespace DialogServices {

void SetHooks(const DialogHooks& hooks) { gHooks = hooks; }
const DialogHooks& GetHooks() { return gHooks; }

bool IsDlg20SystemEnabled() { return gHooks.mpIsDlg20SystemEnabled && gHooks.mpIsDlg20SystemEnabled(); }
bool AllowEndlessLangAliasChain() {
    return gHooks.mpAllowEndlessLangAliasChain && gHooks.mpAllowEndlessLangAliasChain();
}
int32_t GetChoreInstanceDialogID() {
    return gHooks.mpGetChoreInstanceDialogID ? gHooks.mpGetChoreInstanceDialogID() : -1;
}
void RepointLanguageDatabases(const String& language) {
    if (gHooks.mpRepointLanguageDatabases) gHooks.mpRepointLanguageDatabases(language);
}
bool ParseSilentCommand(const String& piece, const String& speaker, float* lineLength) {
    *lineLength = 0.0f;
    // The length was zeroed before this test, so the caller reads 0 even when no parser is
    // registered.
    return gHooks.mpParseSilentCommand && gHooks.mpParseSilentCommand(piece, speaker, lineLength);
}
bool IsLipSyncTailOn() { return gHooks.mpIsLipSyncTailOn && gHooks.mpIsLipSyncTailOn(); }
float GetLipSyncTail() { return gHooks.mpGetLipSyncTail ? gHooks.mpGetLipSyncTail() : 0.0f; }
float GetRegisteredVoiceLength(Symbol name) {
    return gHooks.mpGetRegisteredVoiceLength ? gHooks.mpGetRegisteredVoiceLength(name) : 0.0f;
}
float GetRegisteredVoiceLengthById(int32_t wave) {
    return gHooks.mpGetRegisteredVoiceLengthById ? gHooks.mpGetRegisteredVoiceLengthById(wave) : 0.0f;
}

}  // namespace DialogServices
