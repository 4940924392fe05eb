// The choice of a line's variant by the LocalizeInfo word.
#include "gameengine/dialog/localization/localizeinfo.h"

namespace LocalData {

// Picks a line's variant by scoring each against the wanted word in one pass, while FindExact
// accepts only an equal word; both return a pointer into the caller's array, not a copy.
const LanguageResLocal* FindBest(const DCArray<LanguageResLocal>& variants, LocalizeInfo info) {
    const LanguageResLocal* best = nullptr;
    int32_t bestScore = -1;
    for (int32_t i = 0; i < variants.GetSize(); ++i) {
        const int32_t score = LocalizeInfo::Score(variants[i].mLocalInfo, info);
        // Scores of 100, 102 and 102 give the second variant, as only a strictly higher score
        // replaces the best.
        if (score > bestScore) {
            bestScore = score;
            best = &variants[i];
        }
    }
    return best;
}

const LanguageResLocal* FindExact(const DCArray<LanguageResLocal>& variants, LocalizeInfo info) {
    for (int32_t i = 0; i < variants.GetSize(); ++i)
        if (variants[i].mLocalInfo == info) return &variants[i];
    return nullptr;
}

}  // namespace LocalData
