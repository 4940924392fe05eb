// EnumBase and the enumeration wrappers: a stored enumeration is one int32
// mVal whose description names the values, with the text, comparison and
// integer conversion operations every wrapper shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "gameengine/meta/system/description/metatype.h"

// The empty base of every wrapper; never serialized itself.
class EnumBase {};

QV_META_TYPE_NAME(EnumBase, "class EnumBase");

template <>
struct MetaType<EnumBase> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

// One named value of a wrapper's list.
struct EnumValueName {
    const char* mName;
    int32_t mValue;
};

namespace Meta {

// Fills a wrapper description after its name and size: class flags 0x8008,
// the wrapper type functions, ConvertFrom, FromString, ToString and
// Equivalence in that order, the member mVal (flag 0x40, int32) with the
// values pushed in list order, then Baseclass_EnumBase. The records are the
// wrapper's static storage.
void FillEnumWrapper(MetaClassDescription* d, MetaOperationDescription (&operations)[4],
                     MetaMemberDescription (&members)[2], MetaEnumDescription* records,
                     const EnumValueName* values, size_t count);

// The wrapper operations; each finds the value list on the description's
// first member. Names match exactly, case and blanks included.
int32_t EnumConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t EnumFromString(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t EnumToString(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
int32_t EnumEquivalence(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);

}  // namespace Meta

// A wrapper type: mVal alone (the base is empty), any 32-bit number held.
#define QV_ENUM_WRAPPER(Type)                                                         \
    struct Type : EnumBase {                                                          \
        int32_t mVal = 0;                                                             \
        constexpr Type() = default;                                                   \
        constexpr explicit Type(int32_t value) : mVal(value) {}                       \
        friend constexpr bool operator==(Type a, Type b) { return a.mVal == b.mVal; } \
    }

// Its stored name and description, at global scope.
#define QV_ENUM_WRAPPER_META(Type, storedName)                            \
    QV_META_TYPE_NAME(Type, storedName);                                  \
    template <>                                                           \
    struct MetaType<Type> {                                               \
        static void RegisterMetaClass(MetaClassDescription* description); \
    }

// The fill of a wrapper's description with its values in registration
// order, in the .cpp that holds the catalogue.
#define QV_ENUM_VALUES(Type, ...)                                                               \
    static_assert(sizeof(Type) == 4 && offsetof(Type, mVal) == 0);                              \
    void MetaType<Type>::RegisterMetaClass(MetaClassDescription* d) {                           \
        static constexpr EnumValueName kValues[] = {__VA_ARGS__};                               \
        static MetaOperationDescription sOperations[4];                                         \
        static MetaMemberDescription sMembers[2];                                               \
        static MetaEnumDescription sRecords[std::size(kValues)];                                \
        Meta::FillEnumWrapper(d, sOperations, sMembers, sRecords, kValues, std::size(kValues)); \
    }
