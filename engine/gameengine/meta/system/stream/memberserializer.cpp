// The default member serializer: the serialize accelerator, the direct walk
// over the running members and the layout walk over a stored layout.
#include "gameengine/meta/system/stream/memberserializer.h"

#include <atomic>
#include <cstring>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/stream/serializedversioninfo.h"

namespace {

// Decides membership for both walks: the accelerator is built from it, and ReadStoredLayout uses
// it to tell whether a stored member still has a running counterpart. The flag on the member or on
// its type is enough to exclude it, and a member without a type is left out before its type's
// flags are looked at.
bool IsSerialized(const MetaMemberDescription* m) {
    return m->mMemberType && !(m->mFlags & MetaFlag_NotSerialized) &&
           !m->mMemberType->HasFlags(MetaFlag_NotSerialized);
}

// A member is blocked unless it or its type opts out. It dereferences mMemberType without a test,
// so call it only for members that passed IsSerialized, as the accelerator's entries have.
bool IsBlocked(const MetaMemberDescription* m) {
    return !m->mMemberType->HasFlags(MetaFlag_NotBlocked) && !(m->mFlags & MetaFlag_NotBlocked);
}

int32_t Run(void* object, MetaClassDescription* type, MetaMemberDescription* member, int32_t id,
            MetaOperation fallback, void* userData) {
    // The operation is looked up on the member's type, not on the class that holds the member, so
    // a type with its own operation replaces the default wherever it is used.
    MetaOperation op = type->FindOperation(id);
    return (op ? op : fallback)(object, type, member, userData);
}

int32_t Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                  MetaStream* stream) {
    return Run(object, type, member, MetaOperation_Serialize, &Meta::DefaultSerialize, stream);
}

// Serves writing and reading alike, since the stream's mode decides which way the bytes go. It
// stores no names or types, so a reader may take it only when the stored layout equals the running
// one; DefaultSerialize makes that choice.
int32_t DirectWalk(char* base, MetaClassDescription* d, MetaStream* stream) {
    const MetaSerializeAccelerator* entry = d->GetSerializeAccelerator();
    if (!entry) return eMetaOp_Succeed;
    for (; entry->mpMember; ++entry) {
        MetaMemberDescription* m = entry->mpMember;
        const bool blocked = IsBlocked(m);
        if (blocked) stream->BeginBlock();
        stream->BeginObject(m->mName, nullptr);
        const int32_t result = entry->mpSerialize(base + m->mOffset, m->mMemberType, m, stream);
        // The object and the block are closed before the result is looked at, so a failing member
        // leaves the stream's nesting balanced for the caller.
        stream->EndObject(m->mName);
        if (blocked) stream->EndBlock();
        if (result != eMetaOp_Succeed) return result;
    }
    return eMetaOp_Succeed;
}

// A stored member the running class no longer has (its block, when it had
// one, is open): a callback may take it; a blocked one of a type that needs
// no reading is skipped by its block; one of a known type is read into a
// temporary; one of an unknown type is skipped by its stored size.
void ReadRemoved(MetaStream* stream, const SerializedVersionInfo::MemberDesc& stored) {
    // The callback comes first because it may want the stored bytes; if it returns true nothing
    // more is read here, and the caller's EndBlock still moves past a blocked member.
    if (stream->CallSerializeCallback(stored)) return;
    MetaClassDescription* type =
        stored.mTypeSymbolCrc ? MetaClassDescription::FindByTypeSymbol(stored.mTypeSymbolCrc) : nullptr;
    // Handles and symbols are excluded from the shortcut and go on to be read even though their
    // block could be skipped. An unblocked member has no recorded end, so a known type must be
    // read just to find where the next member starts.
    if (stored.mbBlocked &&
        (!type || (!type->HasFlags(MetaFlag_Handle) && type != GetMetaClassDescription<Symbol>()))) {
        stream->SkipToEndOfCurrentBlock();
        return;
    }
    // A type never made on its own (an abstract base) is skipped as an
    // unknown one: nothing could be made to read it into.
    if (!type || !type->CanBeMadeInPlace()) {
        // Advance takes a signed 32-bit distance, so a larger stored size is capped instead of
        // turning negative and moving the stream backwards.
        stream->Advance(stored.mSize > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(stored.mSize));
        return;
    }
    alignas(16) char small[16];
    TempBuffer temp;
    // Values of up to 16 bytes live on the stack and larger ones in the scratch buffer, both
    // aligned to 16. A 12-byte type uses small, a 40-byte type calls Allocate.
    void* value = type->mSize <= sizeof(small) ? small : temp.Allocate(int32_t(type->mSize), 16);
    if (!value) {
        MetaLog("no memory to read a removed member \"%s\" of %u bytes", stored.mName.c_str(), type->mSize);
        return;
    }
    // Bytes that the constructor leaves untouched start as zero. Construct and Destroy are paired
    // by hand because the storage is raw memory and no destructor would run by itself.
    std::memset(value, 0, type->mSize);
    type->Construct(value);
    Serialize(value, type, nullptr, stream);
    type->Destroy(value);
}

