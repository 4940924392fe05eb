// Animation: value ownership, lookups, the "anm" value block reader and
// writer, and the resource operations.
#include "gameengine/animation/values/animation.h"

#include <algorithm>
#include <new>
#include <vector>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/handles/metahandleobjectinfo.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

// Every value address in the storage block is a multiple of this: no value
// class asks for more than the heap gives.
constexpr int64_t kValueAlignment = 16;
// The storage and the key buffer both start on this boundary, so an offset aligned within either
// block is also an aligned address.
constexpr size_t kBlockAlignment = 32;
// Ownership flags, never stored: holders set the first on values they own,
// and a value an animation reads from its file is always the animation's
// (a stored "not owned" bit would leave it to nobody).
constexpr uint32_t kUnstoredValueFlags = eAnimValue_OwnedByHolder | eAnimValue_NotOwnedByAnimation;
// Stored per type record: Symbol, u16 count, u16 type flags.
constexpr uint64_t kTypeRecordBytes = 12;

// Rounds up to the next multiple of 16: 20 becomes 32, and 32 stays 32. Widening to 64 bits first
// keeps a size near the 32-bit limit from wrapping.
int64_t AlignedSize(uint32_t size) { return (int64_t(size) + kValueAlignment - 1) & ~(kValueAlignment - 1); }

// The value part of an object of a described class; null when the class is
// no animated value.
AnimationValueInterfaceBase* AsValue(MetaClassDescription* d, void* object) {
    return static_cast<AnimationValueInterfaceBase*>(
        d->CastToBase(object, GetMetaClassDescription<AnimationValueInterfaceBase>()));
}

// A run of mCount consecutive values of one class. The reader passes mFlags to the Serialize of
// each value in the run. It needs no destructor, so the reader can let its records go with the
// storage block.
struct TypeRecord {
    MetaClassDescription* mpClass = nullptr;
    uint16_t mCount = 0;
    uint16_t mFlags = 0;
};

// Whether the reader can make values of a class its input names: an animated
// value class that is made in place (not an abstract base).
bool MakesValues(const MetaClassDescription* d) {
    return d && d->mTypeFunctions && d->mTypeFunctions->Construct && d->CanBeMadeInPlace() &&
           d->IsDerivedFrom(GetMetaClassDescription<AnimationValueInterfaceBase>());
}

// One stored type record; false when its class is not one the reader can
// make values of.
bool ReadTypeRecord(MetaStream* stream, TypeRecord& type) {
    // All three fields are consumed before the class is judged, so the stream stands at the next
    // record whatever the answer.
    uint64_t symbol = 0;
    stream->serialize_uint64(symbol);
    stream->serialize_uint16(type.mCount);
    stream->serialize_uint16(type.mFlags);
    type.mpClass = MetaClassDescription::FindByTypeSymbol(symbol);
    return MakesValues(type.mpClass);
}

// The reading position and end of the value block being read.
struct BlockBounds {
    MetaStream* mpStream;
    uint64_t mEnd;

    // Past the end this gives 0 instead of wrapping to a huge number, so that a count compared
    // with it is still refused.
    uint64_t Left() const {
        const uint64_t pos = mpStream->GetPos();
        return pos < mEnd ? mEnd - pos : 0;
    }
    // Standing exactly at mEnd is no overrun; that is where a complete block finishes.
    bool Overrun() const { return mpStream->GetPos() > mEnd; }
};

}  // namespace

Animation::Animation() = default;

// Only pointers change hands: the values stay at their addresses in the storage block. The source
// is emptied so that its destructor finds nothing to destroy or free a second time.
Animation::Animation(Animation&& other) noexcept
    : mName(other.mName),
      mLength(other.mLength),
      mValues(std::move(other.mValues)),
      mpValueStorage(other.mpValueStorage),
      mValueStorageSize(other.mValueStorageSize),
      mpKeyBuffer(other.mpKeyBuffer) {
    other.mValues.Clear();
    other.mpValueStorage = nullptr;
    other.mValueStorageSize = 0;
    other.mpKeyBuffer = nullptr;
}

Animation::~Animation() {
    Clear();
    mpCacheInfo = nullptr;
}

MetaClassDescription* Animation::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<Animation>();
}

