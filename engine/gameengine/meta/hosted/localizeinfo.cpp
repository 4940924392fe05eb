// LocalizeInfo's word, its match score and the conversion from a language name.
#include "gameengine/meta/hosted/localizeinfo.h"

#include <atomic>
#include <bit>

#include "gameengine/meta/system/description/metaoperations.h"

namespace {

std::atomic<LocalizeInfo::LanguageIndexLookup> gLookup{nullptr};

}  // namespace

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

int32_t LocalizeInfo::Score(LocalizeInfo stored, LocalizeInfo wanted) {
    int32_t s = stored.GetLanguageIndex() == wanted.GetLanguageIndex() ? 100 : 0;
    const uint32_t storedFlags = stored.GetFlags();
    // All of the stored flags count, not only the shared ones: a variant made
    // for more of the wanted situation's flags is the more specific one.
    if ((storedFlags & wanted.GetWord()) != 0) s += std::popcount(storedFlags);
    return s;
}

void LocalizeInfo::SetLanguageIndexLookup(LanguageIndexLookup lookup) {
    gLookup.store(lookup, std::memory_order_release);
}

int32_t LocalizeInfo::MetaOperation_ConvertFrom(void* object, MetaClassDescription* d,
                                                MetaMemberDescription* m, void* userData) {
    const auto* request = static_cast<const ConvertFromRequest*>(userData);
    if (!object || !request || !request->mpSource ||
        request->mpSourceType != GetMetaClassDescription<Symbol>())
        return Meta::DefaultConvertFrom(object, d, m, userData);
    auto* info = static_cast<LocalizeInfo*>(object);
    info->Clear();
    const Symbol& language = *static_cast<const Symbol*>(request->mpSource);
    int32_t index = 0;
    const LanguageIndexLookup lookup = gLookup.load(std::memory_order_acquire);
    // A registered language outside 1..255 leaves the word 0.
    if (!language.IsEmpty() && lookup && lookup(language, index))
        info->SetLanguageIndex(index);
    else
        info->SetLanguageIndex(1);
    return eMetaOp_Succeed;
}
