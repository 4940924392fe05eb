// The operations of the intrinsic and animatable value types: values from
// text, equality, and the creators of animation mixers and computed values.
#include <cstdlib>
#include <cstring>

#include "gameengine/meta/system/animated/computedvalue.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/types/metavaluetypes.h"

namespace {

const String& Text(void* userData) { return *static_cast<const String*>(userData); }

// ---------------------------------------------------------------------------
// Values from text

int32_t StringFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* out = static_cast<String*>(object);
    if (out != userData) *out = Text(userData);
    return eMetaOp_Succeed;
}

int32_t BoolFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    static const char* const kTrue[] = {"true", "1", "True", "TRUE", "t", "T"};
    const String& text = Text(userData);
    bool value = false;
    for (const char* t : kTrue)
        if (text == t) value = true;
    *static_cast<bool*>(object) = value;
    return eMetaOp_Succeed;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The leading decimal number after white space and one optional sign: its
// sign and its magnitude, held at `limit` when it is larger.
const char* ReadDecimal(const char* p, bool* negative, unsigned long long limit,
                        unsigned long long* magnitude) {
    while (IsSpace(*p))
        ++p;
    *negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    unsigned long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + unsigned(*p - '0');
        if (value > limit) value = limit + 1;
    }
    *magnitude = value;
    return p;
}

// Signed: the 32-bit result saturates; narrower types keep its low bits.
template <class T>
int32_t SignedFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    bool negative;
    unsigned long long magnitude;
    ReadDecimal(Text(userData).c_str(), &negative, 0x80000000ull, &magnitude);
    int32_t value;
    if (negative)
        value = magnitude >= 0x80000000ull ? INT32_MIN : -int32_t(magnitude);
    else
        value = magnitude > 0x7FFFFFFFull ? INT32_MAX : int32_t(magnitude);
    *static_cast<T*>(object) = T(value);
    return eMetaOp_Succeed;
}

// Unsigned: a leading '-' negates modulo 2^32; a magnitude above 4294967295
// gives 4294967295 whatever the sign; narrower types keep the low bits.
template <class T>
int32_t UnsignedFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    bool negative;
    unsigned long long magnitude;
    ReadDecimal(Text(userData).c_str(), &negative, 0xFFFFFFFFull, &magnitude);
    uint32_t value;
    if (magnitude > 0xFFFFFFFFull)
        value = 0xFFFFFFFFu;
    else
        value = negative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
    *static_cast<T*>(object) = T(value);
    return eMetaOp_Succeed;
}

// The 64-bit parsers accept digits only (and, signed, one leading '-'),
// wrapping modulo 2^64; anything else fails and keeps the old value.
bool ParseDigits(const char* p, size_t n, uint64_t* out) {
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        value = value * 10 + uint64_t(p[i] - '0');
    }
    *out = value;
    return true;
}

int32_t Int64FromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const String& text = Text(userData);
    const bool negative = !text.empty() && text[0] == '-';
    uint64_t value;
    if (!ParseDigits(text.data() + (negative ? 1 : 0), text.size() - (negative ? 1 : 0), &value))
        return eMetaOp_Fail;
    *static_cast<int64_t*>(object) = int64_t(negative ? 0 - value : value);
    return eMetaOp_Succeed;
}

int32_t UInt64FromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const String& text = Text(userData);
    uint64_t value;
    if (!ParseDigits(text.data(), text.size(), &value)) return eMetaOp_Fail;
    *static_cast<uint64_t*>(object) = value;
    return eMetaOp_Succeed;
}

// The standard conversion of the longest valid prefix, at double precision.
template <class T>
int32_t RealFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    *static_cast<T*>(object) = T(std::strtod(Text(userData).c_str(), nullptr));
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// Equality: the bits of the value, so float 0.0 and -0.0 differ and a NaN
// equals a copy of itself.

template <size_t kBytes>
int32_t BytesEqual(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<EquivalenceRequest*>(userData);
    request->mbEqual = std::memcmp(object, request->mpOther, kBytes) == 0;
    return eMetaOp_Succeed;
}