// The range is half open, and mValueStorageSize leaves out the type records kept behind the
// values, so only value addresses match.
bool Animation::IsInStorage(const AnimationValueInterfaceBase* value) const {
    const auto* at = reinterpret_cast<const uint8_t*>(value);
    return mpValueStorage && at >= mpValueStorage && at < mpValueStorage + mValueStorageSize;
}

void Animation::DestroyValue(AnimationValueInterfaceBase* value) {
    if (!value) return;
    // A value in the animation's own storage goes with the storage, whatever
    // flags the file gave it.
    if (IsInStorage(value)) {
        // Only the destructor runs, since the memory is a slice of one block that Clear frees
        // whole.
        value->~AnimationValueInterfaceBase();
        return;
    }
    if (!(value->mFlags & eAnimValue_NotOwnedByAnimation)) delete value;
}

// The values go first, because some of them live inside the storage block and may refer to the key
// buffer. The length is reset too, so a caller that still needs it must save it beforehand.
void Animation::Clear() {
    for (int32_t i = 0; i < mValues.GetSize(); ++i)
        DestroyValue(mValues[i].get());
    mValues.Clear();
    Memory::Free(mpValueStorage);
    Memory::Free(mpKeyBuffer);
    mpValueStorage = nullptr;
    mValueStorageSize = 0;
    mpKeyBuffer = nullptr;
    mLength = 0.0f;
}

// Ownership passes only on success, which is shown by the caller's pointer becoming null. After a
// failure the pointer is unchanged and the value still belongs to the caller.
bool Animation::AddValue(AnimationValueInterfaceBase** value) {
    if (!value || !*value) return false;
    if (mValues.GetSize() == mValues.GetCapacity()) {
        // Resize takes the number of slots to add, not the new total, so the capacity goes 0, 10,
        // 20, 40 and so on.
        const int32_t grow = mValues.GetCapacity() < 10 ? 10 : mValues.GetCapacity();
        if (!mValues.Resize(grow)) {
            MetaLog("animation %s: no room for another value", mName.AsDebugString());
            return false;
        }
    }
    mValues.PushBack(Ptr<AnimationValueInterfaceBase>(*value));
    *value = nullptr;
    return true;
}

// The returned pointer, and the one in out, are borrowed: the animation owns the value once it is
// added. On failure both are null.
KeyframedValue<float>* Animation::AddKeyframedFloatValue(KeyframedValue<float>** out, Symbol name,
                                                         int32_t typeCode) {
    if (out) *out = nullptr;
    auto* value = new (std::nothrow) KeyframedValue<float>;
    if (!value) {
        MetaLog("animation %s: no room for the value %s", mName.AsDebugString(), name.AsDebugString());
        return nullptr;
    }
    value->mName = name;
    value->SetType(typeCode);
    value->mFlags |= eAnimValue_TransientProperty;
    // AddValue nulls the pointer it is given, so it gets a second one; value keeps the address for
    // the caller.
    AnimationValueInterfaceBase* added = value;
    AddValue(&added);
    if (added) {  // the animation had no room
        delete value;
        return nullptr;
    }
    if (out) *out = value;
    return value;
}

// The value is matched by address. If this animation does not hold it, nothing is destroyed and
// the caller's pointer stays as it was.
void Animation::RemoveValue(AnimationValueInterfaceBase** value) {
    if (!value || !*value) return;
    for (int32_t i = 0; i < mValues.GetSize(); ++i) {
        if (mValues[i].get() != *value) continue;
        // The entry leaves the array before the value is destroyed, so the array does not keep a
        // dead value.
        mValues.RemoveElement(i);
        AnimationValueInterfaceBase* removed = *value;
        *value = nullptr;
        DestroyValue(removed);
        return;
    }
}

