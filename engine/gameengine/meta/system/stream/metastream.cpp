// MetaStream: section data access through the read buffer, section
// switching, blocks, the version table, the primitive encodings, the Symbol
// text entry and legacy bools, callbacks and messages.
#include "gameengine/meta/system/stream/metastream.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/stream/metastreamstate.h"
#include "gameengine/stream/blowfish.h"
#include "gameengine/stream/datastreamfactory.h"

// The value bytes are the stored bytes only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

namespace {

// The hooks are process-wide, shared by all streams, and null until SetStorageHooks installs them.
std::atomic<decltype(MetaStreamStorageHooks::mpWriteContainer)> gWriteContainer{nullptr};
std::atomic<decltype(MetaStreamStorageHooks::mpOpenContainer)> gOpenContainer{nullptr};
std::atomic<decltype(MetaStreamStorageHooks::mpOpenLegacyEnciphered)> gOpenLegacyEnciphered{nullptr};

}  // namespace

// Prefers the async heap's allocator and falls back to a default one when that heap or its
// allocator does not exist. The static is built on first fallback, and its initialization is safe
// across threads.
QVAllocator* MetaStreamSectionAllocator() {
    if (AsyncHeap::Exists() && GetAsyncAllocator()) return GetAsyncAllocator();
    static QVAllocator_Default sHeap;
    return &sHeap;
}

MetaStream::MetaStream() = default;

MetaStream::MetaStream(const Ptr<Blowfish>& legacyContext) : mpLegacyContext(legacyContext) {}

MetaStream::~MetaStream() {
    // Close runs while the states still exist, because popping a state deletes its sections
    // together with their buffers.
    Close();
    while (mStateCount)
        PopState();
    Memory::Free(mppStates);
}

int32_t MetaStream::GetStreamType() { return 0; }

void MetaStream::SetStorageHooks(const MetaStreamStorageHooks& hooks) {
    // The release stores pair with the acquire loads in GetStorageHooks, so a thread that sees a
    // hook also sees what was written before it was installed.
    gWriteContainer.store(hooks.mpWriteContainer, std::memory_order_release);
    gOpenContainer.store(hooks.mpOpenContainer, std::memory_order_release);
    gOpenLegacyEnciphered.store(hooks.mpOpenLegacyEnciphered, std::memory_order_release);
}

MetaStreamStorageHooks MetaStream::GetStorageHooks() {
    MetaStreamStorageHooks hooks;
    hooks.mpWriteContainer = gWriteContainer.load(std::memory_order_acquire);
    hooks.mpOpenContainer = gOpenContainer.load(std::memory_order_acquire);
    hooks.mpOpenLegacyEnciphered = gOpenLegacyEnciphered.load(std::memory_order_acquire);
    return hooks;
}

// ---------------------------------------------------------------------------
// States and sections

MetaStream::StreamState* MetaStream::PushState() {
    // The array grows 4, 8, 16 and so on. It holds pointers, so growing moves no state and
    // mpCurrent stays valid. If either allocation fails, the stack keeps its states and the caller
    // gets null.
    if (mStateCount == mStateCapacity) {
        const int32_t capacity = mStateCapacity ? mStateCapacity * 2 : 4;
        auto* grown = static_cast<StreamState**>(Memory::Alloc(size_t(capacity) * sizeof(StreamState*), 8));
        if (!grown) {
            MetaLog("MetaStream: no memory for %d nested streams", int(capacity));
            return nullptr;
        }
        if (mppStates) std::memcpy(grown, mppStates, size_t(mStateCount) * sizeof(StreamState*));
        Memory::Free(mppStates);
        mppStates = grown;
        mStateCapacity = capacity;
    }
    auto* state = new (std::nothrow) StreamState;
    if (!state) {
        MetaLog("MetaStream: no memory for a stream state");
        return nullptr;
    }
    mppStates[mStateCount++] = state;
    mpCurrent = &state->mSections[state->mCurrent];
    return state;
}

void MetaStream::PopState() {
    // After the pop, mpCurrent must be taken again from the state below, since it pointed into the
    // deleted one; with no state left it becomes null.
    if (mStateCount) delete mppStates[--mStateCount];
    StreamState* top = Top();
    mpCurrent = top ? &top->mSections[top->mCurrent] : nullptr;
}

