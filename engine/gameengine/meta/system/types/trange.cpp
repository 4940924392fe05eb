// The TRange instances and their descriptions.
#include "gameengine/meta/system/types/trange.h"

#include "gameengine/meta/system/containers/sarrayimpl.h"

// Describes a range as two members of its value type, and instantiates that for the ranges and the
// range array the engine uses.
template <class T>
void MetaType<TRange<T>>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sMin, sMax;
    // Offsets are measured on this object as byte distances from its start: 0 and 4 for a float
    // range.
    static const TRange<T> probe;
    const auto offset = [](const T& field) {
        return int64_t(reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&probe));
    };
    d->AddFlags(MetaFlag_NotBlocked | MetaFlag_Bit4);
    d->mTypeFunctions = &MetaTypeFunctionsOf<TRange<T>>::kTable;
    d->AddMember(&sMin, "min", offset(probe.min), 0, GetMetaClassDescription<T>());
    d->AddMember(&sMax, "max", offset(probe.max), 0, GetMetaClassDescription<T>());
}

QV_INSTANTIATE(TRange<float>);
QV_INSTANTIATE(TRange<uint32_t>);
QV_INSTANTIATE(SArray<TRange<float>, 3>);
