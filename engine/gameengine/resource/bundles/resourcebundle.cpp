// Resource bundles: the entry table and its states, the stored form (and
// the version-0 form through the legacy member callback), saving through a
// replacement that is committed when the copy has arrived, copying to a new
// file, deleting, attaching to a handle.
#include "gameengine/resource/bundles/resourcebundle.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gameengine/core/text/debugnametable.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/data/sha2.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"
#include "gameengine/meta/system/stream/serializedversioninfo.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/bundles/resourcelocationbundle.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "gameengine/stream/resourcelog.h"
#include "gameengine/stream/resourcestreams.h"

namespace {

// The first copy of a save and the source read of a rename run at 2; a save copy that is tried
// again runs at -1.
constexpr int32_t kCopyPriority = 2;
constexpr int32_t kRetryPriority = -1;
// The mode and flags for opening a file that is to be replaced. MetaOperation_Save and each retry
// in OnSaveCopyDone use the same pair, and the new content takes effect with Commit.
constexpr int32_t kOpenForReplacement = 3;
constexpr int32_t kReplaceFlags = 1;

const char* const kMetadataNames[] = {"metadata_save.prop", "metadata_slot.prop"};

// Guards gBundles alone. The constructors enter a bundle and the destructor takes it out; a
// bundle's own table and data stream are under its mLock.
os::CriticalSection gListLock{4000};
std::vector<ResourceBundle*> gBundles;
// Raised when a save copy or a rename's source read has been registered, and lowered in its
// callback. Between the end of a source read and the start of the copy that follows, it can drop
// to zero for a moment.
std::atomic<int32_t> gJobsInFlight{0};

// The listed bundles, taken under the list lock and walked outside it.
std::vector<ResourceBundle*> ListedBundles() {
    // Returning a copy lets callers wait for jobs, whose callbacks may take a while, without
    // holding the lock that constructors and destructors need.
    os::ScopedLock lock(gListLock);
    return gBundles;
}

MetaClassDescription* BundleType() { return GetMetaClassDescription<ResourceBundle>(); }

// The type is compared before the cast, and an entry that is not loaded gives null, so asking
// never starts a load.
ResourceBundle* LoadedBundle(const ResourceBundle::ResourceInfo& entry) {
    if (entry.mpType != BundleType() || !entry.mHandle.IsLoaded()) return nullptr;
    return static_cast<ResourceBundle*>(entry.mHandle.GetObjectInfo()->GetLoadedObject());
}

// The bytes [offset, offset + size) of a stream, appended to the section.
bool CopyRange(MetaStream* stream, const Ptr<DataStream>& from, uint32_t offset, uint32_t size) {
    // The range goes through a buffer of its full size. A short read fails before anything is
    // written to the section.
    std::vector<uint8_t> bytes(size);
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = size;
    op.mOffset = offset;
    if (!from->Read(op) || op.mDone != size) return false;
    return stream->WriteData(bytes.data(), size) == size;
}

// A view of one entry's bytes under the entry's address.
Ptr<DataStream> EntryView(const Ptr<DataStream>& data, const ResourceAddress& address, uint32_t offset,
                          uint32_t size) {
    // An empty entry has no range to view, so it gets an empty memory stream of its own and still
    // opens successfully.
    if (size == 0) return DataStreamFactory::CreateMemoryStream(address, nullptr);
    DataStreamRange range;
    range.mAddress = address;
    range.mOffset = offset;
    range.mSize = size;
    return data->CreateSubStream(range);
}

// ---- the seal ---------------------------------------------------------------
//
// A bundle file the engine saves ends with a seal: the marker, then the
// SHA-256 of every byte of the file before the digest (header, sections and
// the marker). The seal is the last thing in the async section, past every
// entry's bytes: readers that do not know it never look there, as entries
// are found by their offsets. A file without the marker whose entries fill
// its async section is of the older unsealed form and is read as before.
// Entries always fill the section with no gap, so bytes past the last entry
// with no marker at the file's end mean a seal whose marker was damaged.

constexpr char kSealMarker[8] = {'Q', 'V', 'B', 'S', 'E', 'A', 'L', '1'};
// With 8 marker bytes and the 32 bytes of a SHA-256 digest this is 40: in a file of 1000 bytes the
// marker starts at 960 and the digest at 968.
constexpr uint32_t kSealBytes = sizeof kSealMarker + kSha256DigestSize;
constexpr uint32_t kDigestChunk = 0x10000;

// A read that succeeds but delivers fewer bytes than asked counts as a failure, so callers never
// compare or hash a partly filled buffer.
bool ReadExactly(const Ptr<DataStream>& stream, uint64_t offset, void* buffer, uint32_t size) {
    DataStreamOp op;
    op.mpBuffer = static_cast<uint8_t*>(buffer);
    op.mSize = size;
    op.mOffset = offset;
    return stream->Read(op) && op.mDone == size;
}

// The digest of the stream's first `size` bytes.
bool DigestOf(const Ptr<DataStream>& stream, uint64_t size, uint8_t (&digest)[kSha256DigestSize]) {
    Sha256Context context;
    Sha256Init(context);
    // The buffer is never larger than one chunk, whatever the file's size. A range of 0x18000
    // bytes is hashed as 0x10000 and then 0x8000 bytes; an empty range skips the loop and gives
    // the digest of no data.
    std::vector<uint8_t> chunk(size_t(std::min<uint64_t>(size, kDigestChunk)));
    for (uint64_t at = 0; at < size;) {
        const auto part = uint32_t(std::min<uint64_t>(size - at, kDigestChunk));
        if (!ReadExactly(stream, at, chunk.data(), part)) return false;
        Sha256Update(context, chunk.data(), part);
        at += part;
    }
    Sha256Final(context, digest);
    return true;
}

// The finished image of a sealed write, its placeholder digest replaced by
// the digest of the bytes before it; null when the image ends in no marker.
Ptr<DataStream> SealImage(const Ptr<DataStream>& image) {
    // The size is compared with kSealBytes before it is used in a subtraction, because the
    // difference is unsigned and would wrap round for an image shorter than a seal.
    const uint64_t size = image->GetSize();
    char marker[sizeof kSealMarker];
    if (size < kSealBytes || !ReadExactly(image, size - kSealBytes, marker, sizeof marker) ||
        std::memcmp(marker, kSealMarker, sizeof marker) != 0)
        return Ptr<DataStream>();
    uint8_t digest[kSha256DigestSize];
    if (!DigestOf(image, size - kSha256DigestSize, digest)) return Ptr<DataStream>();
    Ptr<DataStream> tail = DataStreamFactory::CreateMemoryStream(image->GetResourceAddress(), nullptr);
    if (!tail) return Ptr<DataStream>();
    DataStreamOp write;
    write.mpBuffer = digest;
    write.mSize = kSha256DigestSize;
    if (!tail->Write(write) || write.mDone != kSha256DigestSize) return Ptr<DataStream>();
    // The image itself is not changed: its part before the digest is joined with a small stream
    // that holds the real digest. The total length stays the same, as 32 placeholder bytes go and
    // 32 come, so the offsets already written into the image still hold.
    const Ptr<DataStream> body = image->CreateSubStream(0, size - kSha256DigestSize);
    return body ? body->CreateAppendStream(tail) : Ptr<DataStream>();
}

// Why a read bundle's file cannot be trusted, or null when it is sealed and
// whole or of the unsealed form. `dataSize` is its async section's size,
// `entriesEnd` where the last entry's bytes end.
const char* CheckSeal(const Ptr<DataStream>& file, uint64_t dataSize, uint64_t entriesEnd) {
    // A file too short for a seal, or one whose tail cannot be read, counts as unmarked and is
    // then judged by its sizes. If the entries end at 500 and the section has 500 bytes, the file
    // is of the unsealed form; if the section has 540, the 40 bytes left over mean a damaged
    // marker.
    const uint64_t size = file->GetSize();
    char marker[sizeof kSealMarker] = {};
    const bool marked = size >= kSealBytes && ReadExactly(file, size - kSealBytes, marker, sizeof marker) &&
                        std::memcmp(marker, kSealMarker, sizeof marker) == 0;
    if (!marked)
        return dataSize > entriesEnd ? "bytes follow its entries but its seal's marker is gone" : nullptr;
    uint8_t stored[kSha256DigestSize];
    uint8_t computed[kSha256DigestSize];
    if (!ReadExactly(file, size - kSha256DigestSize, stored, sizeof stored) ||
        !DigestOf(file, size - kSha256DigestSize, computed))
        return "its seal cannot be read";
    if (std::memcmp(stored, computed, sizeof stored) != 0) return "its bytes do not match its seal";
    return nullptr;
}

// What the version-0 member callback fills.
struct LegacyContext {
    // The callback gets one user pointer, so the bundle and the running entry index travel
    // together. Read keeps this on its stack for the duration of the member serialization.
    ResourceBundle* mpBundle;
    int32_t mEntry;
};

// Called for members of the stored description while Read has it pushed. It takes on three names,
// and those only while the bundle's mVersion is 0; for everything else it answers false.
bool LegacyMember(MetaStream* stream, const SerializedVersionInfo::MemberDesc& member, void* userData) {
    auto* context = static_cast<LegacyContext*>(userData);
    ResourceBundle* bundle = context->mpBundle;
    if (bundle->mVersion != 0) return false;
    DCArray<ResourceBundle::ResourceInfo>& table = bundle->mResourceInfo;
    if (member.mName == "mResourceInfo") {
        return Meta::PerformOperation(&table,
                                      GetMetaClassDescription<DCArray<ResourceBundle::ResourceInfo>>(),
                                      nullptr, ::MetaOperation_Serialize, stream) == eMetaOp_Succeed;
    }
    if (member.mName == "mResName") {
        Symbol name;
        stream->serialize_Symbol(name);
        // The symbol is read from the stream before the index is checked, so a name beyond the
        // table is dropped without putting the stream out of step.
        if (context->mEntry < table.GetSize()) table[context->mEntry].mResNameSymbol = name;
        return true;
    }
    // The type closes an entry: mResName leaves the index alone and this member advances it. For
    // two entries the calls name 0, type 0, name 1, type 1 therefore fill both rows.
    if (member.mName == "mDescSymbol") {
        Symbol type;
        stream->serialize_Symbol(type);
        if (context->mEntry < table.GetSize())
            table[context->mEntry].mpType = MetaClassDescription::FindByTypeSymbol(type);
        ++context->mEntry;
        return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries

void ResourceBundle::ResourceInfo::SetNameText(const String& text) {
    // The whole field is cleared first because Write stores all of its bytes, not just the text.
    // At most its size less one is copied, so a longer name is cut and a terminating zero remains.
    std::memset(mNameText, 0, sizeof mNameText);
    std::memcpy(mNameText, text.c_str(), std::min<size_t>(text.size(), sizeof mNameText - 1));
}

// These entries get special care: GetResourceHandle marks their objects resident, and a finished
// source read loads them straight after the copy's save has been started.
bool ResourceBundle::IsMetadataName(Symbol name) {
    for (const char* metadata : kMetadataNames)
        if (name == Symbol(metadata)) return true;
    return false;
}

ResourceBundle::ResourceBundle() {
    os::ScopedLock lock(gListLock);
    // Being listed is what lets the static functions that wait for jobs, or release and reload
    // data streams, reach this bundle.
    gBundles.push_back(this);
    mbListed = true;
}

ResourceBundle::ResourceBundle(const ResourceBundle& other)
    : mVersion(other.mVersion), mName(other.mName), mpLocation(other.mpLocation) {
    {
        // The table and the stream are taken under one lock so that the offsets belong to the
        // bytes they are copied with. A pending job and the state of a running save are not taken
        // over.
        os::ScopedLock lock(other.mLock);
        mResourceInfo = other.mResourceInfo;
        mpDataStream = other.mpDataStream;
    }
    os::ScopedLock lock(gListLock);
    gBundles.push_back(this);
    mbListed = true;
}

ResourceBundle::~ResourceBundle() {
    // Jobs are registered with this raw pointer, so none may be left when the members go. The test
    // is repeated because a callback can start another job, such as a retry.
    while (HasPendingJob())
        WaitForPendingJob();
    for (int32_t i = 0; i < mResourceInfo.GetSize(); ++i)
        ReleaseResourceInfo(mResourceInfo[i]);
    if (mbListed) {
        os::ScopedLock lock(gListLock);
        gBundles.erase(std::remove(gBundles.begin(), gBundles.end(), this), gBundles.end());
    }
}

void ResourceBundle::WaitForPendingJob() {
    // The callback clears the slot; the copy keeps the record alive meanwhile.
    while (mPendingJob.IsSet()) {
        // After the wait the slot is looked at again: a callback may have put a new job in it, for
        // a retry or for the save that follows a source read.
        JobCallbackRef job = mPendingJob;
        JobCallbackQueues::Wait(job, 0);
    }
}

// A linear search that returns the first match. It takes no lock itself, and the pointer it
// returns goes stale as soon as the table grows, shrinks or is replaced.
ResourceBundle::ResourceInfo* ResourceBundle::FindResourceInfo(Symbol name) {
    for (int32_t i = 0; i < mResourceInfo.GetSize(); ++i)
        if (mResourceInfo[i].mResNameSymbol == name) return &mResourceInfo[i];
    return nullptr;
}

bool ResourceBundle::HasResource(Symbol name) {
    os::ScopedLock lock(mLock);
    return FindResourceInfo(name) != nullptr;
}

// On false the two outputs are left untouched, so Write sets its variables to 0 before it calls
// this.
bool ResourceBundle::GetStoredRange(Symbol name, uint32_t* offset, uint32_t* size) {
    os::ScopedLock lock(mLock);
    const ResourceInfo* entry = FindResourceInfo(name);
    if (!entry) return false;
    *offset = entry->mStreamOffset;
    *size = entry->mStreamSize;
    return true;
}

HandleBase& ResourceBundle::GetResourceHandle(ResourceInfo& entry) {
    // Handles are resolved on first use, from the bundle's own address and the entry's name. A
    // bundle that has no location yet returns the entry's handle still empty.
    if (entry.mHandle.IsEmpty() && mpLocation) {
        ObjCacheMgr::RetrieveObject(entry.mHandle, mpLocation->GetAddress().MakeChild(entry.mResNameSymbol),
                                    entry.mpType);
        if (IsMetadataName(entry.mResNameSymbol) && entry.mHandle.GetObjectInfo())
            entry.mHandle.GetObjectInfo()->SetResident(true);
    }
    return entry.mHandle;
}

HandleBase ResourceBundle::GetResource(Symbol name) {
    ResourceInfo* entry = FindResourceInfo(name);
    return entry ? GetResourceHandle(*entry) : HandleBase();
}

HandleBase ResourceBundle::CreateResource(const String& name, MetaClassDescription* type) {
    if (!mpLocation || !type || name.empty()) return HandleBase();
    const Symbol symbol(name);
    // A name that is already in the table gives back the existing entry's handle, whatever type
    // was asked for; no second object is made.
    if (ResourceInfo* existing = FindResourceInfo(symbol)) return GetResourceHandle(*existing);

    void* object = type->New();
    if (!object) return HandleBase();
    String objectName = name;
    Meta::PerformOperation(object, type, nullptr, ::MetaOperation_SetObjectName, &objectName);
    const ResourceAddress address = mpLocation->GetAddress().MakeChild(symbol);
    HandleBase handle;
    ObjCacheMgr::FindCachedObject(handle, address);
    if (handle.IsEmpty()) {
        ObjCacheMgr::AddCachedObject(handle, address, object, type);
    } else {
        // The cache already knows this address, so its record is kept and only the object behind
        // it is exchanged; handles that share the record then lead to the new object. The old
        // object is unloaded first, and eNeedsLoad is cleared because there is nothing stored to
        // load in place of the new one.
        HandleObjectInfo* info = handle.GetObjectInfo();
        if (info->GetLoadedObject()) ObjCacheMgr::UnloadObject(info);
        info->MarkUnloaded();
        info->ClearFlags(HandleObjectInfo::eNeedsLoad);
        info->SetObject(object);
    }
    if (!handle.GetObjectInfo()) return HandleBase();
    // No stored bytes exist for the object yet, so unloading it would lose it. InstallTable lifts
    // the mark once the entry has been written, and ReleaseResourceInfo does so when the entry
    // goes.
    handle.GetObjectInfo()->SetPersistent(true);

    ResourceInfo entry;
    entry.mState = eEntry_Created;
    entry.mResNameSymbol = symbol;
    entry.mpType = type;
    entry.SetNameText(name);
    entry.mHandle = handle;
    os::ScopedLock lock(mLock);
    mResourceInfo.PushBack(entry);
    return handle;
}

void ResourceBundle::AddResource(const HandleBase& handle) {
    const Symbol name = handle.GetObjectName();
    if (name.IsEmpty()) return;
    ResourceInfo entry;
    // An added entry refers to an object that lives at another address. Write serializes that
    // object into this bundle and then points the entry's handle at the bundle's own address.
    entry.mState = eEntry_Added;
    entry.mResNameSymbol = name;
    entry.mpType = handle.GetTypeDescription();
    entry.mHandle = handle;
    if (const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Of(handle.GetLocation()))
        entry.SetNameText(location->GetResourceName(name));
    // The replaced entry is copied out and released after the lock is gone, since releasing can
    // unload an object. When nothing was replaced, this is a blank entry and its release has no
    // effect.
    ResourceInfo old;
    {
        os::ScopedLock lock(mLock);
        if (ResourceInfo* existing = FindResourceInfo(name)) {
            old = *existing;
            *existing = entry;
        } else {
            mResourceInfo.PushBack(entry);
        }
    }
    ReleaseResourceInfo(old);
}

// Marks a resource whose bytes are to come unchanged from the current save bundle. Nothing is
// loaded or copied here; Write fetches the bytes when it meets the state. A new entry gets no
// handle, and an existing one changes only its state.
ResourceBundle::ResourceInfo* ResourceBundle::AddResourceFromPrevious(const HandleBase& handle) {
    const Symbol name = handle.GetObjectName();
    if (name.IsEmpty()) return nullptr;
    os::ScopedLock lock(mLock);
    if (ResourceInfo* existing = FindResourceInfo(name)) {
        existing->mState = eEntry_CarriedOver;
        return existing;
    }
    ResourceInfo entry;
    entry.mState = eEntry_CarriedOver;
    entry.mResNameSymbol = name;
    entry.mpType = handle.GetTypeDescription();
    if (const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Of(handle.GetLocation()))
        entry.SetNameText(location->GetResourceName(name));
    mResourceInfo.PushBack(entry);
    return &mResourceInfo[mResourceInfo.GetSize() - 1];
}

bool ResourceBundle::RemoveResource(Symbol name) {
    std::vector<ResourceInfo> removed;
    {
        os::ScopedLock lock(mLock);
        // The last entry moves into the gap, so the table's order is not kept. The index stays put
        // after a removal because the moved entry has not been tested yet: taking B out of A, B,
        // C, B gives A, B, C, then A, C.
        for (int32_t i = 0; i < mResourceInfo.GetSize();) {
            if (mResourceInfo[i].mResNameSymbol != name) {
                ++i;
                continue;
            }
            removed.push_back(mResourceInfo[i]);
            const int32_t last = mResourceInfo.GetSize() - 1;
            if (i != last) mResourceInfo[i] = mResourceInfo[last];
            mResourceInfo.PopBack();
        }
    }
    // Unloading happens outside the lock.
    for (ResourceInfo& entry : removed)
        ReleaseResourceInfo(entry);
    return !removed.empty();
}

int32_t ResourceBundle::RemoveResources(const Set<Symbol>& names) {
    // Counted by how much the table shrinks, not by names: a name stored twice adds 2 and an
    // unknown one adds 0.
    int32_t count = 0;
    for (const Symbol& name : names) {
        int32_t before;
        {
            os::ScopedLock lock(mLock);
            before = mResourceInfo.GetSize();
        }
        RemoveResource(name);
        os::ScopedLock lock(mLock);
        count += before - mResourceInfo.GetSize();
    }
    return count;
}

void ResourceBundle::GetResourceNames(Set<Symbol>& out, MetaClassDescription* type) {
    os::ScopedLock lock(mLock);
    // A null type selects each entry. Names go into a set, so duplicates in the table appear once.
    for (const ResourceInfo& entry : mResourceInfo)
        if (!type || entry.mpType == type) out.insert(entry.mResNameSymbol);
}

Ptr<DataStream> ResourceBundle::GetDataStream() {
    os::ScopedLock lock(mLock);
    return mpDataStream;
}

Ptr<DataStream> ResourceBundle::OpenResourceStream(Symbol name, const ResourceAddress& address) {
    os::ScopedLock lock(mLock);
    const ResourceInfo* entry = FindResourceInfo(name);
    // Only a stored entry has an offset that belongs to the current data stream. Created, added
    // and carried-over entries get one when the bundle is written.
    if (!entry || entry->mState != eEntry_Stored || !mpDataStream) return Ptr<DataStream>();
    return EntryView(mpDataStream, address, entry->mStreamOffset, entry->mStreamSize);
}

String ResourceBundle::GetResourceNameText(Symbol name) {
    os::ScopedLock lock(mLock);
    const ResourceInfo* entry = FindResourceInfo(name);
    return entry ? String(entry->mNameText) : String();
}

MetaClassDescription* ResourceBundle::GetResourceType(Symbol name) {
    os::ScopedLock lock(mLock);
    const ResourceInfo* entry = FindResourceInfo(name);
    return entry ? entry->mpType : nullptr;
}

uint64_t ResourceBundle::GetResourceStoredSize(Symbol name) {
    os::ScopedLock lock(mLock);
    const ResourceInfo* entry = FindResourceInfo(name);
    // An unknown name and an empty entry both give 0; HasResource tells them apart.
    return entry ? entry->mStreamSize : 0;
}

void ResourceBundle::ReleaseResourceInfo(ResourceInfo& entry) {
    // An added entry's object belongs to another place, so it is only forgotten here. For the
    // other states the object is unloaded, provided that it is loaded, is not persistent, not
    // owned elsewhere or loading, has no locks and was not used in the current frame.
    if (entry.mState != eEntry_Added) {
        HandleObjectInfo* info = entry.mHandle.GetObjectInfo();
        // This has to precede the flag test below: a created object carries the persistent mark
        // and would otherwise stay in memory after its entry is gone.
        if (info && entry.mState == eEntry_Created) info->SetPersistent(false);
        if (ResourceBundle* nested = LoadedBundle(entry)) nested->ReleaseDataStream();
        if (info && info->GetLoadedObject() &&
            !info->HasFlags(HandleObjectInfo::ePersistent | HandleObjectInfo::eNotOwned |
                            HandleObjectInfo::eLoading) &&
            info->GetLockCount() <= 0 && info->mLastUsedFrame.load() != gCurrentFrame.load())
            ObjCacheMgr::UnloadObject(info);
    }
    entry = ResourceInfo();
}

// ---------------------------------------------------------------------------
// Data streams and pending jobs

void ResourceBundle::InstallTable(DCArray<ResourceInfo>& table, const Ptr<DataStream>& data) {
    DCArray<ResourceInfo> previous;
    {
        // Table and data change together under the lock, so a reader that holds it never applies
        // new offsets to old bytes.
        os::ScopedLock lock(mLock);
        // Old and new rows are compared by index below. That works because Write fills its table
        // from a copy of this one in the same order.
        previous = mResourceInfo;
        mResourceInfo = table;
        mpDataStream = data;
    }
    // Entries made in the bundle are stored now, so no longer kept in memory.
    for (int32_t i = 0; i < previous.GetSize() && i < table.GetSize(); ++i)
        if (previous[i].mState == eEntry_Created && table[i].mState == eEntry_Stored)
            if (HandleObjectInfo* info = previous[i].mHandle.GetObjectInfo()) info->SetPersistent(false);
}

ResourceBundle::Contents ResourceBundle::GetContents() {
    Contents contents;
    // The table, its data and the version are taken in one step, as a set that RestoreContents can
    // put back together.
    os::ScopedLock lock(mLock);
    contents.mTable = mResourceInfo;
    contents.mpData = mpDataStream;
    contents.mVersion = mVersion;
    return contents;
}

void ResourceBundle::RestoreContents(const Contents& contents) {
    // A job still running could exchange the data stream in its callback, after the restored one
    // was put in place, so it has to end first.
    WaitForPendingJob();
    DCArray<ResourceInfo> replaced;
    {
        os::ScopedLock lock(mLock);
        replaced = mResourceInfo;
        mResourceInfo = contents.mTable;
        mpDataStream = contents.mpData;
        mVersion = contents.mVersion;
    }
    // Entries made in memory are kept there again until they are written
    // (the failed write counted them stored).
    for (const ResourceInfo& entry : mResourceInfo)
        if (entry.mState == eEntry_Created)
            if (HandleObjectInfo* info = entry.mHandle.GetObjectInfo()) info->SetPersistent(true);
    // Only entries whose name is absent from the restored table are released. The others still
    // stand for a resource of this bundle, and their objects stay loaded.
    for (ResourceInfo& entry : replaced)
        if (!FindResourceInfo(entry.mResNameSymbol)) ReleaseResourceInfo(entry);
}

void ResourceBundle::AttachDataStream(MetaStream* stream) {
    Ptr<DataStream> data;
    // Without an async section the data stays null, and the old stream is replaced by null at the
    // end.
    if (stream->BeginAsyncSection()) {
        stream->ReadDataStream(data, stream->GetRemaining());
        // The nested bundles are gathered under the lock and visited after it is released, because
        // each visit takes the inner bundle's lock and recurses through this same function.
        std::vector<std::pair<ResourceBundle*, uint32_t>> nested;
        {
            os::ScopedLock lock(mLock);
            for (const ResourceInfo& entry : mResourceInfo)
                if (ResourceBundle* inner = LoadedBundle(entry))
                    nested.push_back({inner, entry.mStreamOffset});
        }
        for (auto& [inner, offset] : nested) {
            // Offsets are stored relative to the start of the async section, which is also what
            // SetPos is given while the section is open. Each nested bundle then reads its own
            // section from its nested stream.
            stream->SetPos(offset);
            if (!stream->BeginNestedStream()) continue;
            inner->AttachDataStream(stream);
            stream->EndNestedStream();
        }
        stream->EndAsyncSection();
    }
    os::ScopedLock lock(mLock);
    mpDataStream = data;
}

// Lists only the direct children that are loaded. Functions that must reach deeper ones call
// themselves on each result.
std::vector<ResourceBundle*> ResourceBundle::LoadedNestedBundles() {
    std::vector<ResourceBundle*> nested;
    os::ScopedLock lock(mLock);
    for (const ResourceInfo& entry : mResourceInfo)
        if (ResourceBundle* inner = LoadedBundle(entry)) nested.push_back(inner);
    return nested;
}

void ResourceBundle::ReleaseDataStream() {
    {
        // Only the reference is dropped under the lock. The table with its offsets stays, so
        // LoadDataStreamFrom can later attach the same file again.
        os::ScopedLock lock(mLock);
        mpDataStream = nullptr;
    }
    for (ResourceBundle* inner : LoadedNestedBundles())
        inner->ReleaseDataStream();
}

bool ResourceBundle::LoadDataStreamFrom(const Ptr<DataStream>& stream) {
    MetaStream reader;
    // Reads no table: the stream must hold the same layout as the entries in memory. If there is
    // no stream, or the reader cannot attach to it, the present data stream is left in place.
    if (!stream || !reader.Attach(stream, MetaStream::eMode_Read, nullptr)) return false;
    AttachDataStream(&reader);
    return true;
}

void ResourceBundle::SetPendingJob(const JobCallbackRef* job) {
    // A record sets the job and adds one lock, null clears it and takes one lock away, so calls
    // must come in pairs. The lock keeps ReleaseResourceInfo from unloading the bundle while the
    // job runs.
    const int32_t delta = job ? 1 : -1;
    if (job)
        mPendingJob = *job;
    else
        mPendingJob.Clear();
    // The count is kept in the bundle as well, because a handle record may be attached only later;
    // MetaOperation_AddToCache then carries the locks over to it.
    mPendingLockCount += delta;
    if (HandleObjectInfo* info = GetHandleInfo()) info->AdjustLockCount(delta);
    // Nested bundles read from the same file, so they carry the outer job too, and waiting on one
    // of them waits for the outer transfer.
    for (ResourceBundle* inner : LoadedNestedBundles())
        inner->SetPendingJob(job);
}

void ResourceBundle::WaitForAllPendingJobs() {
    const std::vector<ResourceBundle*> bundles = ListedBundles();
    for (ResourceBundle* bundle : bundles)
        bundle->WaitForPendingJob();
}

void ResourceBundle::ReleaseAllDataStreams() {
    const std::vector<ResourceBundle*> bundles = ListedBundles();
    for (ResourceBundle* bundle : bundles) {
        // The wait comes first because a save that completes attaches a new data stream, which
        // would undo the release.
        bundle->WaitForPendingJob();
        bundle->ReleaseDataStream();
    }
}

void ResourceBundle::ReloadAllDataStreams() {
    const std::vector<ResourceBundle*> bundles = ListedBundles();
    for (ResourceBundle* bundle : bundles) {
        HandleObjectInfo* info = bundle->GetHandleInfo();
        // A bundle that was never attached to a handle has no address to open its file from and is
        // passed over.
        if (!info) continue;
        const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Of(info->GetLocation());
        if (location)
            bundle->LoadDataStreamFrom(location->OpenStream(info->mObjectName, kResourceStreamRead, 0));
    }
}

// Covers the source read of a rename as well as the copy of a save. The count says that transfers
// are running, not whether a save succeeded.
bool ResourceBundle::IsSaving() { return gJobsInFlight.load(std::memory_order_acquire) != 0; }
int32_t ResourceBundle::GetJobsInFlight() { return gJobsInFlight.load(std::memory_order_acquire); }

// ---------------------------------------------------------------------------
// The stored form

int32_t ResourceBundle::Write(MetaStream* stream) {
    // All changes are made to this copy. New states, offsets and sizes reach the bundle only when
    // MetaOperation_Save installs the written table, so a failed write leaves the entries' old
    // offsets and states in force.
    DCArray<ResourceInfo> table;
    {
        os::ScopedLock lock(mLock);
        table = mResourceInfo;
    }
    const Ptr<DataStream> data = GetDataStream();
    if (!stream->BeginAsyncSection()) return eMetaOp_Fail;
    int32_t result = eMetaOp_Succeed;
    for (int32_t i = 0; i < table.GetSize() && result == eMetaOp_Succeed; ++i) {
        ResourceInfo& entry = table[i];
        const uint64_t start = stream->GetPos();
        // The bytes are copied from the current save bundle without loading the object. If that
        // bundle has no bytes for the name, nothing is written and the entry remains carried over
        // with size 0.
        if (entry.mState == eEntry_CarriedOver) {
            const HandleBase current = SaveLoadManager::GetCurrentSaveBundle();
            auto* previous = static_cast<ResourceBundle*>(current.GetObject());
            uint32_t offset = 0, size = 0;
            const Ptr<DataStream> previousData = previous ? previous->GetDataStream() : Ptr<DataStream>();
            if (previous && previous->GetStoredRange(entry.mResNameSymbol, &offset, &size) && size > 0 &&
                previousData) {
                if (!CopyRange(stream, previousData, offset, size)) result = eMetaOp_Fail;
                if (mpLocation)
                    HandleObjectTable::RetrieveHandle(
                        entry.mHandle, mpLocation->GetAddress().MakeChild(entry.mResNameSymbol),
                        entry.mpType);
                entry.mState = eEntry_Stored;
            }
        } else {
            HandleObjectInfo* info = entry.mHandle.GetObjectInfo();
            void* object = info ? info->GetLoadedObject() : nullptr;
            // An added object has no bytes in this bundle's data to fall back on, so it is asked
            // for through its handle. For the other states an unloaded object is left alone and
            // its stored bytes are copied instead.
            if (entry.mState == eEntry_Added && !object) object = GetResourceHandle(entry).GetObject();
            if (!object) {
                // Never loaded: its old bytes go over unchanged.
                if (entry.mStreamSize > 0 && data &&
                    !CopyRange(stream, data, entry.mStreamOffset, entry.mStreamSize))
                    result = eMetaOp_Fail;
            } else if (!entry.mpType || !stream->BeginNestedStream()) {
                result = eMetaOp_Fail;
            } else {
                result =
                    Meta::PerformOperation(object, entry.mpType, nullptr, ::MetaOperation_Serialize, stream);
                stream->EndNestedStream();
                if (result == eMetaOp_Succeed && mpLocation) {
                    // Until now the handle led to the object's original address. From here on the
                    // entry stands for the copy that is stored inside this bundle.
                    if (entry.mState == eEntry_Added)
                        HandleObjectTable::RetrieveHandle(
                            entry.mHandle, mpLocation->GetAddress().MakeChild(entry.mResNameSymbol),
                            entry.mpType);
                    entry.mState = eEntry_Stored;
                }
            }
        }
        // Positions are taken just before and after an entry's bytes, so entries follow each other
        // without a gap: one that starts at 100 and takes 300 bytes gets offset 100 and size 300,
        // and the next starts at 400. CheckSeal relies on this.
        entry.mStreamOffset = uint32_t(start);
        entry.mStreamSize = uint32_t(stream->GetPos() - start);
    }
    // The seal's marker and room for its digest, which the save fills in
    // once the whole file is known.
    if (result == eMetaOp_Succeed && mbSealNextWrite && stream->GetStateCount() == 1) {
        // Only a save raises the flag, and only the outermost stream state qualifies, so a bundle
        // written inside another gets no seal. The space is zero-filled here and belongs to no
        // entry.
        const uint8_t room[kSha256DigestSize] = {};
        if (stream->WriteData(kSealMarker, sizeof kSealMarker) != sizeof kSealMarker ||
            stream->WriteData(room, sizeof room) != sizeof room)
            result = eMetaOp_Fail;
    }
    stream->EndAsyncSection();
    if (result != eMetaOp_Succeed) {
        ResourceLog("Bundle \"%s\": an entry did not serialize; nothing was written", mName.c_str());
        return result;
    }

    // Set before the members are serialized, so that the file carries it: Read expects the count
    // and the table after the members only when the version is above 0.
    mVersion = 1;
    const int32_t members = Meta::DefaultSerialize(this, BundleType(), nullptr, stream);
    if (members != eMetaOp_Succeed) return members;
    int32_t count = table.GetSize();
    bool ok = stream->serialize_int32(count);
    for (ResourceInfo& entry : table) {
        // An entry without a type is stored with an empty type symbol. The fields below must keep
        // the order in which Read takes them.
        Symbol type = entry.mpType ? entry.mpType->GetCleanTypeSymbol() : Symbol();
        ok = ok && stream->serialize_uint32(entry.mStreamOffset) &&
             stream->serialize_uint32(entry.mStreamSize) &&
             stream->serialize_bytes(entry.mNameText, sizeof entry.mNameText) &&
             stream->serialize_Symbol(entry.mResNameSymbol) && stream->serialize_Symbol(type);
    }
    if (!ok) return eMetaOp_Fail;
    // Left for MetaOperation_Save, which installs it once the finished image is known to be good.
    mpWrittenTable = std::make_unique<DCArray<ResourceInfo>>(std::move(table));
    return eMetaOp_Succeed;
}

int32_t ResourceBundle::Read(MetaStream* stream) {
    // The callback holds a pointer to this local, so it is popped right after the member
    // serialization and before any return.
    LegacyContext legacy{this, 0};
    stream->PushSerializeCallback(&LegacyMember, &legacy);
    const int32_t members = Meta::DefaultSerialize(this, BundleType(), nullptr, stream);
    stream->PopSerializeCallback();
    if (members != eMetaOp_Succeed) return members;

    if (mVersion > 0) {
        int32_t count = 0;
        if (!stream->serialize_int32(count)) return eMetaOp_Fail;
        // Refused before anything is allocated for it.
        if (count < 0 || uint64_t(count) > stream->GetRemaining() / kStoredEntryBytes) {
            ResourceLog("Bundle: entry count %d does not fit the table's %llu bytes", count,
                        static_cast<unsigned long long>(stream->GetRemaining()));
            return eMetaOp_Fail;
        }
        mResourceInfo.Clear();
        for (int32_t i = 0; i < count; ++i) {
            ResourceInfo* entry = mResourceInfo.AddDefault();
            if (!entry) return eMetaOp_OutOfMemory;
            Symbol type;
            if (!stream->serialize_uint32(entry->mStreamOffset) ||
                !stream->serialize_uint32(entry->mStreamSize) ||
                !stream->serialize_bytes(entry->mNameText, sizeof entry->mNameText) ||
                !stream->serialize_Symbol(entry->mResNameSymbol) || !stream->serialize_Symbol(type))
                return eMetaOp_Fail;
            // The bytes come from a file and may lack a terminator. GetResourceNameText makes a
            // string from this field, and without the zero it could run past the end.
            entry->mNameText[sizeof entry->mNameText - 1] = 0;
            entry->mpType = MetaClassDescription::FindByTypeSymbol(type);
        }
    }

    // Everything left in the section is taken, including a seal if there is one, so the data can
    // be larger than the entries together.
    Ptr<DataStream> data;
    if (stream->BeginAsyncSection()) {
        stream->ReadDataStream(data, stream->GetRemaining());
        stream->EndAsyncSection();
    }
    // Every entry lies inside the data it is read from (an empty one may sit
    // at its very end); without data no entry opens.
    const uint64_t available = data ? data->GetSize() : 0;
    uint64_t entriesEnd = 0;
    for (const ResourceInfo& entry : mResourceInfo) {
        // The sum is made in 64 bits. Offset 0xFFFFFFF0 with size 0x20 gives 0x100000010 and is
        // refused, where 32 bits would wrap to 0x10 and pass the test.
        const uint64_t end = uint64_t(entry.mStreamOffset) + entry.mStreamSize;
        if (data && end > available) {
            ResourceLog("Bundle: entry %s lies outside the bundle's data (%u + %u > %llu)",
                        DebugNameTable::Describe(entry.mResNameSymbol).c_str(), entry.mStreamOffset,
                        entry.mStreamSize, static_cast<unsigned long long>(available));
            return eMetaOp_Fail;
        }
        // The furthest end is kept rather than the last row's, because RemoveResource can leave a
        // table whose order differs from that of the bytes.
        entriesEnd = std::max(entriesEnd, end);
    }
    // A file of its own (not a bundle inside another one) is checked whole.
    if (stream->GetStateCount() == 1 && stream->GetStreamType() == 0)
        if (const Ptr<DataStream> file = stream->GetAttachedStream())
            if (const char* damage = CheckSeal(file, available, entriesEnd)) {
                ResourceLog("Bundle %s is damaged (%s) and does not load", stream->GetName().AsDebugString(),
                            damage);
                return eMetaOp_Fail;
            }
    // The data stream is published only after the range and seal checks, so bytes that fail them
    // are never served to readers of this bundle.
    os::ScopedLock lock(mLock);
    mpDataStream = data;
    return eMetaOp_Succeed;
}

int32_t ResourceBundle::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* userData) {
    auto* bundle = static_cast<ResourceBundle*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!bundle || !stream) return eMetaOp_Fail;
    // One operation serves both directions, and the stream's mode decides which. Its result is
    // handed on unchanged to whoever serializes the bundle.
    return stream->IsWrite() ? bundle->Write(stream) : bundle->Read(stream);
}

// ---------------------------------------------------------------------------
// Attaching, saving, copying, deleting

int32_t ResourceBundle::MetaOperation_AddToCache(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData) {
    auto* bundle = static_cast<ResourceBundle*>(object);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    if (!bundle || !info) return eMetaOp_Fail;
    const int32_t result = Meta::RegisterEmbeddedResources(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    info->SetResident(true);
    // A job may have begun before this record was attached, for example on a rename's copy. The
    // locks counted so far are added to it, but not a second time when the same record comes
    // again.
    if (bundle->mPendingLockCount != 0 && info != bundle->mpHandleInfo)
        info->AdjustLockCount(bundle->mPendingLockCount);
    bundle->mpHandleInfo = info;
    bundle->mpLocation = ResourceConcreteLocation_Bundle::FindOrCreate(bundle, info);
    // Entries that have just been attached are counted as stored, which is the state
    // OpenResourceStream asks for before it gives out a view of their bytes.
    os::ScopedLock lock(bundle->mLock);
    for (ResourceInfo& entry : bundle->mResourceInfo)
        entry.mState = eEntry_Stored;
    return eMetaOp_Succeed;
}

bool ResourceBundle::StartSaveCopy(int32_t priority) {
    DataStreamCopyOp copy;
    // The caller must have set source and destination. On false no callback is registered and the
    // in-flight count is unchanged, so it is for the caller to end the save.
    copy.mpDestination = mpCopyDestination;
    copy.mSize = mpCopySource->GetSize();
    copy.mbFinal = 1;
    copy.mPriority = DataStreamPriority(priority);
    const JobHandleBase transfer = mpCopySource->AsyncCopy(copy);
    if (transfer.IsEmpty()) return false;
    // Stored before the callback is registered, because OnSaveCopyDone takes its result from this
    // member.
    mTransfer = transfer;
    const JobCallbackRef record = JobCallbackQueues::Register(transfer, &OnSaveCopyDone, this, 0);
    SetPendingJob(&record);
    gJobsInFlight.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void ResourceBundle::EndSave(const char* why, int32_t result) {
    // A null reason means success; any text marks the save as failed and goes into the log.
    // Callers must have passed BeginSaveOperation, which the last call here balances.
    if (why)
        ResourceLog("Bundle \"%s\": save ended without replacing the file (%s, result %d)",
                    mSaveNameText.empty() ? mName.c_str() : mSaveNameText.c_str(), why, result);
    mLastSaveOutcome = why ? eSave_Failed : eSave_Committed;
    // An uncommitted replacement is dropped with its stream: the old file stays whole.
    mpCopySource = nullptr;
    mpCopyDestination = nullptr;
    mpSaveLocation = nullptr;
    SaveLoadManager::EndSaveOperation();
}

void ResourceBundle::OnSaveCopyDone(void* user) {
    auto* bundle = static_cast<ResourceBundle*>(user);
    // The result is read before the handle is cleared. The pending job is then cleared before the
    // result is handled, because a retry below puts a new job into the same slot.
    const int32_t result = bundle->mTransfer.GetResult();
    bundle->mTransfer.Clear();
    bundle->SetPendingJob(nullptr);
    gJobsInFlight.fetch_sub(1, std::memory_order_acq_rel);
    switch (result) {
        case 0:
            if (!bundle->mpCopyDestination->Commit()) {
                bundle->EndSave("the replacement was not committed", result);
                return;
            }
            // The committed replacement is let go before the file is opened again for reading.
            bundle->mpCopyDestination = nullptr;
            // The bundle now reads from the file it wrote.
            if (bundle->mpSaveLocation)
                bundle->LoadDataStreamFrom(
                    bundle->mpSaveLocation->OpenStream(bundle->mSaveName, kResourceStreamRead, 0));
            bundle->EndSave(nullptr, result);
            return;
        case 1:
            bundle->EndSave("the copy was cancelled", result);
            return;
        // The first copy is not counted, so at most kMaxRetries further ones follow. If the file
        // cannot be opened again or no transfer starts, the save ends at once as failed.
        case 2:
            // A replacement that saw a failed write is never committed: each
            // try writes a fresh one.
            if (++bundle->mRetries <= kMaxRetries && bundle->mpSaveLocation) {
                bundle->mpCopyDestination =
                    bundle->mpSaveLocation->OpenStream(bundle->mSaveName, kOpenForReplacement, kReplaceFlags);
                if (bundle->mpCopyDestination && bundle->StartSaveCopy(kRetryPriority)) return;
            }
            bundle->EndSave("the copy failed", result);
            return;
        default:
            bundle->EndSave("no memory for the copy", result);
            return;
    }
}

int32_t ResourceBundle::MetaOperation_Save(void* object, MetaClassDescription* d, MetaMemberDescription*,
                                           void* userData) {
    // The bundle is first serialized into a complete image, which is sealed and then copied to the
    // file by a job. Success here means only that the copy has started; OnSaveCopyDone records in
    // mLastSaveOutcome whether the file was replaced.
    auto* bundle = static_cast<ResourceBundle*>(object);
    auto* request = static_cast<ObjectStorageRequest*>(userData);
    if (!bundle || !request || !request->mpLocation) return eMetaOp_Fail;
    // An earlier save uses the same source, destination and retry members, so it must be over
    // before they are filled again.
    bundle->WaitForPendingJob();
    const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Of(request->mpLocation);
    const Symbol name = request->mAddress.GetName();
    const ResourceAddress address = location->GetAddress().MakeChild(name);

    MetaStream writer;
    bool compress = false;
    if (!writer.BeginWrite(&address, &compress)) {
        ResourceLog("Bundle %s: no stream could be begun to write it",
                    DebugNameTable::Describe(name).c_str());
        bundle->mLastSaveOutcome = eSave_Failed;
        return eMetaOp_Fail;
    }
    // Raised for this one serialization only, so that writing the bundle through any other path
    // adds no seal.
    bundle->mbSealNextWrite = true;
    int32_t result = Meta::SerializeObject(&writer, bundle, d);
    bundle->mbSealNextWrite = false;
    Ptr<DataStream> image;
    if (result == eMetaOp_Succeed)
        writer.CloseAndDetachStream(image);
    else
        writer.DetachFinishedStream(nullptr);
    if (image) {
        image = SealImage(image);
        if (!image) ResourceLog("Bundle %s: its seal could not be made", name.AsDebugString());
    }
    // Moved out whether or not the write succeeded, so a later save cannot pick up a table left
    // over from this one.
    std::unique_ptr<DCArray<ResourceInfo>> written = std::move(bundle->mpWrittenTable);

    // The bundle filled last becomes the one later saves carry over from.
    const HandleBase pending = SaveLoadManager::GetPendingSaveBundle();
    // Done after the serialization, because Write takes the bytes of carried-over entries from the
    // bundle that was current until now.
    if (!pending.IsEmpty() && pending.GetObject()) {
        SaveLoadManager::SetCurrentSaveBundle(pending);
        SaveLoadManager::SetPendingSaveBundle(HandleBase());
    }
    if (result != eMetaOp_Succeed || !image || !written) {
        ResourceLog("Bundle %s did not serialize; the file keeps its old content",
                    DebugNameTable::Describe(name).c_str());
        bundle->mLastSaveOutcome = eSave_Failed;
        return eMetaOp_Fail;
    }

    // The bundle reads its entries from the new image from here on.
    {
        MetaStream reader;
        Ptr<DataStream> data;
        if (reader.Attach(image, MetaStream::eMode_Read, nullptr) && reader.BeginAsyncSection()) {
            reader.ReadDataStream(data, reader.GetRemaining());
            reader.EndAsyncSection();
        }
        bundle->InstallTable(*written, data);
    }
    // Opened only when the image is complete and sealed, so a bundle that fails to serialize never
    // touches its file.
    Ptr<DataStream> destination = location->OpenStream(name, kOpenForReplacement, kReplaceFlags);
    if (!destination) {
        ResourceLog("Bundle %s: the file could not be opened for writing in %s",
                    DebugNameTable::Describe(name).c_str(),
                    ResourceConcreteLocation_Directory::PlaceOf(location.get()).c_str());
        bundle->mLastSaveOutcome = eSave_Failed;
        return eMetaOp_Fail;
    }
    // From here on each way out has to go through EndSave, which closes the operation. The returns
    // above come before it and only note the failure.
    SaveLoadManager::BeginSaveOperation(false);
    bundle->mLastSaveOutcome = eSave_Running;
    bundle->mpCopySource = image;
    bundle->mpCopyDestination = destination;
    bundle->mpSaveLocation = location;
    bundle->mSaveName = name;
    bundle->mSaveNameText = location->GetResourceName(name);
    bundle->mRetries = 0;
    // No callback will come in this case, so the save is ended here. The 3 only appears in the log
    // line.
    if (!bundle->StartSaveCopy(kCopyPriority)) {
        bundle->EndSave("no copy could be started", 3);
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

bool ResourceBundle::StartSourceRead() {
    const Ptr<DataStream> source = GetDataStream();
    if (!source) return false;
    // No buffer is supplied with the request; OnSourceReadDone finds the bytes in the operation
    // that the finished job returns.
    DataStreamOp read;
    read.mSize = uint32_t(source->GetSize());
    read.mPriority = DataStreamPriority(kCopyPriority);
    const JobHandleBase transfer = source->AsyncRead(read);
    if (transfer.IsEmpty()) return false;
    // As with a save copy, the transfer is stored before its callback is registered, since the
    // callback picks it up from here.
    mTransfer = transfer;
    const JobCallbackRef record = JobCallbackQueues::Register(transfer, &OnSourceReadDone, this, 0);
    SetPendingJob(&record);
    gJobsInFlight.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void ResourceBundle::OnSourceReadDone(void* user) {
    auto* bundle = static_cast<ResourceBundle*>(user);
    // This local copy keeps hold of the transfer after the member is cleared; the operation and
    // its buffer are still read from it below.
    const JobHandleBase transfer = bundle->mTransfer;
    bundle->mTransfer.Clear();
    const int32_t result = transfer.GetResult();
    bundle->SetPendingJob(nullptr);
    gJobsInFlight.fetch_sub(1, std::memory_order_acq_rel);
    if (result < 2) {
        // The bytes become the bundle's own, under the old data's address.
        const auto* op = static_cast<const DataStreamOp*>(transfer.GetSingleJobResultData());
        const Ptr<DataStream> old = bundle->GetDataStream();
        Ptr<DataStream> copy = DataStreamFactory::CreateMemoryStream(
            old ? old->GetResourceAddress() : ResourceAddress(), nullptr);
        if (op && op->mpBuffer && copy) {
            DataStreamOp write;
            write.mpBuffer = op->mpBuffer;
            // The number of bytes that arrived is used, not the number requested.
            write.mSize = op->mDone;
            copy->Write(write);
        }
        {
            os::ScopedLock lock(bundle->mLock);
            bundle->mpDataStream = copy;
        }
        ObjectStorageRequest save(nullptr, ResourceAddress(Symbol(bundle->mName)), bundle->mpSaveLocation);
        // The save opens an operation of its own and closes it when its copy is done. The
        // EndSaveOperation below closes the one that MetaOperation_Rename opened, so the two
        // overlap and the whole rename counts as saving.
        MetaOperation_Save(bundle, BundleType(), nullptr, &save);
        for (int32_t i = 0; i < bundle->mResourceInfo.GetSize(); ++i)
            if (IsMetadataName(bundle->mResourceInfo[i].mResNameSymbol))
                if (HandleObjectInfo* info =
                        bundle->GetResourceHandle(bundle->mResourceInfo[i]).GetObjectInfo())
                    info->Load();
        SaveLoadManager::EndSaveOperation();
        return;
    }
    // Another read takes over the open operation and ends it in its own callback. Only when the
    // retries are used up, or no read can be started, is it closed here.
    if (++bundle->mRetries <= kMaxRetries && bundle->StartSourceRead()) return;
    ResourceLog("Bundle \"%s\": the copy's source could not be read (result %d)", bundle->mName.c_str(),
                result);
    SaveLoadManager::EndSaveOperation();
}

int32_t ResourceBundle::MetaOperation_Rename(void*, MetaClassDescription* d, MetaMemberDescription*,
                                             void* userData) {
    auto* request = static_cast<ObjectRenameRequest*>(userData);
    if (!request || !request->mpInfo || !request->mpTargetLocation) return eMetaOp_Fail;
    // Cleared at the start so that the caller sees null after an early failure. The source bundle
    // is read from but not changed: what comes out is a second bundle under the new name.
    request->mpNewObject = nullptr;
    HandleObjectInfo* info = request->mpInfo;
    auto* source = static_cast<ResourceBundle*>(info->GetObject());
    if (!source) return eMetaOp_Fail;
    ResourceConcreteLocation* target = ResourceConcreteLocation::Of(request->mpTargetLocation.get());
    // Only a listing entry until the copy's save commits.
    if (!ResourceConcreteLocation::OpenResource(target, request->mNewName, kResourceStreamWrite))
        return eMetaOp_Fail;

    // Kept open across the asynchronous read. It is closed in OnSourceReadDone, or in this
    // function when there is no copy object or no read to wait for.
    SaveLoadManager::BeginSaveOperation(false);
    auto* copy = static_cast<ResourceBundle*>(d->New());
    if (!copy) {
        SaveLoadManager::EndSaveOperation();
        return eMetaOp_Fail;
    }
    copy->mVersion = 1;
    copy->mName = request->mNewName;
    {
        // The offsets in the table are valid only for this stream, so both are taken under the
        // source's lock in one step.
        os::ScopedLock lock(source->mLock);
        copy->mResourceInfo = source->mResourceInfo;
        copy->mpDataStream = source->mpDataStream;
    }
    for (ResourceInfo& entry : copy->mResourceInfo)
        entry.mHandle.Clear();
    // Set before the read is started, because the callback saves to this location.
    copy->mpSaveLocation = target;
    copy->mRetries = 0;
    request->mpNewObject = copy;
    if (!copy->StartSourceRead()) {
        // Nothing to read: the copy is saved from what it holds.
        ObjectStorageRequest save(nullptr, ResourceAddress(Symbol(copy->mName)), copy->mpSaveLocation);
        MetaOperation_Save(copy, d, nullptr, &save);
        SaveLoadManager::EndSaveOperation();
    }
    return eMetaOp_Succeed;
}

int32_t ResourceBundle::MetaOperation_Delete(void*, MetaClassDescription*, MetaMemberDescription*,
                                             void* userData) {
    auto* request = static_cast<ObjectStorageRequest*>(userData);
    if (!request || !request->mpLocation) return eMetaOp_Fail;
    ResourceConcreteLocation* location = ResourceConcreteLocation::Of(request->mpLocation.get());
    const Symbol name = request->mAddress.GetName();
    // The objects stored under the bundle's address go first. Then a running save is waited for
    // and the data stream dropped, so that this bundle neither replaces nor reads the file when it
    // is deleted.
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->UnloadAtLocation(
            location->GetAddress().MakeChild(name).MakeSubLocation(eResourceAddress_Bundle));
    if (request->mpInfo)
        if (auto* bundle = static_cast<ResourceBundle*>(request->mpInfo->GetLoadedObject())) {
            bundle->WaitForPendingJob();
            bundle->ReleaseDataStream();
        }
    return location->DeleteResource(name) ? eMetaOp_Succeed : eMetaOp_Fail;
}