void MetaStream::SetCurrent(StreamState* state, SectionType section) {
    state->mCurrent = section;
    // mpCurrent is a shortcut to the top state's current section. Changing a state further down
    // must not redirect the data calls, so the shortcut moves only for the top one.
    if (state == Top()) mpCurrent = &state->mSections[section];
}

// A writer gets a section's memory stream on the first switch to it, so unused sections cost no
// storage. A reader is refused a section that was not stored and stays where it was.
bool MetaStream::SwitchSection(StreamState* state, SectionType section) {
    Section& s = state->mSections[section];
    if (!s.mpStream && mMode == eMode_Write) {
        s.Clear();
        s.mpStream = DataStreamFactory::CreateMemoryStream(state->mAddress, kSectionPageSize,
                                                           MetaStreamSectionAllocator());
        if (!s.mpStream) {
            MetaLog("MetaStream: no memory stream for section %d", int(section));
            return false;
        }
    }
    // An empty default section is still where a reader stands.
    if (!s.mpStream && !(mMode == eMode_Read && section == eSection_Default)) return false;
    SetCurrent(state, section);
    return true;
}

MetaStream::SectionType MetaStream::GetCurrentSection() const {
    StreamState* state = Top();
    return state ? state->mCurrent : eSection_Header;
}

Ptr<DataStream> MetaStream::GetAttachedStream() const {
    // A writer or a closed stream gets null here, even if mpStream is set.
    return mMode == eMode_Read ? mpStream : Ptr<DataStream>();
}

Ptr<DataStream> MetaStream::GetSectionStream(SectionType section) {
    StreamState* state = Top();
    if (!state || section < eSection_Header || section >= eSection_Count) return nullptr;
    Section& s = state->mSections[section];
    if (!s.mpStream || s.mSize == 0) return nullptr;
    // A writer's mSize already counts bytes that may still sit in mBuffer, while the sub-stream
    // sees only the section's storage. The buffer therefore has to be dealt with before the
    // sub-stream is made.
    if (mMode == eMode_Write) s.DropBuffer();
    return s.mpStream->CreateSubStream(s.mOffset, s.mSize);
}

// The async section can be entered only from the default one and does not nest; a second begin
// returns false. End it only after a successful begin, since a reader without this section stays
// in the default one.
bool MetaStream::BeginAsyncSection() {
    StreamState* state = Top();
    return state && state->mCurrent == eSection_Default && SwitchSection(state, eSection_Async);
}

bool MetaStream::EndAsyncSection() {
    StreamState* state = Top();
    return state && state->mCurrent == eSection_Async && SwitchSection(state, eSection_Default);
}

bool MetaStream::HasAsyncSection() {
    StreamState* state = Top();
    return state && state->mSections[eSection_Async].mpStream;
}

// Debug begins may nest, so code already in the section can call helpers that enter it too. The
// depth tells the levels apart: two begins need two ends, and only the last returns to the default
// section. From the async or header section the call is refused.
bool MetaStream::BeginDebugSection() {
    StreamState* state = Top();
    if (!state) return false;
    if (state->mCurrent == eSection_Default && state->mDebugDepth == 0) {
        if (!SwitchSection(state, eSection_Debug)) return false;
        state->mDebugDepth = 1;
        return true;
    }
    if (state->mCurrent == eSection_Debug && state->mDebugDepth > 0) {
        ++state->mDebugDepth;
        return true;
    }
    return false;
}

bool MetaStream::EndDebugSection() {
    StreamState* state = Top();
    if (!state || state->mCurrent != eSection_Debug || state->mDebugDepth == 0) return false;
    if (--state->mDebugDepth == 0) SwitchSection(state, eSection_Default);
    return true;
}

bool MetaStream::HasDebugSection() {
    StreamState* state = Top();
    return state && state->mSections[eSection_Debug].mpStream;
}

// ---------------------------------------------------------------------------
// Data access

