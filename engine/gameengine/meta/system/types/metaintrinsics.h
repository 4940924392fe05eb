// Descriptions of the intrinsic types: the engine's fixed-name numbers and
// bool, the compiler's built-in integers, String, DebugString and Symbol.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/base/debugstring.h"
#include "gameengine/meta/system/description/metatype.h"

QV_META_TYPE_NAME(String, "class String");
QV_META_TYPE_NAME(DebugString, "class DebugString");
QV_META_TYPE_NAME(Symbol, "class Symbol");

#define QV_META_DECLARE_TYPE(Type)                                        \
    template <>                                                           \
    struct MetaType<Type> {                                               \
        static void RegisterMetaClass(MetaClassDescription* description); \
    }

#define QV_META_DECLARE_FIXED_NAME_TYPE(Type, name)                       \
    template <>                                                           \
    struct MetaType<Type> {                                               \
        static constexpr const char* kDescriptionName = name;             \
        static void RegisterMetaClass(MetaClassDescription* description); \
    }

// The engine's own numbers are described under fixed names.
QV_META_DECLARE_FIXED_NAME_TYPE(int8_t, "int8");
QV_META_DECLARE_FIXED_NAME_TYPE(uint8_t, "uint8");
QV_META_DECLARE_FIXED_NAME_TYPE(int16_t, "int16");
QV_META_DECLARE_FIXED_NAME_TYPE(uint16_t, "uint16");
QV_META_DECLARE_FIXED_NAME_TYPE(int32_t, "int32");
QV_META_DECLARE_FIXED_NAME_TYPE(uint32_t, "uint32");
QV_META_DECLARE_FIXED_NAME_TYPE(int64_t, "int64");
QV_META_DECLARE_FIXED_NAME_TYPE(uint64_t, "uint64");
QV_META_DECLARE_FIXED_NAME_TYPE(float, "float");
QV_META_DECLARE_FIXED_NAME_TYPE(double, "double");
QV_META_DECLARE_FIXED_NAME_TYPE(bool, "bool");
// A String is described with 40 bytes, the size the layout files give it;
// the object itself is smaller (15 bytes of text held in place).
template <>
struct MetaType<String> {
    static constexpr uint32_t kDescriptionSize = 40;
    static void RegisterMetaClass(MetaClassDescription* description);
};
QV_META_DECLARE_TYPE(DebugString);
QV_META_DECLARE_TYPE(Symbol);

class MetaStream;
struct MetaMemberDescription;

namespace Meta {
// A conversion into a String (the object): a String source's text is
// copied; any other source goes to the default conversion. DebugString's
// conversion.
int32_t ConvertIntoString(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);
}  // namespace Meta

// A compiler built-in integer described under the name the files' type
// information gives it ("int", "long", "unsigned __int64"), beside the
// engine's fixed-name description of the same width. T is one of char,
// unsigned char, short, unsigned short, int, unsigned int, MetaLong32,
// MetaULong32, long long and unsigned long long.
template <class T>
struct MetaBuiltin {
    T mValue;
};

template <class T>
struct MetaTypeName<MetaBuiltin<T>> {
    static constexpr auto kName = kMetaTypeName<T>;
};

template <class T>
struct MetaType<MetaBuiltin<T>> {
    static void RegisterMetaClass(MetaClassDescription* description) {
        description->AssignFlags(MetaFlag_NotBlocked);
        description->mTypeFunctions = &MetaPlainTypeFunctions<sizeof(T)>::kTable;
    }
};
