// The key texts of the language system's preferences, shared by both
// generations of language databases.
#pragma once

#include "gameengine/core/text/symbol.h"

namespace DialogNames {

// Display time of a line without voice: seconds per byte of text, and the
// least time any line is shown.
inline constexpr const char* kSecondsPerCharacterKey = "Text Display Seconds Per Character";
inline constexpr float kSecondsPerCharacterDefault = 0.075f;
inline constexpr const char* kMinimumLineLengthKey = "Text Display Minimum Time";
inline constexpr float kMinimumLineLengthDefault = 1.0f;

// The older system's current database (a String, "english.langdb" by default).
inline constexpr Symbol kLanguageDatabaseKey{0xc94f70f303ff9329ull};
inline constexpr const char* kLanguageDatabaseDefault = "english.langdb";

// The game language (String), the registry version (uint32) and the
// registered languages (Map<Symbol, Localization::Language>). The game
// language's key is known by its Symbol alone: the sound system follows it
// for the events' user language (SoundSystem::kLanguageKey).
inline constexpr Symbol kGameLanguageKey{0x077A4944320E63D9ull};
inline constexpr const char* kRegistryVersionKey = "Localization Registry Version";
inline constexpr const char* kRegisteredLanguagesKey = "Registered Languages";
// The scripted per-language property sets: a set whose keys are language
// Symbols holding each language's Handle<PropertySet>; and the set every
// one of them takes as its parent.
inline constexpr const char* kScriptedLanguagePropsKey = "Scripted Language Properties";
inline constexpr const char* kScriptedLanguageParentName = "scripted_language_defaults.prop";

// The project file that receives the language, and its three language keys:
// the game-language key and these two.
inline constexpr const char* kProjectLanguageFile = "project_language.prop";
inline constexpr const char* kProjectTextLanguageKeys[2] = {"Text Language", "Audio Language"};

// The voice controller's tag of the dialog instance that plays a line.
inline constexpr const char* kDialogInstanceName = "dialog_instance";

// ---- legacy dialogs -------------------------------------------------------------

// The editor defaults, read from the preferences: the new item's playback
// mode, the new branch's background-chore persistence, the copy postfixes of
// solo items and texts, and two keys no engine code reads.
inline constexpr const char* kToolDialogFile = "tool_dialog.prop";
inline constexpr const char* kDefaultItemPlaybackModeKey = "Default Item Playback Mode";
inline constexpr const char* kDefaultBranchPersistKey = "Default Branch Background Chore Persist Across Jumps";
inline constexpr const char* kPostfixSoloItemsKey = "Dialog - Postfix Solo Items";
inline constexpr const char* kPostfixTextItemsKey = "Dialog - Postfix Text Items";
inline constexpr const char* kCutPasteWarningKey = "Cut/Paste Between Editors Warning On";
inline constexpr const char* kPostLocalizationWarningKey = "Suppress post-localization edit warning";

// The dialog agent module and its three keys.
inline constexpr const char* kDialogModuleFile = "module_dialog.prop";
inline constexpr const char* kDialogResourceKey = "Dialog Resource";
inline constexpr const char* kDialogNameKey = "Dialog Name";
inline constexpr const char* kDialogNameDefault = "default";
inline constexpr const char* kDialogBranchKey = "Dialog Branch";

// The element kinds' default property sets, in their creation order.
inline constexpr const char* kDefaultDialogProps = "Default_Dialog_Dialog.prop";
inline constexpr const char* kDefaultBranchProps = "Default_Dialog_Branch.prop";
inline constexpr const char* kDefaultItemProps = "Default_Dialog_Item.prop";
inline constexpr const char* kDefaultExchangeProps = "Default_Dialog_Exchange.prop";
inline constexpr const char* kDefaultLineProps = "Default_Dialog_Line.prop";

// The legacy runner's state set and the item state keys.
inline constexpr const char* kRuntimeDialogLogicFile = "runtime_dialog_logic.prop";
inline constexpr const char* kItemVisibleKey = "dlg visible";
inline constexpr const char* kItemVisitedKey = "dlg visited";
inline constexpr const char* kItemCurrentExchangeKey = "dlg current exchange index";
inline constexpr const char* kItemUsedExchangesKey = "dlg used exchange IDs";
inline constexpr const char* kStatePrefix = "sp_";

// The language properties' text key read by the text functions.
inline constexpr const char* kStripDirectorsCommentsKey = "Strip director's comments";

}  // namespace DialogNames

namespace DialogSettings {

// The text estimate of a line's length: max(minimum, seconds per byte x n),
// both read from the preferences with their parents.
float EstimateTextLength(size_t bytes);

}  // namespace DialogSettings