namespace {

// One read request for `count` bytes at the section's fetch position.
uint32_t Fetch(const Ptr<DataStream>& stream, uint64_t offset, void* buffer, uint32_t count, int32_t priority,
               float deadline, uint64_t key, JobWorker* worker) {
    DataStreamOp op;
    op.mpWorker = worker;
    op.mpBuffer = static_cast<uint8_t*>(buffer);
    op.mSize = count;
    op.mOffset = offset;
    op.mPriority = DataStreamPriority(priority);
    op.mDeadline = deadline;
    op.mPositionKey = key;
    if (!stream->Read(op)) {
        MetaLog("MetaStream: a read of %u bytes at %llu failed", count,
                static_cast<unsigned long long>(offset));
        return 0;
    }
    // Capped at the request, so a caller adding the result to its position cannot run past the
    // bytes it asked for.
    return std::min(op.mDone, count);
}

}  // namespace

// Returns the number of bytes delivered, which is smaller than count at the section's end or after
// a failed fetch. In a section of 100 bytes at position 90, a request for 16 sets wanted to 10 and
// returns 10. Callers compare the result with what they need.
uint32_t MetaStream::ReadData(void* buffer, uint32_t count) {
    Section* s = Current();
    if (mMode != eMode_Read || !s || !s->mpStream) return 0;
    const uint64_t logical = s->Logical();
    const uint64_t left = logical < s->mSize ? s->mSize - logical : 0;
    // The narrowing cast is reached only when left is not larger than count, so it fits 32 bits
    // even if the section is larger.
    const uint32_t wanted = count < left ? count : uint32_t(left);
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < wanted) {
        uint32_t buffered = s->mBufferFill - s->mBufferPos;
        if (buffered == 0) {
            const uint32_t rest = wanted - done;
            // A read as large as the buffer goes straight to the caller.
            if (rest >= Section::kBufferBytes) {
                const uint32_t got = Fetch(s->mpStream, s->mOffset + s->mPosition, out + done, rest,
                                           mReadPriority, mReadDeadline, mReadKey, mpReadWorker);
                s->mPosition += got;
                done += got;
                if (got < rest) break;
                continue;
            }
            // The fill stops at the section's end, so the buffer does not take in bytes that lie
            // behind the section in the same stream.
            const uint64_t fill = std::min<uint64_t>(Section::kBufferBytes, s->mSize - s->mPosition);
            const uint32_t got = Fetch(s->mpStream, s->mOffset + s->mPosition, s->mBuffer, uint32_t(fill),
                                       mReadPriority, mReadDeadline, mReadKey, mpReadWorker);
            s->mBufferPos = 0;
            s->mBufferFill = got;
            s->mPosition += got;
            // An empty fetch ends the loop, which would otherwise never finish; a short one is
            // used and the loop asks again for the rest.
            if (got == 0) break;
            buffered = got;
        }
        const uint32_t take = std::min(wanted - done, buffered);
        std::memcpy(out + done, s->mBuffer + s->mBufferPos, take);
        s->mBufferPos += take;
        done += take;
    }
    return done;
}

bool MetaStream::Section::Flush() {
    if (mPending == 0) return true;
    DataStreamOp op;
    op.mpBuffer = mBuffer;
    op.mSize = mPending;
    op.mOffset = mOffset + mPosition;
    op.mPriority = eDataStreamPriority_High;
    const bool ok = mpStream && mpStream->Write(op) && op.mDone == mPending;
    if (!ok)
        MetaLog("MetaStream: a write of %u bytes at %llu failed", mPending,
                static_cast<unsigned long long>(op.mOffset));
    // The position advances by what was really stored. The buffer counts as empty afterwards even
    // when the write fell short, and the false result tells the caller.
    mPosition += std::min(op.mDone, mPending);
    mPending = 0;
    return ok;
}

