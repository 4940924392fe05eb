// LocalizeInfo: the 32-bit word that says which variant of a line is wanted
// (a language index in the low byte, 24 localization flags above it), and
// LanguageResLocal, one localized variant of a line with the best-match choice.
#pragma once

#include <cstdint>

#include "gameengine/core/string.h"
#include "gameengine/core/symbol.h"
#include "gameengine/meta/dcarray.h"
#include "gameengine/meta/flags.h"
#include "gameengine/meta/metaintrinsics.h"

class LocalizeInfo {
public:
    static constexpr uint32_t kLanguageMask = 0xFFu;
    static constexpr int32_t kFlagCount = 24;

    LocalizeInfo() = default;
    explicit LocalizeInfo(uint32_t word) : mFlags(word) {}

    uint32_t GetWord() const { return mFlags.mFlags; }
    int32_t GetLanguageIndex() const { return static_cast<int32_t>(mFlags.mFlags & kLanguageMask); }
    // The word without its language byte.
    uint32_t GetFlags() const { return mFlags.mFlags & ~kLanguageMask; }
    // 1..255; anything else is refused and changes nothing.
    bool SetLanguageIndex(int32_t index);
    // Flag n (0..23) lives at bit n+8; other numbers are refused.
    bool SetFlag(int32_t n, bool on);
    bool TestFlag(int32_t n) const;
    // The registered language's index (below registry version 3 also the
    // built-in table's); false for the empty symbol and an unknown name.
    bool SetLanguage(Symbol language);
    // The game language of the preferences.
    bool SetLanguageFromPreferences();
    void Clear() { mFlags.mFlags = 0; }

    // How well a stored variant's word fits the wanted one: 100 for the same
    // language, plus every stored flag when any of them is wanted.
    static int32_t Score(LocalizeInfo stored, LocalizeInfo wanted);

    // From a language name Symbol: that language's index, 1 for an empty or
    // unregistered name; other sources convert by default.
    static int32_t MetaOperation_ConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);

    friend bool operator==(LocalizeInfo a, LocalizeInfo b) { return a.mFlags == b.mFlags; }

    Flags mFlags;
};

struct LanguageResLocal {
    String mPrefix;
    String mText;
    LocalizeInfo mLocalInfo;
};

namespace LocalData {

// The variant that scores best for info; of equal scores the earlier one, and
// any variant beats none. Null only for an empty array.
const LanguageResLocal* FindBest(const DCArray<LanguageResLocal>& variants, LocalizeInfo info);
// The first variant whose word equals info exactly, or null.
const LanguageResLocal* FindExact(const DCArray<LanguageResLocal>& variants, LocalizeInfo info);

}  // namespace LocalData

QV_META_TYPE_NAME(LocalizeInfo, "class LocalizeInfo");
QV_META_DECLARE_TYPE(LocalizeInfo);
QV_META_TYPE_NAME(LanguageResLocal, "class LanguageResLocal");
QV_META_DECLARE_TYPE(LanguageResLocal);