int32_t LayoutWalk(char* base, MetaClassDescription* d, MetaStream* stream, const MetaVersionInfo& record) {
    // Both CRCs are needed: the type symbol names the class and the version CRC picks the one
    // layout that this stream was written with.
    const SerializedVersionInfo* layout =
        SerializedVersionInfo::Retrieve(record.mTypeSymbolCrc, record.mVersionCrc);
    if (!layout) {
        MetaLog("%s: no stored layout for version %s; not read", d->GetCleanTypeName().c_str(),
                ToBase36(record.mVersionCrc).c_str());
        return eMetaOp_Fail;
    }
    return Meta::ReadStoredLayout(base, d, stream, *layout);
}

}  // namespace

namespace Meta {

int32_t ReadStoredLayout(void* object, MetaClassDescription* d, MetaStream* stream,
                         const SerializedVersionInfo& layout) {
    char* base = static_cast<char*>(object);
    bool ok = true;
    // The walk follows the stored order, because that is the order of the bytes, and finds running
    // members by name. Reordered members are therefore read correctly, and a member that the
    // layout lacks is not touched.
    for (const SerializedVersionInfo::MemberDesc& stored : layout.mMembers) {
        MetaMemberDescription* m = d->GetMemberDescription(stored.mName);
        const bool present = m && IsSerialized(m);
        if (stored.mbBlocked) stream->BeginBlock();
        MetaClassDescription* storedType = nullptr;
        if (present && m->mMemberType->MatchesTypeSymbol(stored.mTypeSymbolCrc)) {
            // The call stands before "&& ok" so that it runs even after an earlier failure; the
            // other way round, the short circuit would leave this member's bytes unread and shift
            // those after it.
            ok = Serialize(base + m->mOffset, m->mMemberType, m, stream) == eMetaOp_Succeed && ok;
        } else if (present && stored.mTypeSymbolCrc &&
                   (storedType = MetaClassDescription::FindByTypeSymbol(stored.mTypeSymbolCrc))) {
            // Read as stored, then converted into the running member.
            void* temporary = storedType->New();
            const int32_t read = temporary ? Serialize(temporary, storedType, nullptr, stream) : eMetaOp_Fail;
            ConvertFromRequest request{temporary, storedType};
            // The member's own converter wins over the type's ConvertFrom operation, which is run
            // with a null member. The request carries the stored type, so the converter knows what
            // the temporary holds. A failed read or a failed conversion each makes the whole walk
            // report failure.
            const int32_t converted =
                !temporary        ? eMetaOp_Fail
                : m->mpConvertFrom ? m->mpConvertFrom(base + m->mOffset, m->mMemberType, m, &request)
                                   : Run(base + m->mOffset, m->mMemberType, nullptr, MetaOperation_ConvertFrom,
                                         &Meta::DefaultConvertFrom, &request);
            ok = ok && read == eMetaOp_Succeed && converted == eMetaOp_Succeed;
            storedType->Delete(temporary);
            stream->SetFlags(MetaStream::eFlag_DataConverted);
        } else {
            // The running member keeps its value, but the loss is reported, unlike that of a
            // member the class has dropped. The bytes still have to be passed, which ReadRemoved
            // does.
            if (present) ok = false;  // its stored type is unknown here
            ReadRemoved(stream, stored);
        }
        // Ending the block puts a reader at the stored end of the member however many bytes were
        // consumed, so one misread blocked member does not disturb the next.
        if (stored.mbBlocked) stream->EndBlock();
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

}  // namespace Meta

// Builds the array on first use and then shares it between threads. Member selection and operation
// pointers are fixed at that moment, so flags or operations changed later are not seen by
// DirectWalk. A class without serialized members gets null, which the walks treat as nothing to
// do.
const MetaSerializeAccelerator* MetaClassDescription::GetSerializeAccelerator() {
    std::atomic_ref<void*> slot(mSerializeAccelerator);
    if (void* built = slot.load(std::memory_order_acquire))
        return static_cast<MetaSerializeAccelerator*>(built);
    size_t count = 0;
    for (MetaMemberDescription* m = mFirstMember; m; m = m->mNextMember)
        if (IsSerialized(m)) ++count;
    if (count == 0) return nullptr;
    auto* entries = static_cast<MetaSerializeAccelerator*>(
        Memory::Alloc(sizeof(MetaSerializeAccelerator) * (count + 1), 16));
    if (!entries) {
        MetaLog("no memory for the serialize accelerator of %s", mTypeName ? mTypeName : "");
        return nullptr;
    }
    MetaSerializeAccelerator* e = entries;
    for (MetaMemberDescription* m = mFirstMember; m; m = m->mNextMember) {
        if (!IsSerialized(m)) continue;
        MetaOperation serialize = m->mMemberType->FindOperation(MetaOperation_Serialize);
        MetaOperation finish = m->mMemberType->FindOperation(MetaOperation_SerializeFinish);
        new (e++) MetaSerializeAccelerator{serialize ? serialize : &Meta::DefaultSerialize,
                                           finish ? finish : &Meta::DefaultSerializeFinish, m};
    }
    // The default entry, with its null member, ends the array; the extra slot in the allocation is
    // for it, so 3 serialized members take 4 entries.
    new (e) MetaSerializeAccelerator{};
    void* expected = nullptr;
    // Two threads may build at once. The one that stores first wins; the other frees its own array
    // and returns the winner's, which the failed exchange has put into expected. The release half
    // makes the entries visible to threads that load the slot with acquire.
    if (!slot.compare_exchange_strong(expected, entries, std::memory_order_acq_rel)) {
        Memory::Free(entries);
        return static_cast<MetaSerializeAccelerator*>(expected);
    }
    return entries;
}

namespace Meta {

int32_t DefaultSerialize(void* object, MetaClassDescription* d, MetaMemberDescription* member,
                         void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!d || !stream) {
        MetaLog("DefaultSerialize: no %s", d ? "stream" : "description");
        return eMetaOp_Fail;
    }
    if (d->HasFlags(MetaFlag_NotSerialized) || (member && (member->mFlags & MetaFlag_NotSerialized)))
        return eMetaOp_Invalid;
    // Begin and end must use the same form, so the choice is made once. Values read into a
    // temporary arrive with a null member and take the anonymous form.
    const bool named = member && member->mName;
    uint32_t token = 0;
    if (named)
        stream->BeginObject(member->mName, nullptr);
    else
        token = stream->BeginAnonObject(nullptr);

    char* base = static_cast<char*>(object);
    const SerializedVersionInfo* running = d->GetVersionInfo();
    int32_t result = eMetaOp_Fail;
    if (stream->IsWrite()) {
        // The record is added before the members are walked, so a class precedes the classes of
        // its members in the version table. AddVersion ignores a null layout and a class already
        // recorded.
        stream->AddVersion(running);
        result = DirectWalk(base, d, stream);
    } else if (stream->IsRead()) {
        // With this flag set the table lookup is skipped for each object. Otherwise equal version
        // CRCs allow the direct walk, and a differing CRC or a class without running version info
        // goes through the stored layout.
        if (stream->GetFlags() & MetaStream::eFlag_VersionsMatch) {
            result = DirectWalk(base, d, stream);
        } else if (const MetaVersionInfo* record = stream->GetStreamVersion(d)) {
            if (running && record->mVersionCrc == running->mVersionCrc)
                result = DirectWalk(base, d, stream);
            else
                result = LayoutWalk(base, d, stream, *record);
        } else {
            MetaLog("%s is not in the stream's version table; not read", d->GetCleanTypeName().c_str());
        }
    }

    if (named)
        stream->EndObject(member->mName);
    else
        stream->EndAnonObject(token);
    return result;
}

int32_t DefaultSerializeFinish(void* object, MetaClassDescription* d, MetaMemberDescription*,
                               void* userData) {
    if (!d) return eMetaOp_Fail;
    const MetaSerializeAccelerator* entry = d->GetSerializeAccelerator();
    if (!entry) return eMetaOp_Succeed;
    for (; entry->mpMember; ++entry) {
        MetaMemberDescription* m = entry->mpMember;
        // The entry's finish function was settled when the accelerator was built, and its default
        // is this very function, so the pass descends through nested members. A result other than
        // success stops it, leaving later members unfinished.
        const int32_t result =
            entry->mpSerializeFinish(static_cast<char*>(object) + m->mOffset, m->mMemberType, m, userData);
        if (result != eMetaOp_Succeed) return result;
    }
    return eMetaOp_Succeed;
}

}  // namespace Meta