// Small writes gather in the section's buffer; the section's size counts
// them at once, and a failure to store them shows when the stream closes.
uint32_t MetaStream::WriteData(const void* buffer, uint32_t count) {
    Section* s = Current();
    if (mMode != eMode_Write || !s || !s->mpStream || count == 0) return 0;
    // Written as a subtraction because mPending + count could overflow 32 bits for a huge count.
    if (count > Section::kBufferBytes - s->mPending) {
        // Pending bytes lie before the new ones, so they must be stored first. With 10 bytes
        // pending, a write of exactly kBufferBytes flushes the 10 and then goes straight to the
        // stream; with an empty buffer the same write is copied into it.
        if (!s->Flush()) return 0;
        if (count >= Section::kBufferBytes) {
            DataStreamOp op;
            op.mpBuffer = static_cast<uint8_t*>(const_cast<void*>(buffer));
            op.mSize = count;
            op.mOffset = s->mOffset + s->mPosition;
            op.mPriority = eDataStreamPriority_High;
            if (!s->mpStream->Write(op))
                MetaLog("MetaStream: a write of %u bytes at %llu failed", count,
                        static_cast<unsigned long long>(op.mOffset));
            const uint32_t done = std::min(op.mDone, count);
            s->mPosition += done;
            // Taking the maximum keeps the size when earlier bytes are overwritten, as EndBlock
            // does with a length.
            s->mSize = std::max(s->mSize, s->mPosition);
            return done;
        }
    }
    std::memcpy(s->mBuffer + s->mPending, buffer, count);
    s->mPending += count;
    s->mSize = std::max(s->mSize, s->mPosition + s->mPending);
    return count;
}

// Hands out the next count bytes as a sub-stream and moves past them, without reading them here.
// The count is cut to what the section holds, and out stays null when nothing is left.
void MetaStream::ReadDataStream(Ptr<DataStream>& out, uint64_t count) {
    out.Clear();
    Section* s = Current();
    if (!s || !s->mpStream) return;
    const uint64_t logical = s->Logical();
    const uint64_t left = logical < s->mSize ? s->mSize - logical : 0;
    count = std::min(count, left);
    if (count) out = s->mpStream->CreateSubStream(s->mOffset + logical, count);
    // The logical position may lie behind mPosition by the buffered bytes not yet consumed, so the
    // new position is computed from it and the buffer is then forgotten.
    s->mPosition = logical + count;
    s->mBufferPos = s->mBufferFill = 0;
}

// Sizes and positions are counted from the start of the current section, not of the whole stream,
// and are 0 when there is no current section.
uint64_t MetaStream::GetSize() {
    Section* s = Current();
    return s ? s->mSize : 0;
}

uint64_t MetaStream::GetPos() {
    Section* s = Current();
    return s ? s->Logical() : 0;
}

uint64_t MetaStream::SetPos(uint64_t pos) {
    Section* s = Current();
    if (!s) return 0;
    if (mMode == eMode_Write) {
        if (pos == s->Logical()) return pos;
        // Pending bytes belong at the old position, so the buffer must be settled before mPosition
        // changes. A writer may move beyond the end, which enlarges the section; a reader is held
        // at its size.
        s->DropBuffer();
        s->mPosition = pos;
        s->mSize = std::max(s->mSize, pos);
        return pos;
    }
    pos = std::min(pos, s->mSize);
    // A position inside the buffered bytes keeps them.
    const uint64_t bufferStart = s->mPosition - s->mBufferFill;
    if (pos >= bufferStart && pos <= s->mPosition) {
        s->mBufferPos = uint32_t(pos - bufferStart);
        return pos;
    }
    s->mPosition = pos;
    s->mBufferPos = s->mBufferFill = 0;
    return pos;
}

void MetaStream::Advance(int32_t delta) {
    const uint64_t pos = GetPos();
    // Widening before the negation keeps INT32_MIN valid. A step back beyond the start stops at 0:
    // a delta of -10 at position 4 gives 0.
    if (delta < 0)
        SetPos(uint64_t(-int64_t(delta)) > pos ? 0 : pos - uint64_t(-int64_t(delta)));
    else
        SetPos(pos + uint64_t(delta));
}

uint64_t MetaStream::GetRemaining() {
    const uint64_t size = GetSize(), pos = GetPos();
    return pos < size ? size - pos : 0;
}

// ---------------------------------------------------------------------------
// Blocks

int32_t MetaStream::GetBlockDepth() const {
    // Each section has its own list of blocks, so a block opened in the default section is not the
    // current one while the debug section is entered. Begin and end a block in the same section.
    Section* s = Current();
    return s ? int32_t(s->mBlocks.size()) : 0;
}

