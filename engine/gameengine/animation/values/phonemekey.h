// PhonemeKey: one timed lip-sync event (which phoneme, how long it fades
// in, holds and fades out, and how strongly it shows), the value type of
// lip-sync tracks and of the property that carries the current key; and the
// phoneme symbols of compressed lip-sync tracks by stored code.
#pragma once

#include <cstdint>

#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/animated/computedvalue.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

class PhonemeKey {
public:
    // The process-wide default key: a fixed phoneme symbol (no text is
    // known for it), no fades or hold, full target contribution.
    static const PhonemeKey& GetDefault();

    // A copy of the default key.
    PhonemeKey();
    PhonemeKey(Symbol phoneme, float fadeIn, float hold, float fadeOut, float target)
        : mPhoneme(phoneme),
          mFadeInTime(fadeIn),
          mHoldTime(hold),
          mFadeOutTime(fadeOut),
          mTargetContribution(target) {}

    // As the equivalence operation (IsEquivalent).
    // Specified with no engine user named.
    bool operator==(const PhonemeKey& o) const;
    // Same phoneme and no float less or greater than its counterpart, so a
    // NaN never makes two keys differ (the equivalence operation's rule).
    bool IsEquivalent(const PhonemeKey& o) const;

    // "name [fade-in [hold [fade-out [target]]]]": the first token (at most
    // 255 characters) is the phoneme, missing numbers keep 0, 0, 0 and 1.0.
    // False, with the key unchanged, when the text holds no name.
    bool FromString(const String& text);

    static int32_t MetaOperation_FromString(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    // Keys have no text form: the operation fails and writes nothing.
    static int32_t MetaOperation_ToString(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                          void* userData);
    static int32_t MetaOperation_Equivalence(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);
    // The members in order; success only when the default serializer
    // reports it, failure for anything else it answers.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    Symbol mPhoneme;
    float mFadeInTime = 0.0f;
    float mHoldTime = 0.0f;
    float mFadeOutTime = 0.0f;
    float mTargetContribution = 1.0f;
};

// Animated, a segment holds its earlier key, and a curve gives the default
// key whatever its control keys.
template <>
struct KeyframedArithmetic<PhonemeKey> {
    static constexpr bool kDefined = true;
    static PhonemeKey Linear(const PhonemeKey& lo, const PhonemeKey&, float) { return lo; }
    static PhonemeKey Extrapolated(const PhonemeKey&, const PhonemeKey& to) { return to; }
    static PhonemeKey Curve(const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, const PhonemeKey&,
                            float) {
        return PhonemeKey();
    }
    // No rate of change: the default key on lines and curves.
    static PhonemeKey LinearSlope(const PhonemeKey&, const PhonemeKey&, float) { return PhonemeKey(); }
    static PhonemeKey CurveSlope(const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, const PhonemeKey&,
                                 float) {
        return PhonemeKey();
    }
};

namespace PhonemeCodes {
inline constexpr int32_t kCount = 69;
// The phoneme of a stored code; the empty Symbol for a code the table does
// not hold (codes reach 127) or an entry not yet named.
Symbol Get(uint32_t code);
}  // namespace PhonemeCodes

// A computed lip-sync key never changes its target.
template <>
struct ComputedValueBlend<PhonemeKey> {
    static constexpr bool kDefined = true;
    static void Blend(PhonemeKey&, const PhonemeKey&, float) {}
};

QV_META_TYPE_NAME(PhonemeKey, "class PhonemeKey");
QV_META_DECLARE_TYPE(PhonemeKey);

// The step mixer of the lip-sync keys (phonemekey.cpp).
extern template class AnimationMixer<PhonemeKey>;
