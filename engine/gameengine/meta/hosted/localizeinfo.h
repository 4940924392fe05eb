// LocalizeInfo: the 32-bit word that says which variant of a line is wanted
// (a language index in the low byte, 24 localization flags above it). Chores
// store the word they are synchronized to and the language code chooses line
// variants by it, so the record sits here, below both. Languages have their
// names in the language code: SetLanguage and SetLanguageFromPreferences are
// defined there (dialog/localization/localization.cpp), and the conversion from a language
// name asks the lookup that code installs.
#pragma once

#include <cstdint>

#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

class LocalizeInfo {
public:
    static constexpr uint32_t kLanguageMask = 0xFFu;
    static constexpr int32_t kFlagCount = 24;

    LocalizeInfo() = default;
    // Test double's entry: tests build a localization word directly.
    explicit LocalizeInfo(uint32_t word) : mFlags(word) {}

    uint32_t GetWord() const { return mFlags.mFlags; }
    int32_t GetLanguageIndex() const { return static_cast<int32_t>(mFlags.mFlags & kLanguageMask); }
    // The word without its language byte.
    uint32_t GetFlags() const { return mFlags.mFlags & ~kLanguageMask; }
    // 1..255; anything else is refused and changes nothing.
    bool SetLanguageIndex(int32_t index);
    // Flag n (0..23) lives at bit n+8; other numbers are refused.
    bool SetFlag(int32_t n, bool on);
    // The registered language's index (below registry version 3 also the
    // built-in table's); false for the empty symbol and an unknown name.
    bool SetLanguage(Symbol language);
    // The game language of the preferences.
    // Specified with no engine user named.
    bool SetLanguageFromPreferences();
    void Clear() { mFlags.mFlags = 0; }

    // How well a stored variant's word fits the wanted one: 100 for the same
    // language, plus every stored flag when any of them is wanted.
    static int32_t Score(LocalizeInfo stored, LocalizeInfo wanted);

    // The index of a language name, false for a name that is no language;
    // the language code installs it (null removes it).
    using LanguageIndexLookup = bool (*)(Symbol language, int32_t& index);
    static void SetLanguageIndexLookup(LanguageIndexLookup lookup);

    // From a language name Symbol: that language's index (the word stays 0
    // for one outside 1..255), 1 for an empty or unregistered name (and for
    // every name while no lookup is installed); other sources convert by
    // default.
    static int32_t MetaOperation_ConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);

    friend bool operator==(LocalizeInfo a, LocalizeInfo b) { return a.mFlags == b.mFlags; }

    Flags mFlags;
};

QV_META_TYPE_NAME(LocalizeInfo, "class LocalizeInfo");
QV_META_DECLARE_TYPE(LocalizeInfo);