// A null class, a type code of 0 and a mask of 0 each switch their own test off. The class must
// match exactly, a derived one does not count, and every bit of the mask must be set. The first
// match in array order is returned.
AnimationValueInterfaceBase* Animation::FindValue(Symbol name, MetaClassDescription* valueClass,
                                                  int32_t typeCode, uint32_t mask) const {
    for (int32_t i = 0; i < mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* v = mValues[i].get();
        if (!v || (valueClass && v->GetValueClass() != valueClass)) continue;
        if ((typeCode != 0 && v->GetType() != typeCode) || (v->mFlags & mask) != mask) continue;
        if (v->mName == name) return v;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// The value block

int32_t Animation::ReadValueBlock(MetaStream* stream) {
    // The block's end, from its stored length, bounds every count read.
    const uint64_t start = stream->GetPos();
    uint32_t length = 0;
    stream->serialize_uint32(length);
    // The length was only peeked at; going back lets BeginBlock start at the head of the block.
    stream->SetPos(start);
    stream->BeginBlock();
    // A stored length past the stream's end counts only the bytes there are.
    const uint64_t end = length < sizeof(uint32_t) ? start + sizeof(uint32_t) : start + length;
    // The length counts its own four bytes: a block at 100 with length 60 ends at 160, or at 150
    // if the stream holds only 150 bytes. The inner max keeps the end from falling before the
    // start.
    BlockBounds block{stream, std::min<uint64_t>(end, std::max<uint64_t>(stream->GetSize(), start))};
    const char* name = mName.AsDebugString();
    // Failures after BeginBlock leave through here so that EndBlock is still called. Values and
    // buffers already attached to the animation stay there, and Clear or the destructor releases
    // them.
    auto fail = [&](int32_t result, const char* what) {
        MetaLog("animation %s: %s", name, what);
        stream->EndBlock();
        return result;
    };

    int32_t count = 0;
    // The count is held against the bytes left before it sizes an allocation, so a damaged count
    // cannot ask for a huge array.
    if (!stream->serialize_int32(count) || count < 0 || uint64_t(count) > block.Left())
        return fail(eMetaOp_Fail, "the value count does not fit the value block");
    if (count > mValues.GetCapacity() && !mValues.Resize(count - mValues.GetCapacity()))
        return fail(eMetaOp_OutOfMemory, "no room for the value array");

    AnimationValueSerializeContext context{stream, nullptr, 0, 0};
    // From layout 4 on, the values are built side by side in one block and their key data goes to
    // one buffer. Older layouts have neither, so there each value is allocated alone and the
    // context keeps its null buffer and zero capacity.
    if (mVersion >= 4) {
        int32_t keyBytes = 0, typeCount = 0;
        stream->serialize_int32(keyBytes);
        stream->serialize_int32(typeCount);
        // Dividing the bytes left avoids a product that could overflow: 100 bytes left allow 100 /
        // 12 = 8 records.
        if (keyBytes < 0 || typeCount < 0 || uint64_t(typeCount) > block.Left() / kTypeRecordBytes)
            return fail(eMetaOp_Fail, "the key buffer size or type count does not fit the value block");
        if (keyBytes > kMaxKeyBufferBytes) return fail(eMetaOp_OutOfMemory, "the key buffer is too large");
        // The records are read twice: once for the storage size, then into
        // the tail of the storage block, so the load takes no list of its
        // own (three heap blocks: the value array, the storage, the keys).
        const uint64_t recordsAt = stream->GetPos();
        int64_t storageSize = 0;
        for (int32_t t = 0; t < typeCount; ++t) {
            TypeRecord type;
            if (!ReadTypeRecord(stream, type)) return fail(eMetaOp_Fail, "a value class is not registered");
            if (type.mCount > block.Left())
                return fail(eMetaOp_Fail, "a value count does not fit the value block");
            // At most 65535 values of at most 4 GiB each per record: no overflow.
            storageSize += AlignedSize(type.mpClass->mSize) * type.mCount;
            // The size is kept in a 32-bit member. Testing inside the loop also keeps the running
            // sum small enough for the next addition.
            if (storageSize > INT32_MAX) return fail(eMetaOp_OutOfMemory, "the value storage is too large");
        }
        TypeRecord* types = nullptr;
        if (storageSize > 0) {
            const int64_t tail = int64_t(sizeof(TypeRecord)) * typeCount;
            // Three values of 20 bytes take 32 each and one of 48 takes 48, so storageSize is 144
            // and the type records begin at offset 144. As storageSize is a multiple of 16, they
            // are aligned there.
            mpValueStorage =
                static_cast<uint8_t*>(Memory::Alloc(size_t(storageSize + tail), kBlockAlignment));
            if (!mpValueStorage) return fail(eMetaOp_OutOfMemory, "no room for the value storage");
            // Set before the first value is constructed, so that DestroyValue recognises values in
            // the block even if the load fails halfway.
            mValueStorageSize = int32_t(storageSize);
            types = reinterpret_cast<TypeRecord*>(mpValueStorage + storageSize);
            const uint64_t valuesAt = stream->GetPos();
            stream->SetPos(recordsAt);
            bool same = true;
            // The read stands to the left of the &&, so every record is constructed and read even
            // after one has failed.
            for (int32_t t = 0; t < typeCount; ++t)
                same = ReadTypeRecord(stream, *new (types + t) TypeRecord()) && same;
            // The values begin where the first pass stopped, so the second pass has to end at the
            // same position.
            if (!same || stream->GetPos() != valuesAt)
                return fail(eMetaOp_Fail, "the type records read differently the second time");
            stream->SetPos(valuesAt);
        } else {
            // No value to make: the records name none.
            typeCount = 0;
        }
        if (keyBytes > 0) {
            mpKeyBuffer = static_cast<uint8_t*>(Memory::Alloc(size_t(keyBytes), kBlockAlignment));
            if (!mpKeyBuffer) return fail(eMetaOp_OutOfMemory, "no room for the key buffer");
        }
        // The capacity tells the values how much key data the buffer can take.
        context.mpKeyBuffer = mpKeyBuffer;
        context.mCapacity = keyBytes;
        uint8_t* next = mpValueStorage;
        for (int32_t t = 0; t < typeCount; ++t) {
            const TypeRecord& type = types[t];
            for (uint16_t i = 0; i < type.mCount; ++i) {
                // Each value's keys start on a fresh boundary. WriteValueBlock makes the same call
                // before each value, and the two must stay in step or the stored total would not
                // match what is used here.
                context.AlignUsed();
                type.mpClass->Construct(next);
                AnimationValueInterfaceBase* value = AsValue(type.mpClass, next);
                if (!value) {
                    type.mpClass->Destroy(next);
                    return fail(eMetaOp_Fail, "a value class is no animated value");
                }
                next += AlignedSize(type.mpClass->mSize);
                // The value joins the array before it is read, so one that fails halfway is
                // destroyed along with the rest.
                mValues.PushBack(Ptr<AnimationValueInterfaceBase>(value));
                const int32_t result = value->Serialize(&context, type.mFlags);
                value->mFlags &= ~kUnstoredValueFlags;
                if (result != eMetaOp_Succeed) return fail(result, "a value could not be read");
                // A value can report success and still have consumed bytes that belong to whatever
                // follows the block, so the position is tested after each one.
                if (block.Overrun()) return fail(eMetaOp_Fail, "a value reads past the value block");
            }
        }
    } else {
        int32_t groups = 0;
        if (!stream->serialize_int32(groups) || groups < 0 || uint64_t(groups) > block.Left())
            return fail(eMetaOp_Fail, "the group count does not fit the value block");
        for (int32_t g = 0; g < groups; ++g) {
            MetaClassDescription* valueClass = nullptr;
            // Layout 0 names the class in text, which is hashed to the symbol that layouts 1 to 3
            // store directly.
            if (mVersion == 0) {
                String className;
                stream->serialize_String(className);
                valueClass = MetaClassDescription::FindByTypeSymbol(Symbol(className).GetCRC());
            } else {
                uint64_t symbol = 0;
                stream->serialize_uint64(symbol);
                valueClass = MetaClassDescription::FindByTypeSymbol(symbol);
            }
            int32_t values = 0;
            stream->serialize_int32(values);
            if (!MakesValues(valueClass)) return fail(eMetaOp_Fail, "a value class is not registered");
            if (values < 0 || uint64_t(values) > block.Left())
                return fail(eMetaOp_Fail, "a group's value count does not fit the value block");
            for (int32_t i = 0; i < values; ++i) {
                // Made as `new` makes it, so the animation deletes it as any
                // value handed to it.
                void* object = ::operator new(valueClass->mSize, std::nothrow);
                if (!object) return fail(eMetaOp_OutOfMemory, "no room for a value");
                valueClass->Construct(object);
                AnimationValueInterfaceBase* value = AsValue(valueClass, object);
                if (!value) {
                    // There is no value pointer to delete through, so the destruction and the
                    // release of the memory are done separately.
                    valueClass->Destroy(object);
                    ::operator delete(object);
                    return fail(eMetaOp_Fail, "a value class is no animated value");
                }
                // The array takes ownership before the value is read. If it refuses, nothing else
                // holds the value and it has to be deleted here.
                if (!mValues.PushBack(Ptr<AnimationValueInterfaceBase>(value))) {
                    delete value;
                    return fail(eMetaOp_OutOfMemory, "no room for another value");
                }
                // Before layout 3 a value's flags come with it: the ownership
                // bits go before anything can fail and clear the animation.
                const int32_t result = value->Serialize(&context, 0);
                value->mFlags &= ~kUnstoredValueFlags;
                if (result != eMetaOp_Succeed) return fail(result, "a value could not be read");
                if (block.Overrun()) return fail(eMetaOp_Fail, "a value reads past the value block");
            }
        }
    }

    const int32_t n = mValues.GetSize();
    // From layout 3 on, the flags stand together after all the values, in array order. They
    // replace whatever flags a value took on while it was read.
    if (mVersion >= 3) {
        if (uint64_t(n) > block.Left() / sizeof(int32_t))
            return fail(eMetaOp_Fail, "the value flags do not fit the value block");
        for (int32_t i = 0; i < n; ++i) {
            uint32_t flags = 0;
            stream->serialize_uint32(flags);
            flags &= ~kUnstoredValueFlags;
            // A value marked neither runtime nor transient is taken as a runtime property, and the
            // stream is flagged when that happens.
            if (!(flags & (eAnimValue_RuntimeProperty | eAnimValue_TransientProperty))) {
                flags |= eAnimValue_RuntimeProperty;
                stream->SetFlags(0x1);
            }
            mValues[i]->mFlags = flags;
        }
    }
    if (mVersion >= 2) {
        // Starts at 1 so that the names count as omitted unless the stream says otherwise; a
        // stored 0 means that n names of eight bytes follow. Without them each value keeps the
        // name it already has.
        uint16_t namesOmitted = 1;
        stream->serialize_uint16(namesOmitted);
        if (namesOmitted == 0) {
            if (uint64_t(n) > block.Left() / sizeof(uint64_t))
                return fail(eMetaOp_Fail, "the value names do not fit the value block");
            for (int32_t i = 0; i < n; ++i)
                stream->serialize_Symbol(mValues[i]->mName);
        }
    }
    // Catches the small reads that had no test of their own, such as the names marker.
    if (block.Overrun()) return fail(eMetaOp_Fail, "the value block is truncated");
    stream->EndBlock();
    return eMetaOp_Succeed;
}

// Writes what the layout 4 branch of ReadValueBlock expects: count, key size, type records,
// values, then flags and names. The classes are checked before BeginBlock, so a value without one
// fails the call before anything is written.
int32_t Animation::WriteValueBlock(MetaStream* stream) {
    const int32_t n = mValues.GetSize();
    // One type record per run of values of one class, in array order.
    std::vector<TypeRecord> runs;
    for (int32_t i = 0; i < n; ++i) {
        MetaClassDescription* d = mValues[i]->GetOwnDescription();
        if (!d || d == ::GetMetaClassDescription<AnimationValueInterfaceBase>()) {
            MetaLog("animation %s: value %d has no class of its own to store", mName.AsDebugString(), i);
            return eMetaOp_Fail;
        }
        // Classes A, A, B, A give three records, A twice, B once and A once, because sorting them
        // would break the match with the flags and names stored by index. The count has 16 bits,
        // so 70000 values of one class become records of 65535 and 4465.
        if (runs.empty() || runs.back().mpClass != d || runs.back().mCount == UINT16_MAX)
            runs.push_back(TypeRecord{d, 0, 0});
        ++runs.back().mCount;
    }
    stream->BeginBlock();
    int32_t count = n, keyBytes = 0, typeCount = int32_t(runs.size());
    stream->serialize_int32(count);
    // The key size is known only after the values are written, so 0 holds its place and this
    // position is kept for the return.
    const uint64_t keyBytesAt = stream->GetPos();
    stream->serialize_int32(keyBytes);
    stream->serialize_int32(typeCount);
    for (TypeRecord& run : runs) {
        uint64_t symbol = run.mpClass->mTypeSymbol.GetCRC();
        stream->serialize_uint64(symbol);
        stream->serialize_uint16(run.mCount);
        stream->serialize_uint16(run.mFlags);
    }
    // Values that keep key data count it as the reader will take it (each
    // value's from a 32-byte boundary); the total goes back into the header.
    AnimationValueSerializeContext context{stream, nullptr, 0, 0};
    // No key buffer is given here; the context only counts. If one value uses 20 bytes, the next
    // begins at 32, and the gap is part of the total.
    for (int32_t i = 0; i < n; ++i) {
        context.AlignUsed();
        const int32_t result = mValues[i]->Serialize(&context, 0);
        if (result != eMetaOp_Succeed) {
            MetaLog("animation %s: value %d could not be written", mName.AsDebugString(), i);
            stream->EndBlock();
            return result;
        }
    }
    if (context.mUsed > 0) {
        const uint64_t end = stream->GetPos();
        keyBytes = context.mUsed;
        // The total overwrites the placeholder, and the position then returns to the end of the
        // values, where the flags belong. With no key data the 0 already there is right.
        stream->SetPos(keyBytesAt);
        stream->serialize_int32(keyBytes);
        stream->SetPos(end);
    }
    for (int32_t i = 0; i < n; ++i) {
        // The mask works on a copy, so the ownership bits are left out of the stream but stay set
        // on the live value.
        uint32_t flags = mValues[i]->mFlags & ~kUnstoredValueFlags;
        stream->serialize_uint32(flags);
    }
    uint16_t namesOmitted = 0;
    stream->serialize_uint16(namesOmitted);
    for (int32_t i = 0; i < n; ++i) {
        Symbol name = mValues[i]->mName;
        stream->serialize_Symbol(name);
    }
    stream->EndBlock();
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// Operations

int32_t Animation::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData) {
    auto* self = static_cast<Animation*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    // The version is set before the default serialization so that the stored number agrees with
    // the layout WriteValueBlock produces.
    if (stream->IsWrite()) self->mVersion = kWriteVersion;
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    if (stream->IsWrite()) return self->WriteValueBlock(stream);
    if (!stream->IsRead()) return eMetaOp_Fail;
    // A second read replaces what the first one left.
    const int32_t version = self->mVersion;
    // Clear would reset the length that has just been read, so it is saved and put back. The
    // version must also be in place before ReadValueBlock, which chooses its layout by it.
    const float length = self->mLength;
    self->Clear();
    self->mVersion = version;
    self->mLength = length;
    return self->ReadValueBlock(stream);
}

int32_t Animation::MetaOperation_GetLength(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
    // A missing object yields 0 and a missing output is ignored; both count as success.
    auto* out = static_cast<float*>(userData);
    if (out) *out = object ? static_cast<Animation*>(object)->mLength : 0.0f;
    return eMetaOp_Succeed;
}

int32_t Animation::MetaOperation_SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    auto* name = static_cast<const String*>(userData);
    if (!object || !name) return eMetaOp_Fail;
    static_cast<Animation*>(object)->mName = Symbol(*name);
    return eMetaOp_Succeed;
}

int32_t Animation::MetaOperation_ObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData) {
    // The default operation runs first, then each value adds its own part through the same
    // userData.
    int32_t result = Meta::DefaultObjectCrc(object, d, m, userData);
    auto* self = static_cast<Animation*>(object);
    if (!self) return result;
    for (int32_t i = 0; i < self->mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* v = self->mValues[i].get();
        // The description is that of the value's real class, so it needs the address of the whole
        // object and not of its value base. A failure is remembered, but the remaining values are
        // still visited.
        if (Meta::PerformOperation(v->GetMostDerivedObject(), v->GetOwnDescription(), nullptr,
                                   ::MetaOperation_ObjectCrc, userData) == eMetaOp_Fail)
            result = eMetaOp_Fail;
    }
    return result;
}

Ptr<HandleObjectInfo> Animation::GetHandleObjectInfo() const { return Ptr<HandleObjectInfo>(mpCacheInfo); }

int32_t Animation::MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData) {
    const int32_t result = Meta::RegisterEmbeddedResources(object, d, m, userData);
    // The record is kept only when registration succeeded; otherwise mpCacheInfo stays as it was.
    // GetHandleObjectInfo later hands out this pointer.
    if (result == eMetaOp_Succeed && object && userData) {
        auto* self = static_cast<Animation*>(object);
        // Not counted: the record owns the animation, not the other way round.
        self->mpCacheInfo = static_cast<HandleObjectInfo*>(userData);
    }
    return result;
}
