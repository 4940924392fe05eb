// Language and region: the language names, the storefront and locale tables,
// the platform's system language (storefronts first, then the locale) and
// its region.
#include "gameengine/app/shell/platform/languageregion.h"

#include "gameengine/app/shell/platform/platformpc.h"
#include "gameengine/app/shell/storefront/storefront.h"
#include "gameengine/core/shared/georegion.h"
#include "platform/os/system.h"

namespace {

// Turns language texts from Steam, GOG Galaxy or the system locale into one shared index, and
// territory codes into numeric geographical identifiers. Constant tables are scanned from the top
// for an exact match, and the caller of the scan chooses the value for a miss. The system language
// comes from Steam, then Galaxy, then the locale, moving on when a source is inactive or its text
// has no row. An index is a position in the list inside LanguageName, so the tables and that list
// must change together.
struct LanguageText {
    const char* mpText;
    int32_t mIndex;
};

// Two texts may share an index: "brazilian" and "portuguese" both give 9. Indices 6, 8 and 11 have
// no row here, so those languages cannot come from this table.
constexpr LanguageText kSteamTexts[] = {
    {"english", 0},  {"french", 1},    {"italian", 2},    {"german", 3},    {"spanish", 4},  {"japanese", 5},
    {"russian", 10}, {"brazilian", 9}, {"portuguese", 9}, {"tchinese", 12}, {"schinese", 7}, {"arabic", 13},
};

constexpr LanguageText kGalaxyTexts[] = {
    {"english", 0},
    {"french", 1},
    {"italian", 2},
    {"german", 3},
    {"spanish", 4},
    {"japanese", 5},
    {"russian", 10},
    {"portuguese", 9},
    {"chinese (traditional)", 12},
    {"chinese (simplified)", 7},
    {"arabic", 13},
};

// The system's languages by their ISO 639 codes.
constexpr LanguageText kLocaleLanguages[] = {
    {"ar", 13}, {"zh", 7}, {"de", 3}, {"es", 4},  {"fr", 1}, {"it", 2},
    {"ja", 5},  {"ko", 8}, {"nl", 6}, {"pl", 11}, {"pt", 9}, {"ru", 10},
};

// Taking the array by reference lets the compiler supply N, so the tables need no end marker. The
// comparison is of characters, not of pointers.
template <size_t N>
int32_t Find(const LanguageText (&table)[N], std::string_view text, int32_t none) {
    for (const LanguageText& row : table)
        if (text == row.mpText) return row.mIndex;
    return none;
}

}  // namespace

namespace {

// The regions' identifiers.
enum : int32_t {
    // These numbers are returned to callers as they stand, so they are data and not free to
    // renumber.
    kNorthernAmerica = 23581,
    kCentralAmerica = 27082,
    kSouthAmerica = 31396,
    kWesternEurope = 42483,
    kNorthernEurope = 10039882,
    kSouthernEurope = 47610,
    kEasternEurope = 47609,
    kEasternAsia = 47600,
    kSouthEasternAsia = 47599,
    kSouthernAsia = 47614,
    kWesternAsia = 47611,
    kAustraliaNewZealand = 10210825,
    kNorthernAfrica = 42487,
    kSouthernAfrica = 10039883,
};

struct Nation {
    const char* mpTerritory;
    int32_t mNation;
    int32_t mRegion;
};

// The scan does not depend on the row order, but a territory listed twice would answer with its
// first row.
constexpr Nation kNations[] = {
    {"AR", 11, kSouthAmerica},       {"AT", 14, kWesternEurope},     {"AU", 12, kAustraliaNewZealand},
    {"BE", 21, kWesternEurope},      {"BR", 32, kSouthAmerica},      {"CA", 39, kNorthernAmerica},
    {"CH", 223, kWesternEurope},     {"CL", 46, kSouthAmerica},      {"CN", 45, kEasternAsia},
    {"CO", 51, kSouthAmerica},       {"CZ", 75, kEasternEurope},     {"DE", 94, kWesternEurope},
    {"DK", 61, kNorthernEurope},     {"EG", 67, kNorthernAfrica},    {"ES", 217, kSouthernEurope},
    {"FI", 77, kNorthernEurope},     {"FR", 84, kWesternEurope},     {"GB", 242, kNorthernEurope},
    {"GR", 98, kSouthernEurope},     {"HK", 104, kEasternAsia},      {"HU", 109, kEasternEurope},
    {"ID", 111, kSouthEasternAsia},  {"IE", 68, kNorthernEurope},    {"IL", 117, kWesternAsia},
    {"IN", 113, kSouthernAsia},      {"IT", 118, kSouthernEurope},   {"JP", 122, kEasternAsia},
    {"KR", 134, kEasternAsia},       {"MX", 166, kCentralAmerica},   {"MY", 167, kSouthEasternAsia},
    {"NL", 176, kWesternEurope},     {"NO", 177, kNorthernEurope},   {"NZ", 183, kAustraliaNewZealand},
    {"PH", 201, kSouthEasternAsia},  {"PL", 191, kEasternEurope},    {"PT", 193, kSouthernEurope},
    {"RO", 200, kEasternEurope},     {"RU", 203, kEasternEurope},    {"SA", 205, kWesternAsia},
    {"SE", 221, kNorthernEurope},    {"SG", 215, kSouthEasternAsia}, {"TH", 227, kSouthEasternAsia},
    {"TR", 235, kWesternAsia},       {"TW", 237, kEasternAsia},      {"UA", 241, kEasternEurope},
    {"US", 244, kNorthernAmerica},   {"VN", 251, kSouthEasternAsia}, {"ZA", 209, kSouthernAfrica},
};

}  // namespace

