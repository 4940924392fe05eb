// The serialize operations of the primitive types: each forwards its value to
// the stream's operation of the same width; the numbers' stored form is
// their own bytes.
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

template <class T>
constexpr MetaClassDescription* (*kGet)() = &GetMetaClassDescription<T>;

// A value cut short by the end of the stream is a failed read, not a success.
template <class V, bool (MetaStream::*kSlot)(V&)>
int32_t Forward(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!stream || !object) return eMetaOp_Fail;
    return (stream->*kSlot)(*static_cast<V*>(object)) ? eMetaOp_Succeed : eMetaOp_Fail;
}

template <class T, class V, bool (MetaStream::*kSlot)(V&)>
constexpr MetaInstallEntry Entry() {
    static_assert(sizeof(T) == sizeof(V));
    return {kGet<T>, {MetaOperation_Serialize, &Forward<V, kSlot>}};
}

}  // namespace

namespace Meta {

void InstallPrimitiveSerializers() {
    using S = MetaStream;
    static MetaInstallEntry sEntries[] = {
        Entry<float, float, &S::serialize_float>(),
        Entry<double, double, &S::serialize_double>(),
        Entry<bool, bool, &S::serialize_bool>(),
        Entry<int8_t, int8_t, &S::serialize_int8>(),
        Entry<MetaBuiltin<char>, int8_t, &S::serialize_int8>(),
        Entry<uint8_t, uint8_t, &S::serialize_uint8>(),
        Entry<MetaBuiltin<unsigned char>, uint8_t, &S::serialize_uint8>(),
        Entry<int16_t, int16_t, &S::serialize_int16>(),
        Entry<MetaBuiltin<short>, int16_t, &S::serialize_int16>(),
        Entry<uint16_t, uint16_t, &S::serialize_uint16>(),
        Entry<MetaBuiltin<unsigned short>, uint16_t, &S::serialize_uint16>(),
        Entry<int32_t, int32_t, &S::serialize_int32>(),
        Entry<MetaBuiltin<int>, int32_t, &S::serialize_int32>(),
        Entry<MetaBuiltin<MetaLong32>, int32_t, &S::serialize_int32>(),
        Entry<uint32_t, uint32_t, &S::serialize_uint32>(),
        Entry<MetaBuiltin<unsigned int>, uint32_t, &S::serialize_uint32>(),
        Entry<MetaBuiltin<MetaULong32>, uint32_t, &S::serialize_uint32>(),
        Entry<int64_t, int64_t, &S::serialize_int64>(),
        Entry<MetaBuiltin<long long>, int64_t, &S::serialize_int64>(),
        Entry<uint64_t, uint64_t, &S::serialize_uint64>(),
        Entry<MetaBuiltin<unsigned long long>, uint64_t, &S::serialize_uint64>(),
        Entry<String, String, &S::serialize_String>(),
    };
    InstallEntries(sEntries);
    // A number is stored as its own bytes; a bool as a character, a String as
    // a length and its text.
    for (MetaInstallEntry& e : sEntries) {
        MetaClassDescription* d = e.mGetter();
        if (d != kGet<bool>() && d != kGet<String>()) d->SetOwnBytesSerializer(e.mRecord.mFunction);
    }
}

}  // namespace Meta
