// Language and region: the engine's language names by index, and the tables
// that turn a storefront's language text or the system locale into an index.
#pragma once

#include <cstdint>
#include <string>

#include "gameengine/core/base/string.h"

constexpr int32_t kLanguageCount = 14;

// "english", "french", ... "arabic" for 0 to 13; "english" for any other index.
const String& LanguageName(int32_t index);

// The index a Steam language text names (exact, case-sensitive); -1 for none.
int32_t LanguageIndexFromSteamText(const String& text);
// The index a GOG Galaxy language text names; -1 for none.
int32_t LanguageIndexFromGalaxyText(const String& text);
// The index of a locale's language code ("ko" gives 8); 0 for any other code.
// Traditional Chinese (12) only ever comes from a storefront.
int32_t LanguageIndexFromLocaleLanguage(const std::string& code);

// The operating system's geographical identifier of a territory (an upper-case
// ISO 3166 code): of class nation, or with `region` that of the region the
// nation lies in; -1 for a territory the table does not hold.
int32_t GeoIdOfTerritory(const std::string& territory, bool region);