// mBlocks holds different things by mode: for a writer the position of the length field, for a
// reader the position where the block ends. The stored length includes its own 4 bytes, so a block
// at 100 with 12 bytes of content stores 16 and ends at 116.
void MetaStream::BeginBlock() {
    Section* s = Current();
    if (!s || mMode == eMode_Closed) return;
    const uint64_t start = GetPos();
    if (mMode == eMode_Write) {
        // A placeholder, replaced by the length when the block ends.
        unsigned int placeholder = 0;
        serialize_uint(placeholder);
        s->mBlocks.push_back(start);
        return;
    }
    unsigned int length = 0;
    if (!serialize_uint(length) || length < sizeof(uint32_t)) {
        MetaLog("MetaStream: a block at %llu has a bad length %u", static_cast<unsigned long long>(start),
                length);
        // An unreadable or too small length is treated as an empty block ending right after its
        // length field. An entry is pushed all the same, so the matching EndBlock finds its own
        // block and not an outer one.
        length = sizeof(uint32_t);
    }
    s->mBlocks.push_back(start + length);
}

void MetaStream::EndBlock() {
    Section* s = Current();
    if (!s || s->mBlocks.empty()) {
        MetaLog("MetaStream: a block was ended that was never begun");
        return;
    }
    const uint64_t entry = s->mBlocks.back();
    s->mBlocks.pop_back();
    if (mMode == eMode_Write) {
        const uint64_t end = GetPos();
        if (end - entry > UINT32_MAX)
            MetaLog("MetaStream: a block of %llu bytes is too long to store",
                    static_cast<unsigned long long>(end - entry));
        unsigned int length = unsigned(end - entry);
        // Goes back to fill in the placeholder and then returns to the end, so the next write
        // continues behind the block. Inner blocks are already complete by then, as the last one
        // begun is the first to end.
        SetPos(entry);
        serialize_uint(length);
        SetPos(end);
    } else if (GetPos() != entry) {
        SetPos(entry);
    }
}

// Moves the position but leaves the block open, so EndBlock is still required.
void MetaStream::SkipToEndOfCurrentBlock() {
    Section* s = Current();
    if (s && !s->mBlocks.empty() && mMode == eMode_Read) SetPos(s->mBlocks.back());
}

// Decides from the same flags as the default serializer; a null type or member counts as not
// opting out. EndMemberBlock repeats the test, so it must get the same type and member, or the
// blocks lose their pairing.
int32_t MetaStream::BeginMemberBlock(void*, MetaClassDescription* type, MetaMemberDescription* member) {
    const bool blocked =
        !(type && type->HasFlags(MetaFlag_NotBlocked)) && !(member && (member->mFlags & MetaFlag_NotBlocked));
    if (blocked) BeginBlock();
    return 0;
}

void MetaStream::EndMemberBlock(void*, MetaClassDescription* type, MetaMemberDescription* member) {
    const bool blocked =
        !(type && type->HasFlags(MetaFlag_NotBlocked)) && !(member && (member->mFlags & MetaFlag_NotBlocked));
    if (blocked) EndBlock();
}

// These calls add no bytes: this stream keeps no object names, and the token handed out for an
// anonymous object is 0.
void MetaStream::BeginObject(const char*, const void*) {}
void MetaStream::BeginObjectBySymbol(const Symbol&, const void*) {}
void MetaStream::EndObject(const char*) {}
void MetaStream::EndObjectBySymbol(const Symbol&) {}
uint32_t MetaStream::BeginAnonObject(const void*) { return 0; }
void MetaStream::EndAnonObject(uint32_t) {}
void MetaStream::SetObjectAsArrayType() {}

// ---------------------------------------------------------------------------
// Version table

void MetaStream::AddVersion(const SerializedVersionInfo* layout) {
    StreamState* state = Top();
    if (!state || !layout) return;
    // One record is kept for each type and the first one stays, so serializing many objects of a
    // class adds a single entry. The table belongs to the top state, so a nested stream has its
    // own.
    for (const MetaVersionInfo& v : state->mVersions)
        if (v.mTypeSymbolCrc == layout->mTypeSymbolCrc) return;
    state->mVersions.push_back({layout->mTypeSymbolCrc, layout->mVersionCrc});
}

MetaVersionInfo* MetaStream::GetStreamVersion(MetaClassDescription* description) {
    return description ? GetStreamVersionBySymbol(description->mTypeSymbol.GetCRC()) : nullptr;
}

