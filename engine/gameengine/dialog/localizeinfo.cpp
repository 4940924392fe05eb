// LocalizeInfo's word, its match score and the choice of a line's variant.
#include "gameengine/dialog/localizeinfo.h"

#include <bit>

bool LocalizeInfo::SetLanguageIndex(int32_t index) {
    if (index < 1 || index > 255) return false;
    mFlags.mFlags = (mFlags.mFlags & ~kLanguageMask) | static_cast<uint32_t>(index);
    return true;
}

bool LocalizeInfo::SetFlag(int32_t n, bool on) {
    if (n < 0 || n >= kFlagCount) return false;
    const uint32_t bit = 1u << (n + 8);
    if (on)
        mFlags.Set(bit);
    else
        mFlags.Clear(bit);
    return true;
}

bool LocalizeInfo::TestFlag(int32_t n) const {
    return n >= 0 && n < kFlagCount && mFlags.Test(1u << (n + 8));
}

int32_t LocalizeInfo::Score(LocalizeInfo stored, LocalizeInfo wanted) {
    int32_t s = stored.GetLanguageIndex() == wanted.GetLanguageIndex() ? 100 : 0;
    const uint32_t storedFlags = stored.GetFlags();
    // All of the stored flags count, not only the shared ones: a variant made
    // for more of the wanted situation's flags is the more specific one.
    if ((storedFlags & wanted.GetWord()) != 0) s += std::popcount(storedFlags);
    return s;
}

namespace LocalData {

const LanguageResLocal* FindBest(const DCArray<LanguageResLocal>& variants, LocalizeInfo info) {
    const LanguageResLocal* best = nullptr;
    int32_t bestScore = -1;
    for (int32_t i = 0; i < variants.GetSize(); ++i) {
        const int32_t score = LocalizeInfo::Score(variants[i].mLocalInfo, info);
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
