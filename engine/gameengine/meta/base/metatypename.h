// Compile-time type names: the spelling each described type's name takes in
// stored files, one trait per type, composed for templates.
#pragma once

#include <cstddef>
#include <cstdint>

// The names are those the engine's files were written with: a keyword before
// class names ("class Map<class Symbol,float,struct std::less<class Symbol> >"),
// no blank after commas, a blank between two closing brackets, "__int64" for
// the 64-bit integers and the "* __ptr64" pointer form. They are written out
// here rather than read from the compiler, whose spellings differ.

// A NUL-terminated text fixed at compile time; usable as a template argument.
template <size_t N>
struct MetaFixedString {
    char mText[N] = {};

    constexpr MetaFixedString() = default;
    constexpr MetaFixedString(const char (&text)[N]) {
        for (size_t i = 0; i < N; ++i)
            mText[i] = text[i];
    }
    static constexpr size_t Length() { return N - 1; }
    constexpr char Last() const { return N > 1 ? mText[N - 2] : '\0'; }
    constexpr bool StartsWith(const char* prefix) const {
        for (size_t i = 0; prefix[i]; ++i)
            if (i >= N - 1 || mText[i] != prefix[i]) return false;
        return true;
    }
};

template <size_t A, size_t B>
constexpr MetaFixedString<A + B - 1> operator+(const MetaFixedString<A>& a, const MetaFixedString<B>& b) {
    MetaFixedString<A + B - 1> out;
    for (size_t i = 0; i < A - 1; ++i)
        out.mText[i] = a.mText[i];
    for (size_t i = 0; i < B; ++i)
        out.mText[A - 1 + i] = b.mText[i];
    return out;
}

template <size_t A, size_t B>
constexpr auto operator+(const MetaFixedString<A>& a, const char (&b)[B]) {
    return a + MetaFixedString<B>(b);
}

// The trait. Specialise it with `static constexpr MetaFixedString kName{...}`,
// through QV_META_TYPE_NAME for plain types or by deriving from the composing
// helpers below for templates.
template <class T>
struct MetaTypeName;

template <class T>
inline constexpr auto kMetaTypeName = MetaTypeName<T>::kName;

// The name as a C string with static storage.
template <class T>
constexpr const char* GetMetaTypeName() {
    return kMetaTypeName<T>.mText;
}

#define QV_META_TYPE_NAME(Type, text)                 \
    template <>                                       \
    struct MetaTypeName<Type> {                       \
        static constexpr MetaFixedString kName{text}; \
    }

namespace meta_typename_detail {

template <class First, class... Rest>
constexpr auto JoinNames() {
    if constexpr (sizeof...(Rest) == 0)
        return kMetaTypeName<First>;
    else
        return kMetaTypeName<First> + "," + JoinNames<Rest...>();
}

template <auto kText>
constexpr auto CloseTemplate() {
    if constexpr (kText.Last() == '>')
        return kText + " >";
    else
        return kText + ">";
}

template <auto kText>
constexpr size_t KeywordLength() {
    if constexpr (kText.StartsWith("class "))
        return 6;
    else if constexpr (kText.StartsWith("struct "))
        return 7;
    else if constexpr (kText.StartsWith("enum "))
        return 5;
    else
        return 0;
}

template <auto kText>
constexpr auto StripKeyword() {
    constexpr size_t skip = KeywordLength<kText>();
    MetaFixedString<kText.Length() + 1 - skip> out;
    for (size_t i = 0; i + skip <= kText.Length(); ++i)
        out.mText[i] = kText.mText[i + skip];
    return out;
}

template <auto kValue>
constexpr auto Decimal() {
    constexpr bool negative = kValue < 0;
    constexpr auto magnitude =
        negative ? 0ull - static_cast<unsigned long long>(kValue) : static_cast<unsigned long long>(kValue);
    constexpr size_t digits = [] {
        size_t n = 1;
        for (auto v = magnitude; v >= 10; v /= 10)
            ++n;
        return n;
    }();
    MetaFixedString<digits + (negative ? 1 : 0) + 1> out;
    auto v = magnitude;
    for (size_t i = digits; i > 0; --i, v /= 10)
        out.mText[(negative ? 1 : 0) + i - 1] = char('0' + v % 10);
    if (negative) out.mText[0] = '-';
    return out;
}

}  // namespace meta_typename_detail

// "<prefix><arg,arg,...>" with the blank before a closing bracket that follows
// another; the prefix carries the keyword and any namespace ("struct std::less").
template <MetaFixedString kPrefix, class... Args>
struct MetaTemplateTypeName {
    static constexpr auto kName =
        meta_typename_detail::CloseTemplate<kPrefix + "<" + meta_typename_detail::JoinNames<Args...>()>();
};

// An integral template argument, written in decimal: SArray<T,N> names itself
// as MetaTemplateTypeName<"class SArray", T, MetaValueArg<N>>.
template <auto kValue>
struct MetaValueArg {};

template <auto kValue>
struct MetaTypeName<MetaValueArg<kValue>> {
    static constexpr auto kName = meta_typename_detail::Decimal<kValue>();
};

// A class declared inside another: "<keyword> Outer<...>::Name".
template <MetaFixedString kKeyword, class Outer, MetaFixedString kNested>
struct MetaNestedTypeName {
    static constexpr auto kName =
        kKeyword + " " + meta_typename_detail::StripKeyword<kMetaTypeName<Outer>>() + "::" + kNested;
};

template <class T>
struct MetaTypeName<T*> {
    static constexpr auto kName = kMetaTypeName<T> + " * __ptr64";
};

template <class T>
struct MetaTypeName<const T> {
    static constexpr auto kName = kMetaTypeName<T> + " const";
};

QV_META_TYPE_NAME(bool, "bool");
QV_META_TYPE_NAME(char, "char");
// Only as the pointee of "void * __ptr64", the untyped address key.
QV_META_TYPE_NAME(void, "void");
QV_META_TYPE_NAME(signed char, "signed char");
QV_META_TYPE_NAME(unsigned char, "unsigned char");
QV_META_TYPE_NAME(short, "short");
QV_META_TYPE_NAME(unsigned short, "unsigned short");
QV_META_TYPE_NAME(int, "int");
QV_META_TYPE_NAME(unsigned int, "unsigned int");
// The 8-byte long of this platform is the files' 64-bit integer; the 4-byte
// "long" of the files is MetaLong32 below.
static_assert(sizeof(long) == 8);
QV_META_TYPE_NAME(long, "__int64");
QV_META_TYPE_NAME(unsigned long, "unsigned __int64");
QV_META_TYPE_NAME(long long, "__int64");
QV_META_TYPE_NAME(unsigned long long, "unsigned __int64");
QV_META_TYPE_NAME(float, "float");
QV_META_TYPE_NAME(double, "double");

// The 4-byte integers the files name "long" and "unsigned long".
struct MetaLong32 {
    int32_t mValue;
};
struct MetaULong32 {
    uint32_t mValue;
};
QV_META_TYPE_NAME(MetaLong32, "long");
QV_META_TYPE_NAME(MetaULong32, "unsigned long");