// The result points into the top state's table, so do not hold it while records are added or the
// state is popped. Null means the stream has no record of the type.
MetaVersionInfo* MetaStream::GetStreamVersionBySymbol(uint64_t typeSymbol) {
    StreamState* state = Top();
    if (!state) return nullptr;
    for (MetaVersionInfo& v : state->mVersions)
        if (v.mTypeSymbolCrc == typeSymbol) return &v;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Primitive values

template <uint32_t kWidth>
bool MetaStream::SerializeWidth(void* value) {
    // The common case stays inside the current section's buffer.
    if (mpCurrent) {
        Section& s = *mpCurrent;
        // Buffered bytes are served without touching the stream. A value that straddles the
        // buffer's end, say 4 bytes wanted with 2 left, falls through to ReadData, which joins the
        // two parts.
        if (mMode == eMode_Read && s.mBufferFill - s.mBufferPos >= kWidth) {
            std::memcpy(value, s.mBuffer + s.mBufferPos, kWidth);
            s.mBufferPos += kWidth;
            return true;
        }
        // Updates mPending and mSize just as WriteData does, so both paths can be mixed freely.
        // The stream is tested because a section without storage has nowhere to flush to.
        if (mMode == eMode_Write && s.mpStream && s.mPending + kWidth <= Section::kBufferBytes) {
            std::memcpy(s.mBuffer + s.mPending, value, kWidth);
            s.mPending += kWidth;
            s.mSize = std::max(s.mSize, s.mPosition + s.mPending);
            return true;
        }
    }
    if (mMode == eMode_Read) return ReadData(value, kWidth) == kWidth;
    if (mMode == eMode_Write) return WriteData(value, kWidth) == kWidth;
    return false;
}

// All of these copy the value's raw bytes at a fixed width, with no conversion or padding in the
// stream, which is why the little-endian check above matters. Changing a width changes the stored
// format.
bool MetaStream::serialize_float(float& value) { return SerializeWidth<4>(&value); }
bool MetaStream::serialize_double(double& value) { return SerializeWidth<8>(&value); }
bool MetaStream::serialize_int(int& value) { return SerializeWidth<4>(&value); }
bool MetaStream::serialize_uint(unsigned int& value) { return SerializeWidth<4>(&value); }
bool MetaStream::serialize_int8(int8_t& value) { return SerializeWidth<1>(&value); }
bool MetaStream::serialize_uint8(uint8_t& value) { return SerializeWidth<1>(&value); }
bool MetaStream::serialize_int16(int16_t& value) { return SerializeWidth<2>(&value); }
bool MetaStream::serialize_uint16(uint16_t& value) { return SerializeWidth<2>(&value); }
bool MetaStream::serialize_int32(int32_t& value) { return SerializeWidth<4>(&value); }
bool MetaStream::serialize_uint32(uint32_t& value) { return SerializeWidth<4>(&value); }
bool MetaStream::serialize_int64(int64_t& value) { return SerializeWidth<8>(&value); }
bool MetaStream::serialize_uint64(uint64_t& value) { return SerializeWidth<8>(&value); }

bool MetaStream::serialize_bytes(void* buffer, uint32_t count) {
    // Success means the full count was moved. A count of zero succeeds in both modes, as both data
    // calls return 0 for it.
    if (mMode == eMode_Read) return ReadData(buffer, count) == count;
    if (mMode == eMode_Write) return WriteData(buffer, count) == count;
    return false;
}

// A text is a 32-bit byte length followed by its bytes without a terminator, so "abc" takes 7
// bytes.
bool MetaStream::serialize_String(String& value) {
    uint32_t length = uint32_t(value.size());
    if (mMode == eMode_Write) {
        if (value.size() > UINT32_MAX) {
            MetaLog("MetaStream: a text of %zu bytes is too long to store", value.size());
            return false;
        }
        if (!serialize_uint32(length)) return false;
        return length == 0 || WriteData(value.data(), length) == length;
    }
    if (mMode != eMode_Read || !serialize_uint32(length)) return false;
    // The text is never larger than what the section still holds.
    const uint64_t remaining = GetRemaining();
    bool whole = true;
    if (length > remaining) {
        MetaLog("MetaStream: a text of %u bytes is stored where %llu remain", length,
                static_cast<unsigned long long>(remaining));
        // The length is cut before the string is resized, so a corrupt value cannot cause a huge
        // allocation. With 1000 stored and 20 bytes left, the string gets those 20 and the call
        // returns false.
        length = uint32_t(remaining);
        whole = false;
    }
    value.resize(length);
    // The second resize drops the tail that a short read did not fill; the size then differs from
    // length and the call fails.
    if (length) value.resize(ReadData(value.data(), length));
    return whole && value.size() == length;
}

bool MetaStream::serialize_Symbol(Symbol& value) {
    // Symbols do not pass through DefaultSerialize here, so their version record has to be added
    // by hand.
    if (mMode == eMode_Write) AddVersion(GetMetaClassDescription<Symbol>()->GetVersionInfo());
    uint64_t crc = value.GetCRC();
    const bool ok = serialize_uint64(crc);
    if (mMode == eMode_Read) value.SetCRC(crc);
    // The text entry: empty when written, skipped when read.
    const bool inDebug = mStreamVersion >= 4;
    // Where the debug section cannot be entered, for example from the async section or when a
    // reader has none, there is no text entry to handle and the CRC alone is the symbol.
    if (inDebug && !BeginDebugSection()) return ok;
    unsigned int textLength = 0;
    serialize_uint(textLength);
    // A writer's textLength is still 0, so only a reader skips. The skip is limited to what the
    // section holds.
    if (textLength) SetPos(GetPos() + std::min<uint64_t>(textLength, GetRemaining()));
    if (inDebug) EndDebugSection();
    return ok;
}

bool MetaStream::serialize_bool(bool& value) {
    unsigned char bytes[4] = {static_cast<unsigned char>(value ? '1' : '0'), 0, 0, 0};
    if (mMode == eMode_Write) return serialize_bytes(bytes, 1);
    if (!serialize_bytes(bytes, 1)) return false;
    // The current form is a single character, '0' or '1'. Another first byte marks the older
    // four-byte form, whose remaining 3 bytes are then read; it is true if one of the four is not
    // zero, so 1 0 0 0 gives true and 0 0 0 0 gives false.
    if (bytes[0] == '0' || bytes[0] == '1') {
        value = bytes[0] == '1';
        return true;
    }
    const bool whole = serialize_bytes(bytes + 1, 3);
    value = bytes[0] || bytes[1] || bytes[2] || bytes[3];
    return whole;
}

// ---------------------------------------------------------------------------
// Callbacks, messages, read parameters

void MetaStream::PushSerializeCallback(SerializeCallback callback, void* userData) {
    // Callbacks form a stack and only the last one pushed is asked. Pushing a null function
    // therefore hides the outer callbacks until it is popped.
    mCallbacks.push_back({callback, userData});
}

void MetaStream::PopSerializeCallback() {
    if (!mCallbacks.empty()) mCallbacks.pop_back();
}

// True tells ReadRemoved that the callback has dealt with the stored member. For an unblocked
// member the callback must then have read exactly its bytes, since no block end corrects the
// position.
bool MetaStream::CallSerializeCallback(const SerializedVersionInfo::MemberDesc& member) {
    if (mCallbacks.empty() || !mCallbacks.back().mFunction) return false;
    return mCallbacks.back().mFunction(this, member, mCallbacks.back().mpUserData);
}

void MetaStream::AddMessage(int32_t kind, const String& text) { mMessages.push_back({kind, text}); }

// Kind 0 is an error and other kinds are warnings. Messages are cleared once logged, so a second
// call reports nothing new; warnings alone return false.
bool MetaStream::ReportErrors() {
    int32_t errors = 0;
    for (const Message& m : mMessages) {
        if (m.mKind == 0) ++errors;
        MetaLog("MetaStream %s: %s", m.mKind == 0 ? "error" : "warning", m.mText.c_str());
    }
    mMessages.clear();
    return errors > 0;
}

void MetaStream::SetReadParameters(int32_t priority, float deadline, uint64_t key) {
    // The values apply to fetches made from now on; bytes already in a section's buffer are served
    // as they are.
    mReadPriority = priority;
    mReadDeadline = deadline;
    mReadKey = key;
}
