// SoundEventName<N>: the animatable name of a sound event (its identity and
// display name) and the kind that tells the three name types apart.
#pragma once

#include <cstdint>

#include "gameengine/core/symbol.h"
#include "gameengine/meta/metaintrinsics.h"
#include "gameengine/meta/metatype.h"
#include "gameengine/meta/metatypename.h"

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
