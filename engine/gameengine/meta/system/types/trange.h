// TRange<T>: a closed range {min, max} of a value type.
#pragma once

#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/containers/sarray.h"

template <class T>
class TRange {
public:
    constexpr TRange() = default;
    constexpr TRange(T low, T high) : min(low), max(high) {}

    bool Contains(const T& value) const { return !(value < min) && !(max < value); }
    // Specified with no engine user named.
    friend constexpr bool operator==(const TRange& a, const TRange& b) {
        return a.min == b.min && a.max == b.max;
    }

    T min{};
    T max{};
};

template <class T>
struct MetaTypeName<TRange<T>> : MetaTemplateTypeName<"class TRange", T> {};

// Members "min" and "max"; no operations of its own. Instantiated in trange.cpp.
template <class T>
struct MetaType<TRange<T>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

QV_DECLARE_INSTANCE(TRange<float>);
QV_DECLARE_INSTANCE(TRange<uint32_t>);
// A new slot, or one set from no value, holds {0, 0}.
QV_DECLARE_CONTAINER(DCArray<TRange<uint32_t>>);
QV_DECLARE_INSTANCE(SArray<TRange<float>, 3>);
