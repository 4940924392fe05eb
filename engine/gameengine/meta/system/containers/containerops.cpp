// Shared pieces of the engine containers: element operations, stored-count
// checks, the block path of plain elements and position names.
#include "gameengine/meta/system/containers/containerops.h"

#include <algorithm>

#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/stream/metastreamjson.h"

namespace Meta {

ElementOperation::ElementOperation(MetaClassDescription* type, int32_t id) : mType(type) {
    // A null type is accepted: the lookup is skipped and the default for the id is tried. When
    // neither exists mFunction stays null, and the call operator then answers eMetaOp_Fail.
    mFunction = type ? type->FindOperation(id) : nullptr;
    if (!mFunction) mFunction = GetDefaultOperation(id);
}

bool ElementsEqual(const ElementOperation& equivalence, const void* element, const void* other) {
    // The flag starts false and the operation's own result is ignored, so an equivalence that
    // fails without touching the record counts as unequal.
    EquivalenceRequest request{false, other};
    equivalence(element, &request);
    return request.mbEqual;
}

int32_t GrownCapacity(int32_t capacity, int32_t delta, const char* container) {
    // Summed in 64 bits because the int32 sum could overflow: capacity 2147483647 with delta 1
    // gives 2147483648, which is refused with -1. A shrink past nothing, such as 4 with delta -6,
    // ends at 0.
    const int64_t wanted = int64_t(capacity) + delta;
    if (wanted > INT32_MAX) {
        MetaLog("%s: a capacity of %lld elements is too large", container, static_cast<long long>(wanted));
        return -1;
    }
    return wanted > 0 ? int32_t(wanted) : 0;
}

void* AllocateStorage(int32_t count, size_t size, size_t alignment, const char* container) {
    // `count` must not be negative, since the cast to size_t would turn -1 into an enormous
    // request.
    void* block = Memory::AllocFromHeap(eHeap_All, size_t(count) * size, alignment);
    if (!block) MetaLog("%s: no memory for %d elements of %zu bytes", container, int(count), size);
    return block;
}

MetaStream* StreamOf(void* userData, const char* container) {
    // A null stream is only logged here and still returned as null, so the caller has to test the
    // result before using it.
    if (!userData) MetaLog("%s: serialized without a stream", container);
    return static_cast<MetaStream*>(userData);
}

bool StoresNothing(MetaClassDescription* type) {
    return type->HasFlags(MetaFlag_NotSerialized) ||
           (!type->mFirstMember && !type->FindOperation(MetaOperation_Serialize));
}

bool StoredCountFits(MetaStream* stream, int64_t count, MetaClassDescription* type, const char* container) {
    // A negative count read from damaged data also passes; the element loops run while i < count
    // and so do nothing with it.
    if (count <= 0) return true;
    // Elements that store nothing take no bytes, so the stream cannot bound
    // their count; a fixed bound keeps a damaged count from making millions.
    if (type && StoresNothing(type)) {
        if (count <= kMaxStoredEmptyElements) return true;
        MetaLog("%s: a stored count of %lld elements that store nothing is more than the %d accepted",
                container, static_cast<long long>(count), int(kMaxStoredEmptyElements));
        return false;
    }
    // Each stored element of a JSON document is at least one value or object.
    if (auto* json = stream->GetStreamType() == 1 ? dynamic_cast<MetaStream_JSON*>(stream) : nullptr) {
        const uint64_t left = json->GetStoredItemsLeft();
        if (uint64_t(count) <= left) return true;
        MetaLog("%s: a stored count of %lld is more than the %llu values and objects left can hold",
                container, static_cast<long long>(count), static_cast<unsigned long long>(left));
        return false;
    }
    // Streams of any other type give no bound here, so their counts are accepted as they stand.
    if (stream->GetStreamType() != 0) return true;
    const uint64_t remaining = stream->GetRemaining();
    // This is a lower bound only: with 12 bytes left a count of 12 passes even if each element
    // needs 4, so the element reads can still run out.
    if (uint64_t(count) <= remaining) return true;
    MetaLog("%s: a stored count of %lld is more than the %llu bytes left can hold", container,
            static_cast<long long>(count), static_cast<unsigned long long>(remaining));
    return false;
}

bool SerializeCount(MetaStream* stream, size_t size, int32_t* count, const char* container) {
    *count = 0;
    // `size` matters to a writer alone; a reader's count comes from the stream, and its sign is
    // not checked here.
    if (stream->IsWrite()) {
        if (size > size_t(INT32_MAX)) {
            MetaLog("%s: %zu elements are too many to store", container, size);
            return false;
        }
        *count = int32_t(size);
    }
    if (stream->serialize_int32(*count)) return true;
    MetaLog("%s: the element count could not be %s", container, stream->IsWrite() ? "written" : "read");
    return false;
}

int32_t SerializeUnstoredElements(MetaStream* stream, size_t size, const char* container, int32_t* moved,
                                  const void* firstElement, const UnstoredElementWalk* each) {
    int32_t count = 0;
    // Fails before the array object is opened, leaving `moved` untouched.
    if (!SerializeCount(stream, size, &count, container)) return eMetaOp_Fail;
    if (moved) *moved = count;
    const bool fits = !each || stream->IsWrite() || StoredCountFits(stream, count, each->mpType, container);
    stream->BeginObject(container, nullptr);
    stream->SetObjectAsArrayType();
    // For a count of 5 this gives five objects with a walk and one without; an empty container or
    // a refused count gives none.
    const int32_t objects = !fits ? 0 : each ? count : count > 0 ? 1 : 0;
    for (int32_t i = 0; i < objects; ++i) {
        // The walk's cursor advances once per object written, so mNext must be able to supply
        // `count` elements. A reader has no element to name and passes null.
        const void* element = !stream->IsWrite() ? nullptr : each ? each->mNext(each->mpCursor) : firstElement;
        stream->EndAnonObject(stream->BeginAnonObject(element));
    }
    // The object is closed before a refused count is reported, so each BeginObject keeps its
    // EndObject.
    stream->EndObject(container);
    if (!fits) return eMetaOp_Fail;
    return count > 0 ? eMetaOp_Invalid : eMetaOp_Succeed;
}

namespace {

// The default serializer stores a type as its own bytes when its serialized
// members are unblocked, lie back to back from offset 0 and cover the type,
// and each is stored as its own bytes by its type's own serializer.
bool MembersAreOwnBytes(MetaClassDescription* type) {
    const MetaSerializeAccelerator* entry = type->GetSerializeAccelerator();
    if (!entry) return false;
    // The offset the next member must start at. Two 4-byte members at 0 and 4 bring it to 8, which
    // matches a type of 8 bytes; a type of 12 fails the final test because its last 4 bytes belong
    // to no member.
    int64_t next = 0;
    for (; entry->mpMember; ++entry) {
        const MetaMemberDescription* m = entry->mpMember;
        MetaClassDescription* memberType = m->mMemberType;
        const bool blocked = !memberType->HasFlags(MetaFlag_NotBlocked) && !(m->mFlags & MetaFlag_NotBlocked);
        const MetaOperation own = memberType->GetOwnBytesSerializer();
        // A member type that itself goes through DefaultSerialize is refused rather than examined
        // in turn, so nested records of that kind take the element-wise path.
        if (blocked || m->mOffset != next || !own || own == &DefaultSerialize || entry->mpSerialize != own)
            return false;
        next += memberType->mSize;
    }
    return next == int64_t(type->mSize);
}

}  // namespace

bool BlockPathApplies(MetaStream* stream, MetaClassDescription* type, size_t elementSize, int64_t count) {
    if (!stream || !type || !stream->HasBinaryEncodings()) return false;
    if (!stream->IsRead() && !stream->IsWrite()) return false;
    const MetaOperation own = type->GetOwnBytesSerializer();
    if (!own || type->mSize != elementSize || type->HasFlags(MetaFlag_NotSerialized)) return false;
    const MetaOperation current = type->FindOperation(MetaOperation_Serialize);
    // A type without a serialize operation counts as using DefaultSerialize. If the installed
    // serializer differs from the declared one, copying bytes would bypass it.
    if ((current ? current : &DefaultSerialize) != own) return false;
    if (own != &DefaultSerialize) return true;
    if (!MembersAreOwnBytes(type)) return false;
    const SerializedVersionInfo* running = type->GetVersionInfo();
    if (stream->IsWrite()) {
        // An empty container records no version, just as an element-wise walk over nothing would
        // not.
        if (count > 0) stream->AddVersion(running);
        return true;
    }
    if (stream->GetFlags() & MetaStream::eFlag_VersionsMatch) return true;
    // Another stored layout is read member by member by name.
    const MetaVersionInfo* record = stream->GetStreamVersion(type);
    return record && running && record->mVersionCrc == running->mVersionCrc;
}

uint64_t MoveBlock(MetaStream* stream, void* data, uint64_t bytes) {
    // ReadData and WriteData are given a 32-bit length here, so larger blocks are split: 2.5 GiB
    // moves as 1, 1 and 0.5 GiB.
    constexpr uint64_t kChunk = uint64_t(1) << 30;
    auto* p = static_cast<uint8_t*>(data);
    const bool reading = stream->IsRead();
    uint64_t done = 0;
    while (done < bytes) {
        const auto chunk = uint32_t(std::min(bytes - done, kChunk));
        const uint32_t moved =
            reading ? stream->ReadData(p + done, chunk) : stream->WriteData(p + done, chunk);
        done += moved;
        // A short move ends the loop, but its bytes are already in `done`; ReadElementBlock relies
        // on that to find the element that was cut short.
        if (moved < chunk) break;
    }
    return done;
}

void PositionName(String& out, int32_t index) { out = String(index); }

void ReportFailedElements(const char* container, int32_t failed, int32_t count) {
    if (failed > 0) MetaLog("%s: %d of %d stored elements did not read", container, int(failed), int(count));
}

// Frees the memory without running a destructor, which is enough because MakeIteratorCell admits
// only trivially destructible iterators.
void FreeIteratorCell(void* cell) { Memory::Free(cell); }

}  // namespace Meta
