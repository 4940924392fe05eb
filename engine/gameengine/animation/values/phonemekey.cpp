// PhonemeKey: the default key, the text form, equivalence and the phoneme
// symbols of stored codes.
#include "gameengine/animation/values/phonemekey.h"

#include "gameengine/animation/mixer/animationmixertypedimpl.h"

#include <cstdio>

#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"

namespace {

// The phoneme of the default key, held as its 64-bit value only.
constexpr uint64_t kDefaultPhoneme = 0x5CA5959F3BC916C7ull;

// The array has a fixed size, so a list longer than kCount does not compile, while a shorter one
// leaves empty Symbols at the end. Order matters: a stored code is the index.
constexpr Symbol kPhonemeCodes[PhonemeCodes::kCount] = {
#include "gameengine/animation/values/phonemecodes.inc"
};

}  // namespace

const PhonemeKey& PhonemeKey::GetDefault() {
    // Must use the five-argument constructor. The default constructor calls GetDefault, so using
    // it here would re-enter this static while it is still being initialised.
    static const PhonemeKey sDefault(Symbol(kDefaultPhoneme), 0.0f, 0.0f, 0.0f, 1.0f);
    return sDefault;
}

PhonemeKey::PhonemeKey() : PhonemeKey(GetDefault()) {}

bool PhonemeKey::operator==(const PhonemeKey& o) const { return IsEquivalent(o); }

bool PhonemeKey::IsEquivalent(const PhonemeKey& o) const {
    // Neither less nor greater counts as the same, so 0.0 matches -0.0. With NaN the relation is
    // not transitive: NaN matches both 1.0 and 2.0, which differ from each other.
    const auto same = [](float a, float b) { return !(a < b) && !(a > b); };
    return mPhoneme == o.mPhoneme && same(mFadeInTime, o.mFadeInTime) && same(mHoldTime, o.mHoldTime) &&
           same(mFadeOutTime, o.mFadeOutTime) && same(mTargetContribution, o.mTargetContribution);
}

bool PhonemeKey::FromString(const String& text) {
    // One byte more than the 255 characters the format accepts, for the terminating zero.
    char name[256] = {};
    float values[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Scanning stops at the first item that does not parse, and the rest keep their defaults. "ah
    // 0.1 0.2" gives 0.1, 0.2, 0.0 and 1.0; "ah x 0.2" gives no number at all. Empty or blank text
    // returns a negative count, which is also below 1.
    if (std::sscanf(text.c_str(), "%255s %f %f %f %f", name, &values[0], &values[1], &values[2], &values[3]) <
        1)
        return false;
    *this = PhonemeKey(Symbol(static_cast<const char*>(name)), values[0], values[1], values[2], values[3]);
    return true;
}

int32_t PhonemeKey::MetaOperation_FromString(void* object, MetaClassDescription*, MetaMemberDescription*,
                                             void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    return static_cast<PhonemeKey*>(object)->FromString(*static_cast<const String*>(userData))
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

int32_t PhonemeKey::MetaOperation_ToString(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return eMetaOp_Fail;
}

int32_t PhonemeKey::MetaOperation_Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    auto* request = static_cast<EquivalenceRequest*>(userData);
    if (!object || !request || !request->mpOther) return eMetaOp_Fail;
    // The result goes into the request. Success means only that the comparison ran, so two
    // different keys also return it.
    request->mbEqual = static_cast<const PhonemeKey*>(object)->IsEquivalent(
        *static_cast<const PhonemeKey*>(request->mpOther));
    return eMetaOp_Succeed;
}

int32_t PhonemeKey::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData) {
    return Meta::DefaultSerialize(object, d, m, userData) == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Codes 0 to 68 are in the table; 69 and above give the empty Symbol.
Symbol PhonemeCodes::Get(uint32_t code) { return code < uint32_t(kCount) ? kPhonemeCodes[code] : Symbol(); }

// The mixers of the lip-sync keys: the lowest layer's key stays, the
// layers above only add to the contribution.
namespace mixer_typed_detail {
// This specialisation has to stand before the instantiation below, which would otherwise use the
// general value first and make the program ill-formed.
template <>
inline constexpr bool kKeepsLowestLayer<PhonemeKey> = true;
}  // namespace mixer_typed_detail
template class AnimationMixer<PhonemeKey>;
