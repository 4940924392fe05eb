// SoundEventName<N>: the animatable name of a sound event (its identity and
// display name) and the kind that tells the three name types apart, with how
// animated names blend and enter results.
#pragma once

#include <cstdint>

#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/base/metatypename.h"

class SoundEventNameBase {
public:
    SoundEventNameBase() = default;
    explicit SoundEventNameBase(int32_t kind) : mKind(kind) {}
    // Copies both names and the kind.
    SoundEventNameBase(const SoundEventNameBase&) = default;
    SoundEventNameBase& operator=(const SoundEventNameBase&) = default;
    ~SoundEventNameBase() = default;

    // Two names are equal by their event identity alone.
    bool operator==(const SoundEventNameBase& other) const { return mEventGuid == other.mEventGuid; }
    int32_t GetKind() const { return mKind; }

    static int32_t MetaOperation_Equivalence(void* object, MetaClassDescription* type,
                                             MetaMemberDescription* member, void* userData);

    Symbol mEventGuid;
    Symbol mEventDisplayName;
    int32_t mKind = 0;  // not stored: the type's constructor gives it
};

template <int N>
class SoundEventName : public SoundEventNameBase {
public:
    SoundEventName() : SoundEventNameBase(N) {}
    SoundEventName(const SoundEventName&) = default;
    SoundEventName& operator=(const SoundEventName&) = default;
};

// An evaluated name goes into a result by its two names: the result's own
// kind stays.
template <int N>
struct AnimatedValueStore<SoundEventName<N>> {
    static void Assign(SoundEventName<N>& target, const SoundEventName<N>& value) {
        target.mEventGuid = value.mEventGuid;
        target.mEventDisplayName = value.mEventDisplayName;
    }
};

// Names switch at the middle of a segment and a curve takes its first
// control name; every value made here is of kind N with the chosen names.
template <int N>
struct KeyframedArithmetic<SoundEventName<N>> {
    using Name = SoundEventName<N>;
    static constexpr bool kDefined = true;
    static constexpr bool kCurveFromFirst = true;
    static Name Linear(const Name& lo, const Name& hi, float u) { return NamesOf(u >= 0.5f ? hi : lo); }
    static Name Extrapolated(const Name& from, const Name&) { return NamesOf(from); }
    static Name Curve(const Name& p0, const Name&, const Name&, const Name&, float) { return NamesOf(p0); }
    // Rates of change: a line's is its earlier key's names, a curve's its first control name.
    static Name LinearSlope(const Name& lo, const Name&, float) { return NamesOf(lo); }
    static Name CurveSlope(const Name& p0, const Name&, const Name&, const Name&, float) { return NamesOf(p0); }

private:
    static Name NamesOf(const SoundEventNameBase& value) {
        Name out;
        out.mEventGuid = value.mEventGuid;
        out.mEventDisplayName = value.mEventDisplayName;
        return out;
    }
};

QV_META_TYPE_NAME(SoundEventNameBase, "class SoundEventNameBase");
template <int N>
struct MetaTypeName<SoundEventName<N>> : MetaTemplateTypeName<"class SoundEventName", MetaValueArg<N>> {};

template <>
struct MetaType<SoundEventNameBase> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
template <int N>
struct MetaType<SoundEventName<N>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

extern template struct MetaType<SoundEventName<0>>;
extern template struct MetaType<SoundEventName<1>>;
extern template struct MetaType<SoundEventName<2>>;

// The step mixers of the three name types (soundeventname.cpp).
extern template class AnimationMixer<SoundEventName<0>>;
extern template class AnimationMixer<SoundEventName<1>>;
extern template class AnimationMixer<SoundEventName<2>>;
