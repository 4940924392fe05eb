// Run-time type descriptions: records, registry, lookups, casts, member walk
// and release.
#include "gameengine/meta/system/description/metaclassdescription.h"

#include <cstring>
#include <typeindex>
#include <unordered_map>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/shared/sharedcallbacks.h"
#include "gameengine/meta/system/handles/metahandleobjectinfo.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"

namespace {

// The registry list and the meta heap change only under this lock. It is
// recursive: the extension lookup falls back to a Symbol lookup inside it.
constinit os::CriticalSection gRegistryLock{4000};
// Lookups move their hit to the front, so even a search writes to this list and needs the lock.
MetaClassDescription* gRegistryHead = nullptr;
std::atomic<Meta::VersionInfoDeleter> gVersionInfoDeleter{nullptr};

// Spins before the getter guard sleeps between tries.
constexpr int kGuardSpinTries = 1000;

// The descriptions the calling thread is filling, innermost first.
struct FillFrame {
    // Frames live on the stack of FillOnce and form a chain through mpOuter, so nested fills of
    // different types can be told apart from a type asking for itself.
    MetaClassDescription* mpDescription;
    FillFrame* mpOuter;
};
thread_local FillFrame* tFilling = nullptr;

// Null text gives an empty string that still occupies one byte, so a null result means that the
// allocation failed and nothing else.
char* CopyText(const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    auto* copy = static_cast<char*>(Memory::Alloc(n + 1, 16));
    if (!copy) return nullptr;
    if (n) std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

// A heap record and a heap copy of its name, both or neither.
template <class Record>
Record* NewNamedRecord(const char* name, char** copy) {
    auto* record = new (std::nothrow) Record;
    *copy = record ? CopyText(name) : nullptr;
    // Covers both failures: without a record no copy was attempted, and without a copy the record
    // is deleted here. Deleting null does nothing.
    if (!*copy) {
        delete record;
        MetaLog("out of memory for the run-time record \"%s\"", name ? name : "");
        return nullptr;
    }
    return record;
}

// Unlinks `hit` (found behind `previous`) and pushes it at the head.
void MoveToFront(MetaClassDescription* previous, MetaClassDescription* hit) {
    // No predecessor means the hit is already the head. Relinking it would make it point to
    // itself.
    if (!previous) return;
    previous->mNext = hit->mNext;
    hit->mNext = gRegistryHead;
    gRegistryHead = hit;
}

// The caller must hold the registry lock, because a hit is moved to the front. Types looked up
// often thus stay near the head.
MetaClassDescription* FindBySymbolLocked(uint64_t symbol) {
    MetaClassDescription* previous = nullptr;
    for (MetaClassDescription* d = gRegistryHead; d; previous = d, d = d->mNext) {
        if (d->mTypeSymbol.GetCRC() != symbol) continue;
        MoveToFront(previous, d);
        return d;
    }
    return nullptr;
}

// The loop stops at the end of the shorter text, so the last test is true only if both ended
// together: "wav" against "wave" leaves a terminator against 'e' and fails.
bool EqualNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (ToLowerAscii(*a) != ToLowerAscii(*b)) return false;
    return *a == *b;
}

// Sound file extensions that resolve to the sound-data description when no
// type claims them.
constexpr const char* kSoundExtensions[] = {"wav", "vox", "aud", "mp3", "ogg",
                                            "aif", "wma", "wmv", "mid", "mod"};

// The values go first, since ReleaseValues reads the member's flags and list. The name is the heap
// copy made by AddRuntimeMember.
void FreeRuntimeMember(MetaMemberDescription* member) {
    member->ReleaseValues();
    Memory::Free(const_cast<char*>(member->mName));
    delete member;
}

// Static records stay with their installers; only heap records are freed.
void FreeRuntimeOperations(MetaClassDescription* d) {
    MetaOperationDescription* op = d->mFirstOperation.load(std::memory_order_relaxed);
    while (op) {
        // The successor is read before the record may be deleted.
        MetaOperationDescription* next = op->mNext;
        if (op->mbRuntimeAllocated) delete op;
        op = next;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Members and named values

void MetaMemberDescription::AddValue(MetaEnumDescription* value, const char* name, int32_t number) {
    value->mName = name;
    value->mValue = number;
    value->mNext = mValues;
    mValues = value;
}

// Heap values of an enum member are freed with their names. Other values belong to whoever
// declared them and are merely reset, which unlinks them so that they can be added again.
void MetaMemberDescription::ReleaseValues() {
    const bool named = mFlags & (MetaFlag_EnumInt | MetaFlag_EnumString);
    if (!named && !(mFlags & MetaFlag_FlagBits)) return;
    MetaEnumDescription* value = mValues;
    while (value) {
        MetaEnumDescription* next = value->mNext;
        if (named && (value->mFlags & MetaFlag_RuntimeAllocated)) {
            Memory::Free(const_cast<char*>(value->mName));
            delete value;
        } else {
            *value = MetaEnumDescription{};
        }
        value = next;
    }
    mValues = nullptr;
}

void MetaMemberDescription::Clear() {
    mName = nullptr;
    mOffset = 0;
    mFlags = 0;
    mHost = nullptr;
    mNextMember = nullptr;
    mValues = nullptr;
    mMemberType = nullptr;
    mpConvertFrom = nullptr;
}

// ---------------------------------------------------------------------------
// Filling and registration

MetaClassDescription::~MetaClassDescription() {
    Memory::Free(mSerializeAccelerator);
    mSerializeAccelerator = nullptr;
}

void MetaClassDescription::AssignFlags(uint32_t bits) {
    // The Registered bit is taken from the current flags, not from the argument. On a registered
    // description, assigning 0 leaves exactly that bit, so a fill function cannot forge or lose
    // the registration.
    mFlags.store((bits & ~uint32_t(MetaFlag_Registered)) | (GetFlags() & MetaFlag_Registered),
                 std::memory_order_relaxed);
}

// Drops pointers without freeing what they refer to, so owned data must be released beforehand, as
// ReleaseAll does. With the flags and the guard at zero, FillOnce can fill the record again.
void MetaClassDescription::Clear() {
    mExtension = nullptr;
    mTypeName = nullptr;
    mTypeSymbol = Symbol();
    mFlags.store(0, std::memory_order_release);
    mSize = 0;
    mVersionInfo.store(nullptr, std::memory_order_relaxed);
    mFirstMember = nullptr;
    mFirstOperation.store(nullptr, std::memory_order_relaxed);
    mNext = nullptr;
    mTypeFunctions = nullptr;
    mSerializeAccelerator = nullptr;
    mInitGuard.store(0, std::memory_order_relaxed);
    mpOwnBytesSerializer.store(nullptr, std::memory_order_relaxed);
}

// mTypeName keeps the caller's pointer and text, so the name must outlive the description. The
// symbol is made from the cleaned text, so "class Set<int>" and "Set<int>" lead to the same one.
void MetaClassDescription::Initialize(const char* name) {
    mTypeName = name;
    String clean(name);
    Meta::CleanTypeName(clean);
    mTypeSymbol = Symbol(clean);
}

void MetaClassDescription::Insert() {
    // Handle records reach their objects' operations once a type exists.
    static const bool sHandleServices = (Meta::InstallHandleObjectServices(), true);
    (void)sHandleServices;
    os::ScopedLock lock(gRegistryLock);
    // Checked under the lock: linking a record twice would overwrite its mNext and could close the
    // list into a loop.
    if (IsRegistered()) return;
    mNext = gRegistryHead;
    gRegistryHead = this;
    // Readers test the flag without the lock: every field is written by now.
    mFlags.fetch_or(MetaFlag_Registered, std::memory_order_release);
}

namespace {

// The readable names by run-time type, filled by the getters; the lock is
// a leaf: nothing else is taken while it is held.
struct TypeNameTable {
    os::CriticalSection mLock{4000};
    std::unordered_map<std::type_index, const char*> mNames;
};

TypeNameTable& TypeNames() {
    // Never destroyed: getters may run while static objects are torn down.
    static TypeNameTable* sTable = new TypeNameTable;
    return *sTable;
}

}  // namespace

void MetaClassDescription::AddTypeName(const std::type_info& type, const char* name) {
    if (!name) return;
    TypeNameTable& table = TypeNames();
    os::ScopedLock lock(table.mLock);
    // emplace keeps the first name given for a type and ignores later ones. The table stores the
    // pointer, so the text must stay alive as long as the table.
    table.mNames.emplace(std::type_index(type), name);
}

const char* MetaClassDescription::FindTypeName(const std::type_info& type) {
    TypeNameTable& table = TypeNames();
    os::ScopedLock lock(table.mLock);
    auto found = table.mNames.find(std::type_index(type));
    return found == table.mNames.end() ? nullptr : found->second;
}

void MetaClassDescription::InitializeFromTypeInfo(const std::type_info& type) {
    const char* name = FindTypeName(type);
    if (!name) {
        MetaLog("no readable name is known for a type; its description is named \"\"");
        name = "";
    }
    Initialize(name);
}

MetaClassDescription* MetaClassDescription::FillAndRegister(const std::type_info& type, const char* name,
                                                            uint32_t size, FillFunction fill) {
    return FillOnce(&type, name, size, fill);
}

MetaClassDescription* MetaClassDescription::FillAndRegister(const char* name, uint32_t size,
                                                            FillFunction fill) {
    return FillOnce(nullptr, name, size, fill);
}

// Runs the fill once per description. The guard admits one thread at a time, and whoever gets in
// later finds the Registered flag set and leaves the record alone.
MetaClassDescription* MetaClassDescription::FillOnce(const std::type_info* type, const char* name,
                                                     uint32_t size, FillFunction fill) {
    // A type that needs its own description while it is being filled would
    // wait on its own guard for ever; it gets the record as it stands.
    for (const FillFrame* f = tFilling; f; f = f->mpOuter) {
        if (f->mpDescription == this) {
            MetaLog("the description of %s is asked for while it is being filled", name);
            return this;
        }
    }
    // exchange returns the previous value, so 0 means that this thread took the guard. The first
    // 1000 failed tries pause briefly; from the next one on the thread sleeps 1 ms per try, since
    // a long fill may be under way.
    for (int tries = 0; mInitGuard.exchange(1, std::memory_order_acquire) != 0;) {
        if (++tries > kGuardSpinTries)
            os::SleepMs(1);
        else
            __builtin_ia32_pause();
    }
    if (!IsRegistered()) {
        // Pushed before fill runs, so that a request for this same type from inside it is caught
        // by the loop above. It must be popped before this block ends, because the frame is a
        // local.
        FillFrame frame{this, tFilling};
        tFilling = &frame;
        if (type) {
            AddTypeName(*type, name);
            InitializeFromTypeInfo(*type);
        } else {
            Initialize(name);
        }
        mSize = size;
        fill(this);
        // Registration comes last, as it makes the record visible to lookups and lets readers
        // trust its fields.
        Insert();
        tFilling = frame.mpOuter;
    }
    // The release store pairs with the acquire in the exchange, so the next thread through the
    // guard sees the finished record.
    mInitGuard.store(0, std::memory_order_release);
    return this;
}

// ---------------------------------------------------------------------------
// Operations and members

MetaOperationDescription* MetaClassDescription::InstallOperation(MetaOperationDescription* record) {
    if (!record) return nullptr;
    os::ScopedLock lock(gRegistryLock);
    MetaOperationDescription* head = mFirstOperation.load(std::memory_order_relaxed);
    for (MetaOperationDescription* r = head; r; r = r->mNext)
        if (r->mId == record->mId) return r;
    record->mNext = head;
    // Lock-free readers see the list with or without the record.
    mFirstOperation.store(record, std::memory_order_release);
    return nullptr;
}

// Takes no lock. The acquire load pairs with the release store in InstallOperation, so a record
// reached from the head has its mNext set.
MetaOperation MetaClassDescription::FindOperation(int32_t id) const {
    for (const MetaOperationDescription* r = mFirstOperation.load(std::memory_order_acquire); r; r = r->mNext)
        if (r->mId == id) return r->mFunction;
    return nullptr;
}

MetaMemberDescription* MetaClassDescription::AddMember(MetaMemberDescription* member, const char* name,
                                                       int64_t offset, uint32_t flags,
                                                       MetaClassDescription* memberType) {
    member->mName = name;
    member->mOffset = offset;
    // Flags are added to those already on the record, so bits set before the call survive.
    member->mFlags |= flags;
    member->mHost = this;
    member->mNextMember = nullptr;
    member->mMemberType = memberType;
    // Walks to the last link and appends there, so members keep the order in which they were
    // added; CallOperationOnMembers visits them in that order. `link` points at mFirstMember
    // itself while the list is empty, which needs no special case.
    MetaMemberDescription** link = &mFirstMember;
    while (*link)
        link = &(*link)->mNextMember;
    *link = member;
    return member;
}

MetaMemberDescription* MetaClassDescription::AddBaseClass(MetaMemberDescription* member, const char* name,
                                                          int64_t offset, MetaClassDescription* baseType) {
    return AddMember(member, name, offset, MetaFlag_BaseClass, baseType);
}

MetaMemberDescription* MetaClassDescription::GetMemberDescription(const char* name) const {
    if (!name) return nullptr;
    for (MetaMemberDescription* m = mFirstMember; m; m = m->mNextMember)
        if (m->mName && std::strcmp(m->mName, name) == 0) return m;
    return nullptr;
}

MetaMemberDescription* MetaClassDescription::GetMemberDescription(const String& name) const {
    for (MetaMemberDescription* m = mFirstMember; m; m = m->mNextMember)
        if (m->mName && name == m->mName) return m;
    return nullptr;
}

String MetaClassDescription::GetCleanTypeName() const {
    String name(mTypeName);
    Meta::CleanTypeName(name);
    return name;
}

// ---------------------------------------------------------------------------
// Lookups

MetaClassDescription* MetaClassDescription::FindByTypeSymbol(uint64_t symbol) {
    os::ScopedLock lock(gRegistryLock);
    return FindBySymbolLocked(symbol);
}

// Types that claim the extension are searched first, ignoring case. The sound list is consulted
// after that, and its Symbol lookup relies on the lock already held here. Null or empty text finds
// nothing.
MetaClassDescription* MetaClassDescription::FindByExtension(const char* extension) {
    if (!extension || !*extension) return nullptr;
    os::ScopedLock lock(gRegistryLock);
    MetaClassDescription* previous = nullptr;
    for (MetaClassDescription* d = gRegistryHead; d; previous = d, d = d->mNext) {
        if (!d->mExtension || !EqualNoCase(d->mExtension, extension)) continue;
        MoveToFront(previous, d);
        return d;
    }
    for (const char* sound : kSoundExtensions)
        if (std::strcmp(sound, extension) == 0) return FindBySymbolLocked(Symbol("SoundData").GetCRC());
    return nullptr;
}

// The answer is the head at this moment. A lookup of another type can move that type to the front,
// so the order is not fixed between calls.
MetaClassDescription* MetaClassDescription::GetFirstRegistered() {
    os::ScopedLock lock(gRegistryLock);
    return gRegistryHead;
}

int32_t MetaClassDescription::CountRegistered() {
    os::ScopedLock lock(gRegistryLock);
    int32_t n = 0;
    for (MetaClassDescription* d = gRegistryHead; d; d = d->mNext)
        ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Derivation and type functions

bool MetaClassDescription::IsEquivalent(const void* a, const void* b) {
    // Starts out as false, so an operation that fails or leaves the request untouched reads as
    // "not equal".
    EquivalenceRequest request{false, b};
    Meta::PerformOperation(const_cast<void*>(a), this, nullptr, MetaOperation_Equivalence, &request);
    return request.mbEqual;
}

// Searches the base-class members depth first, so indirect bases count, and a type counts as
// derived from itself.
bool MetaClassDescription::IsDerivedFrom(const MetaClassDescription* base) const {
    if (this == base) return true;
    if (!base) return false;
    for (MetaMemberDescription* m = mFirstMember; m; m = m->mNextMember)
        if ((m->mFlags & MetaFlag_BaseClass) && m->mMemberType && m->mMemberType->IsDerivedFrom(base))
            return true;
    return false;
}

// Adds up the offsets along the path to the base: a base at 16 that itself holds the wanted base
// at 8 gives object + 24. If the base occurs more than once, the first path in member order wins.
void* MetaClassDescription::CastToBase(const void* object, const MetaClassDescription* base) const {
    if (this == base) return const_cast<void*>(object);
    if (!base || !object) return nullptr;
    for (MetaMemberDescription* m = mFirstMember; m; m = m->mNextMember) {
        if (!(m->mFlags & MetaFlag_BaseClass) || !m->mMemberType) continue;
        const void* part = static_cast<const char*>(object) + m->mOffset;
        if (void* hit = m->mMemberType->CastToBase(part, base)) return hit;
    }
    return nullptr;
}

void* MetaClassDescription::New() const {
    return mTypeFunctions && mTypeFunctions->New ? mTypeFunctions->New() : nullptr;
}

void MetaClassDescription::Delete(void* object) const {
    if (object && mTypeFunctions && mTypeFunctions->Delete) mTypeFunctions->Delete(object);
}

// False when the type has a Destroy but no real Construct: such an object would be destroyed later
// without ever having been made. Types with no functions or no Destroy pass.
bool MetaClassDescription::CanBeMadeInPlace() const {
    const MetaTypeFunctions* f = mTypeFunctions;
    return !f || !f->Destroy || (f->Construct && f->Construct != &DoNothing);
}

void MetaClassDescription::Construct(void* address) const {
    if (address && mTypeFunctions && mTypeFunctions->Construct) mTypeFunctions->Construct(address);
}

void MetaClassDescription::CopyConstruct(void* destination, const void* source) const {
    if (destination && source && mTypeFunctions && mTypeFunctions->CopyConstruct)
        mTypeFunctions->CopyConstruct(destination, source);
}

void MetaClassDescription::Destroy(void* address) const {
    if (address && mTypeFunctions && mTypeFunctions->Destroy) mTypeFunctions->Destroy(address);
}

void MetaClassDescription::CastToConcreteObject(void** object, MetaClassDescription** description) const {
    if (object && *object && description && mTypeFunctions && mTypeFunctions->CastToConcreteObject)
        mTypeFunctions->CastToConcreteObject(object, description);
}

// The first caller to publish wins. On a lost race the exchange writes the stored pointer into
// `expected`, and that one is returned; a caller that gets back something other than its own
// `info` still has that one on its hands.
SerializedVersionInfo* MetaClassDescription::PublishVersionInfo(SerializedVersionInfo* info) {
    SerializedVersionInfo* expected = nullptr;
    if (mVersionInfo.compare_exchange_strong(expected, info, std::memory_order_acq_rel)) return info;
    return expected;
}

// ---------------------------------------------------------------------------
// Run-time descriptions and release

MetaClassDescription* MetaClassDescription::CreateRuntime(const char* rawName) {
    char* name = nullptr;
    auto* d = NewNamedRecord<MetaClassDescription>(rawName, &name);
    if (!d) return nullptr;
    d->Initialize(name);
    d->AddFlags(MetaFlag_RuntimeAllocated);
    return d;
}

MetaMemberDescription* MetaClassDescription::AddRuntimeMember(const char* name, int64_t offset,
                                                              uint32_t flags,
                                                              MetaClassDescription* memberType) {
    char* copy = nullptr;
    auto* member = NewNamedRecord<MetaMemberDescription>(name, &copy);
    if (!member) return nullptr;
    // The flag marks the record and its name as heap memory, which ReleaseRuntimeData later frees
    // instead of resetting.
    return AddMember(member, copy, offset, flags | MetaFlag_RuntimeAllocated, memberType);
}

void MetaClassDescription::AddRuntimeValue(MetaMemberDescription* member, const char* name, int32_t number) {
    if (!member) return;
    char* copy = nullptr;
    auto* value = NewNamedRecord<MetaEnumDescription>(name, &copy);
    if (!value) return;
    member->AddValue(value, copy, number);
    // Marks the value and its name as heap memory for ReleaseValues.
    value->mFlags = MetaFlag_RuntimeAllocated;
}

void MetaClassDescription::InstallRuntimeOperation(int32_t id, MetaOperation function) {
    auto* record = new (std::nothrow) MetaOperationDescription(id, function);
    if (!record) return;
    record->mbRuntimeAllocated = true;
    // A non-null answer means the id was already taken and this record was not linked, so it is
    // deleted here. Otherwise the list holds it until FreeRuntimeOperations.
    if (InstallOperation(record)) delete record;
}

void MetaClassDescription::ReleaseRuntimeData() {
    // Taking the pointer out atomically means that no two callers can pass the same info to the
    // deleter.
    if (SerializedVersionInfo* info = mVersionInfo.exchange(nullptr, std::memory_order_acq_rel)) {
        if (Meta::VersionInfoDeleter deleter = gVersionInfoDeleter.load(std::memory_order_acquire))
            deleter(info);
    }
    MetaMemberDescription* member = mFirstMember;
    mFirstMember = nullptr;
    while (member) {
        // Read before the member is freed or cleared, as both lose the link.
        MetaMemberDescription* next = member->mNextMember;
        if (member->mFlags & MetaFlag_RuntimeAllocated) {
            FreeRuntimeMember(member);
        } else {
            member->ReleaseValues();
            member->Clear();
        }
        member = next;
    }
}

namespace Meta {

// Removes the words wherever they occur, template arguments included: "class Set<class
// String,struct std::less<class String>>" becomes "Set<String,less<String>>".
void CleanTypeName(String& name) {
    static const String kRemoved[] = {"class ", "struct ", "enum ", "std::"};
    for (const String& text : kRemoved)
        name.ReplaceAll(text, String::EmptyString);
}

// Applies the renames in table order, replacing the first occurrence of each, so
// "Handle<D3DTexture>" becomes "Handle<K7Texture>". The two sample entries match up to the closing
// bracket, so a name that already lists the allocator is left alone.
String UpgradeLegacyTypeName(const String& name) {
    static const struct {
        const char* from;
        const char* to;
    } kRenames[] = {
        {"D3DTexture", "K7Texture"},
        {"D3DVertexBuffer", "K7VertexBuffer"},
        {"D3DIndexBuffer", "K7IndexBuffer"},
        {"D3DPixelShader", "K7PixelShader"},
        {"K7VertexBufferSample<K7PositionSampleData>",
         "K7VertexBufferSample<K7PositionSampleData,K7HeapAllocator>"},
        {"K7VertexBufferSample<K7NormalSampleData>",
         "K7VertexBufferSample<K7NormalSampleData,K7HeapAllocator>"},
    };
    String out(name);
    for (const auto& r : kRenames) {
        const size_t at = out.find(r.from);
        if (at != String::npos) out.replace(at, std::strlen(r.from), r.to);
    }
    return out;
}

// A member type's own operation takes precedence over the fallback. All members are visited even
// after a failure, and just eMetaOp_Fail makes the answer false; a member with neither operation
// nor fallback does not.
bool CallOperationOnMembers(void* object, MetaClassDescription* description, MetaMemberDescription*,
                            int32_t id, MetaOperation fallback, void* userData) {
    bool ok = true;
    if (!description) return ok;
    for (MetaMemberDescription* m = description->mFirstMember; m; m = m->mNextMember) {
        MetaClassDescription* type = m->mMemberType;
        void* part = static_cast<char*>(object) + m->mOffset;
        MetaOperation op = type ? type->FindOperation(id) : nullptr;
        if (!op) op = fallback;
        const int32_t result = op ? op(part, type, m, userData) : eMetaOp_Invalid;
        if (result == eMetaOp_Fail) ok = false;
    }
    return ok;
}

void ReleaseAll() {
    os::ScopedLock lock(gRegistryLock);
    MetaClassDescription* d = gRegistryHead;
    while (d) {
        // Read first, because the record is deleted or its mNext cleared below.
        MetaClassDescription* next = d->mNext;
        if (d->HasFlags(MetaFlag_RuntimeAllocated)) {
            FreeRuntimeOperations(d);
            d->ReleaseRuntimeData();
            Memory::Free(const_cast<char*>(d->mTypeName));
            Memory::Free(d->mSerializeAccelerator);
            // The destructor frees this pointer too, so it is nulled to avoid a double free.
            d->mSerializeAccelerator = nullptr;
            delete d;
        } else {
            FreeRuntimeOperations(d);
            d->ReleaseRuntimeData();
            Memory::Free(d->mSerializeAccelerator);
            // Static records cannot be deleted, so they return to their blank state. Clear comes
            // after the releases because it drops the pointers they work from.
            d->Clear();
        }
        d = next;
    }
    gRegistryHead = nullptr;
}

void SetVersionInfoDeleter(VersionInfoDeleter deleter) {
    gVersionInfoDeleter.store(deleter, std::memory_order_release);
}

}  // namespace Meta
