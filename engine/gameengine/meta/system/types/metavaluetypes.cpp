// Descriptions of BinaryBuffer and Polar and their operations; the stored
// form of Matrix4.
#include "gameengine/meta/system/types/metavaluetypes.h"

#include <cstddef>

#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

// Moves values between objects and text, comparison requests or streams, and registers these
// handlers with the type descriptions. The handlers share one signature: `object` is the value and
// `userData` is the operation's argument, a String for text, an EquivalenceRequest for comparison
// and a MetaStream for storage. The storage functions serve both directions, and the stream
// decides whether values go out or are filled in. Results travel through `userData` or the object,
// while the return code tells only how the operation went.
int32_t PolarToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* out = static_cast<String*>(userData);
    if (!out) return eMetaOp_Fail;
    const auto* p = static_cast<const Polar*>(object);
    *out = String::Format("%f,%f,%f", double(p->mR), double(p->mTheta), double(p->mPhi));
    return eMetaOp_Succeed;
}

// Reads the form PolarToString writes. Short text still fills all three components: "1,2" gives 1,
// 2, 2 and empty text gives zeros.
int32_t PolarFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* text = static_cast<const String*>(userData);
    if (!text) return eMetaOp_Fail;
    float values[3];
    Meta::ReadCommaSeparatedFloats(*text, values, 3);
    auto* p = static_cast<Polar*>(object);
    p->mR = values[0];
    p->mTheta = values[1];
    p->mPhi = values[2];
    return eMetaOp_Succeed;
}

// Within 1e-6 of each component, both bounds included; a NaN is never equal.
int32_t PolarEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // The tolerance is absolute, so it fades as values grow: near 100 neighbouring floats lie
    // about 7.6e-6 apart, and adding 1e-6 rounds back to the same number.
    constexpr float kTolerance = 1e-6f;
    auto* request = static_cast<EquivalenceRequest*>(userData);
    if (!request || !request->mpOther) return eMetaOp_Fail;
    const auto* a = static_cast<const Polar*>(object);
    const auto* b = static_cast<const Polar*>(request->mpOther);
    const auto near = [](float mine, float theirs) {
        return theirs >= mine - kTolerance && theirs <= mine + kTolerance;
    };
    // The angles are compared as plain numbers: 0 and a full turn count as different.
    request->mbEqual = near(a->mR, b->mR) && near(a->mTheta, b->mTheta) && near(a->mPhi, b->mPhi);
    // Success means the comparison ran; the answer itself is in mbEqual.
    return eMetaOp_Succeed;
}

}  // namespace

namespace Meta {

int32_t SerializeMatrix4(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    auto* matrix = static_cast<Matrix4*>(object);
    if (!stream || !matrix) return eMetaOp_Fail;
    // Both loops bind by reference because a read fills the elements in place.
    for (auto& row : matrix->m)
        for (float& element : row)
            if (!stream->serialize_float(element)) return eMetaOp_Fail;
    return eMetaOp_Succeed;
}

int32_t SerializeBinaryBuffer(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    auto* buffer = static_cast<BinaryBuffer*>(object);
    if (!stream || !buffer) return eMetaOp_Fail;
    // The stream works on a local copy, so a read that fails on the size itself leaves the buffer
    // untouched.
    int32_t size = buffer->mDataSize;
    // Checked before the size goes out, so a refused write puts nothing into the stream. A size of
    // 0 needs no block.
    if (stream->IsWrite() && size > 0 && !buffer->mpData) {
        MetaLog("BinaryBuffer: a size of %d without a block cannot be written", int(size));
        return eMetaOp_Fail;
    }
    if (!stream->serialize_int32(size)) return eMetaOp_Fail;
    if (stream->IsRead()) {
        // From here on the old contents are gone, whichever way the read ends.
        buffer->Free();
        if (size < 0) {
            MetaLog("BinaryBuffer: a stored size of %d was read as an empty buffer", int(size));
            return eMetaOp_OutOfMemory;
        }
        // In a binary stream the bytes follow in the current section.
        const uint64_t remaining = stream->GetStreamType() == 0 ? stream->GetRemaining() : UINT64_MAX;
        // Stops a damaged size before it causes a huge allocation: 100 stored bytes with 40
        // remaining fail here. For other stream types the limit is UINT64_MAX, which no int32 size
        // exceeds.
        if (uint64_t(size) > remaining) {
            MetaLog("BinaryBuffer: %d bytes are stored where %llu remain", int(size),
                    static_cast<unsigned long long>(remaining));
            return eMetaOp_Fail;
        }
        if (!buffer->Allocate(size, nullptr, BinaryBuffer::kDefaultAlignment)) {
            MetaLog("BinaryBuffer: no memory for %d stored bytes; they are skipped", int(size));
            // Stepping over the bytes keeps the stream in place for the value stored after this
            // one.
            stream->Advance(size);
            return eMetaOp_OutOfMemory;
        }
    }
    if (size == 0) return eMetaOp_Succeed;
    if (stream->serialize_bytes(buffer->mpData, uint32_t(size))) return eMetaOp_Succeed;
    // A partly filled block is not kept after a failed read.
    if (stream->IsRead()) buffer->Free();
    return eMetaOp_Fail;
}

}  // namespace Meta

void MetaType<BinaryBuffer>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &Meta::SerializeBinaryBuffer},
    };
    // Only the size is described as a member; the bytes travel through SerializeBinaryBuffer
    // alone.
    static MetaMemberDescription sDataSize;
    d->mTypeFunctions = &MetaTypeFunctionsOf<BinaryBuffer>::kTable;
    d->InstallOperations(sOperations);
    d->AddMember(&sDataSize, "mDataSize", offsetof(BinaryBuffer, mDataSize), 0,
                 GetMetaClassDescription<int32_t>());
}

// No class flags: unlike the vector records, a polar value is written
// inside a length block wherever it is a member or a value.
void MetaType<Polar>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_ToString, &PolarToString},
        {MetaOperation_FromString, &PolarFromString},
        {MetaOperation_Equivalence, &PolarEquivalence},
    };
    static MetaMemberDescription sMembers[3];
    d->mTypeFunctions = &MetaTypeFunctionsOf<Polar>::kTable;
    d->InstallOperations(sOperations);
    MetaClassDescription* type = GetMetaClassDescription<float>();
    d->AddMember(&sMembers[0], "mR", offsetof(Polar, mR), 0, type);
    d->AddMember(&sMembers[1], "mTheta", offsetof(Polar, mTheta), 0, type);
    d->AddMember(&sMembers[2], "mPhi", offsetof(Polar, mPhi), 0, type);
}