// "DE" gives 94, or 42483 with region set; "de" gives -1 because case counts.
int32_t GeoIdOfTerritory(const std::string& territory, bool region) {
    for (const Nation& nation : kNations)
        if (territory == nation.mpTerritory) return region ? nation.mRegion : nation.mNation;
    return -1;
}

// The order of the strings defines the indices. A name beyond kLanguageCount would not compile,
// while one too few would leave an empty string at the end.
const String& LanguageName(int32_t index) {
    // Made once and kept: the names outlive every static that asks for them.
    static const String* const names = new String[kLanguageCount]{
        "english",
        "french",
        "italian",
        "german",
        "spanish",
        "japanese",
        "dutch",
        "chinese",
        "korean",
        "portuguese",
        "russian",
        "polish",
        "traditional_chinese",
        "arabic",
    };
    // The check also covers the -1 of a failed text lookup, which would otherwise read before the
    // array.
    return names[index >= 0 && index < kLanguageCount ? index : 0];
}

// A miss is -1 and not 0, because 0 is English and the caller must tell the two apart.
int32_t LanguageIndexFromSteamText(const String& text) { return Find(kSteamTexts, text.view(), -1); }

int32_t LanguageIndexFromGalaxyText(const String& text) { return Find(kGalaxyTexts, text.view(), -1); }

// The locale is the last source asked, so a miss such as "sv" settles on 0, English.
int32_t LanguageIndexFromLocaleLanguage(const std::string& code) { return Find(kLocaleLanguages, code, 0); }

// Nothing is kept: every call asks the storefronts and the system again.
int32_t Platform_PC::GetSystemLanguage() {
    // The holder is created and updated only while the adapter is inactive; its state is then
    // asked again, as the update may have changed it.
    if (!GetSteamAdapter().IsActive()) {
        CreateSteamHolder();
        UpdateSteam();
    }
    if (GetSteamAdapter().IsActive()) {
        const int32_t index = LanguageIndexFromSteamText(GetSteamAdapter().GetGameLanguage());
        if (index >= 0) return index;
    }
    // Also reached when Steam is active but its text has no row.
    if (!GetGalaxyAdapter().IsActive()) {
        CreateGalaxyHolder();
        UpdateGalaxy();
    }
    if (GetGalaxyAdapter().IsActive()) {
        const int32_t index = LanguageIndexFromGalaxyText(GetGalaxyAdapter().GetGameLanguage());
        if (index >= 0) return index;
    }
    // This lookup never gives -1, so the function's result always lies within 0 to 13.
    return LanguageIndexFromLocaleLanguage(os::GetUserLanguage());
}

String Platform_PC::GetRegion() { return GetUserGeoRegion(); }
