// The key texts of the language system's preferences, shared by both
// generations of language databases.
#pragma once

#include "gameengine/core/symbol.h"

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
// registered languages (Map<Symbol, Localization::Language>).
inline constexpr const char* kGameLanguageKey = "Game Language";
inline constexpr const char* kRegistryVersionKey = "Localization Registry Version";
inline constexpr const char* kRegisteredLanguagesKey = "Registered Languages";

// The project file that receives the language, and its three language keys
// (the game-language key among them).
inline constexpr const char* kProjectLanguageFile = "project_language.prop";
inline constexpr const char* kProjectLanguageKeys[3] = {kGameLanguageKey, "Text Language", "Audio Language"};

// The voice controller's tag of the dialog instance that plays a line.
inline constexpr const char* kDialogInstanceName = "dialog_instance";

}  // namespace DialogNames

namespace DialogSettings {

// The text estimate of a line's length: max(minimum, seconds per byte x n),
// both read from the preferences with their parents.
float EstimateTextLength(size_t bytes);

}  // namespace DialogSettings