int32_t StringEqual(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<EquivalenceRequest*>(userData);
    request->mbEqual = *static_cast<const String*>(object) == *static_cast<const String*>(request->mpOther);
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// Mixers (made by the animation area's maker) and computed values: a failed
// allocation yields null and still succeeds; callers treat null as none.

template <class T>
constexpr MetaClassDescription* (*kGet)() = &GetMetaClassDescription<T>;

template <class T>
constexpr MetaInstallEntry MixerEntry() {
    return {kGet<T>, {MetaOperation_CreateAnimMixer, &Meta::CreateAnimMixerThroughMaker}};
}

template <class T>
constexpr MetaInstallEntry ComputedEntry() {
    return {kGet<T>, {MetaOperation_CreateComputedValue, &CreateComputedValueOf<T>}};
}

}  // namespace

namespace Meta {

void InstallFromStringOps() {
    static MetaInstallEntry sEntries[] = {
        {kGet<String>, {MetaOperation_FromString, &StringFromString}},
        {kGet<DebugString>, {MetaOperation_FromString, &StringFromString}},
        {kGet<bool>, {MetaOperation_FromString, &BoolFromString}},
        {kGet<int8_t>, {MetaOperation_FromString, &SignedFromString<int8_t>}},
        {kGet<int16_t>, {MetaOperation_FromString, &SignedFromString<int16_t>}},
        {kGet<int32_t>, {MetaOperation_FromString, &SignedFromString<int32_t>}},
        {kGet<int64_t>, {MetaOperation_FromString, &Int64FromString}},
        {kGet<uint8_t>, {MetaOperation_FromString, &UnsignedFromString<uint8_t>}},
        {kGet<uint16_t>, {MetaOperation_FromString, &UnsignedFromString<uint16_t>}},
        {kGet<uint32_t>, {MetaOperation_FromString, &UnsignedFromString<uint32_t>}},
        {kGet<uint64_t>, {MetaOperation_FromString, &UInt64FromString}},
        {kGet<float>, {MetaOperation_FromString, &RealFromString<float>}},
        {kGet<double>, {MetaOperation_FromString, &RealFromString<double>}},
    };
    InstallEntries(sEntries);
}

void InstallEquivalenceOps() {
    static MetaInstallEntry sEntries[] = {
        {kGet<bool>, {MetaOperation_Equivalence, &BytesEqual<1>}},
        {kGet<int8_t>, {MetaOperation_Equivalence, &BytesEqual<1>}},
        {kGet<uint8_t>, {MetaOperation_Equivalence, &BytesEqual<1>}},
        {kGet<int16_t>, {MetaOperation_Equivalence, &BytesEqual<2>}},
        {kGet<uint16_t>, {MetaOperation_Equivalence, &BytesEqual<2>}},
        {kGet<int32_t>, {MetaOperation_Equivalence, &BytesEqual<4>}},
        {kGet<uint32_t>, {MetaOperation_Equivalence, &BytesEqual<4>}},
        {kGet<float>, {MetaOperation_Equivalence, &BytesEqual<4>}},
        {kGet<double>, {MetaOperation_Equivalence, &BytesEqual<8>}},
        {kGet<String>, {MetaOperation_Equivalence, &StringEqual}},
    };
    InstallEntries(sEntries);
}

// The animatable types of the engine's other areas (AnimOrChore, PhonemeKey,
// SkeletonPose, SoundEventName<N>, LocationInfo) get the same two operations
// from the animation area when it starts (AnimationMixers::Install).
void InstallCreateAnimMixerOps() {
    static MetaInstallEntry sEntries[] = {
        MixerEntry<Vector2>(),   MixerEntry<Vector3>(), MixerEntry<Vector4>(), MixerEntry<Quaternion>(),
        MixerEntry<Transform>(), MixerEntry<float>(),   MixerEntry<int32_t>(), MixerEntry<bool>(),
        MixerEntry<String>(),    MixerEntry<Symbol>(),  MixerEntry<Color>(),   MixerEntry<Polar>(),
    };
    InstallEntries(sEntries);
}

void InstallCreateComputedValueOps() {
    static MetaInstallEntry sEntries[] = {
        ComputedEntry<Vector2>(),    ComputedEntry<Vector3>(),   ComputedEntry<Vector4>(),
        ComputedEntry<Quaternion>(), ComputedEntry<Transform>(), ComputedEntry<float>(),
        ComputedEntry<int32_t>(),    ComputedEntry<bool>(),      ComputedEntry<String>(),
        ComputedEntry<Symbol>(),     ComputedEntry<Color>(),     ComputedEntry<Polar>(),
    };
    InstallEntries(sEntries);
}

}  // namespace Meta
