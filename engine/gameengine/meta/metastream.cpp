// MetaStream: the primitive encodings, the Symbol text entry, legacy bools
// and size-prefixed blocks over the stream's data-access operations.
#include "gameengine/meta/metastream.h"

#include <bit>
#include <cstring>

#include "gameengine/core/memory.h"
#include "gameengine/meta/metaclassdescription.h"
#include "gameengine/meta/metalog.h"

// The value bytes are the stored bytes only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

// Turns typed values into bytes and back, using one set of functions for both directions with
// mMode choosing between them. Numbers go through SerializeFixed; strings, symbols and bools build
// on those primitives and add their own layout. Blocks wrap content in a length, tracked on a
// stack that this object owns and the destructor releases. An entry on the stack is a block's
// start when writing and its end when reading, so the mode must not change while a block is open,
// and every begin needs its matching end.
MetaStream::~MetaStream() { Memory::Free(mpBlocks); }

int32_t MetaStream::GetStreamType() { return 0; }

uint64_t MetaStream::GetRemaining() {
    const uint64_t size = GetSize(), pos = GetPos();
    // Sizes are unsigned, so a position beyond the end must give 0 and not wrap to a huge count.
    return pos < size ? size - pos : 0;
}

void MetaStream::Advance(int32_t delta) {
    const uint64_t pos = GetPos();
    // Moving back stops at the start: from position 3, a delta of -5 lands on 0. Widening to 64
    // bits before negating keeps the smallest int32_t from overflowing.
    if (delta < 0)
        SetPos(uint64_t(-int64_t(delta)) > pos ? 0 : pos - uint64_t(-int64_t(delta)));
    else
        SetPos(pos + uint64_t(delta));
}

// ---------------------------------------------------------------------------
// Blocks

bool MetaStream::PushBlock(uint64_t entry) {
    // Capacity starts at 16 and doubles when full. The old array is released only after its
    // entries have been copied, so a failed allocation leaves the open blocks intact.
    if (mBlockCount == mBlockCapacity) {
        const int32_t capacity = mBlockCapacity ? mBlockCapacity * 2 : 16;
        auto* grown = static_cast<uint64_t*>(Memory::Alloc(size_t(capacity) * sizeof(uint64_t), 8));
        if (!grown) {
            MetaLog("MetaStream: no memory for %d open blocks", int(capacity));
            return false;
        }
        if (mpBlocks) std::memcpy(grown, mpBlocks, size_t(mBlockCount) * sizeof(uint64_t));
        Memory::Free(mpBlocks);
        mpBlocks = grown;
        mBlockCapacity = capacity;
    }
    mpBlocks[mBlockCount++] = entry;
    return true;
}

// When writing, a block at 100 with 12 bytes of content ends at 116, and EndBlock stores 16. When
// reading, the same block gives 100 + 16 = 116 as its end.
void MetaStream::BeginBlock() {
    const uint64_t start = GetPos();
    if (mMode == eMode_Write) {
        // A placeholder, replaced by the length when the block ends.
        int placeholder = int(start);
        // This reserves the four length bytes and moves the position to the content. The value
        // itself does not matter, since EndBlock overwrites it.
        serialize_int(placeholder);
        PushBlock(start);
        return;
    }
    unsigned int length = 0;
    if (!serialize_uint(length) || length < sizeof(uint32_t)) {
        MetaLog("MetaStream: a block at %llu has a bad length %u", static_cast<unsigned long long>(start),
                length);
        // A length below 4 could not even cover its own field. The block is then treated as empty,
        // ending right after the length, so that a later EndBlock still has an entry to take.
        length = sizeof(uint32_t);
    }
    PushBlock(start + length);
}

void MetaStream::EndBlock() {
    if (mBlockCount == 0) {
        MetaLog("MetaStream: a block was ended that was never begun");
        return;
    }
    const uint64_t entry = mpBlocks[--mBlockCount];
    if (mMode == eMode_Write) {
        const uint64_t end = GetPos();
        // The start lies before the length field, so the count includes those 4 bytes, as
        // BeginBlock expects when reading.
        unsigned int length = unsigned(end - entry);
        SetPos(entry);
        serialize_uint(length);
        // Return to the end of the content, or the next value would overwrite this block.
        SetPos(end);
    } else if (GetPos() != entry) {
        // This works both ways: it skips content the reader did not know about and steps back if
        // the reader went too far, so the next value starts at the right place.
        SetPos(entry);
    }
}

// The block stays open, so EndBlock is still needed. When writing, the entry is the block's start
// and seeking there would lead to overwriting its content, hence the mode test.
void MetaStream::SkipToEndOfCurrentBlock() {
    if (mBlockCount > 0 && mMode == eMode_Read) SetPos(mpBlocks[mBlockCount - 1]);
}

// A null type or member counts as not flagged, so with both null a block is opened. EndMemberBlock
// repeats this test and must be given the same type and member, or the block stack goes out of
// step.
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

void MetaStream::BeginObject(const char*, const void*) {}
void MetaStream::BeginObjectBySymbol(const Symbol&, const void*) {}
void MetaStream::EndObject(const char*) {}
void MetaStream::EndObjectBySymbol(const Symbol&) {}
uint32_t MetaStream::BeginAnonObject(const void*) { return 0; }
void MetaStream::EndAnonObject(uint32_t) {}
void MetaStream::SetObjectAsArrayType() {}

// ---------------------------------------------------------------------------
// Primitive values

bool MetaStream::SerializeFixed(void* value, uint32_t width) {
    if (mMode == eMode_Read) return ReadData(value, width) == width;
    if (mMode == eMode_Write) return WriteData(value, width) == width;
    return false;
}

bool MetaStream::serialize_float(float& value) { return SerializeFixed(&value, 4); }
bool MetaStream::serialize_double(double& value) { return SerializeFixed(&value, 8); }
bool MetaStream::serialize_int(int& value) { return SerializeFixed(&value, 4); }
bool MetaStream::serialize_uint(unsigned int& value) { return SerializeFixed(&value, 4); }
bool MetaStream::serialize_int8(int8_t& value) { return SerializeFixed(&value, 1); }
bool MetaStream::serialize_uint8(uint8_t& value) { return SerializeFixed(&value, 1); }
bool MetaStream::serialize_int16(int16_t& value) { return SerializeFixed(&value, 2); }
bool MetaStream::serialize_uint16(uint16_t& value) { return SerializeFixed(&value, 2); }
bool MetaStream::serialize_int32(int32_t& value) { return SerializeFixed(&value, 4); }
bool MetaStream::serialize_uint32(uint32_t& value) { return SerializeFixed(&value, 4); }
bool MetaStream::serialize_int64(int64_t& value) { return SerializeFixed(&value, 8); }
bool MetaStream::serialize_uint64(uint64_t& value) { return SerializeFixed(&value, 8); }

bool MetaStream::serialize_bytes(void* buffer, uint32_t count) {
    if (mMode == eMode_Read) return ReadData(buffer, count) == count;
    if (mMode == eMode_Write) return WriteData(buffer, count) == count;
    return false;
}

// The length goes first, so the text may contain zero bytes and needs no terminator.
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
        // With 100 bytes announced and 40 left, 40 are read and the result is false. Limiting the
        // length before the resize also keeps a damaged length from causing a huge allocation.
        length = uint32_t(remaining);
        whole = false;
    }
    value.resize(length);
    // If fewer bytes arrive than asked for, the text is cut to what was delivered, and the size
    // comparison below reports the shortfall.
    if (length) value.resize(ReadData(value.data(), length));
    return whole && value.size() == length;
}

bool MetaStream::serialize_Symbol(Symbol& value) {
    // Starting from the current value means a short read leaves the bytes that were not delivered
    // as they were.
    uint64_t crc = value.GetCRC();
    const bool ok = serialize_uint64(crc);
    if (mMode == eMode_Read) value.SetCRC(crc);
    // The text entry: empty when written, skipped when read.
    const bool inDebug = mStreamVersion >= 4;
    // Before version 4 the text entry sits directly behind the value in the current section, so it
    // has to be passed over there. From version 4 it is in the debug section, and if that cannot
    // be entered there is nothing to skip.
    if (inDebug && !BeginDebugSection()) return ok;
    unsigned int textLength = 0;
    serialize_uint(textLength);
    // Writing stores a length of 0, so this does not move. Reading jumps over a stored name
    // without loading it; the result of the call reflects the 8-byte value alone.
    SetPos(GetPos() + textLength);
    if (inDebug) EndDebugSection();
    return ok;
}

// Writing always produces the one-byte form. A read that gets no first byte leaves the value
// unchanged.
bool MetaStream::serialize_bool(bool& value) {
    unsigned char bytes[4] = {static_cast<unsigned char>(value ? '1' : '0'), 0, 0, 0};
    if (mMode == eMode_Write) return serialize_bytes(bytes, 1);
    if (!serialize_bytes(bytes, 1)) return false;
    if (bytes[0] == '0' || bytes[0] == '1') {
        value = bytes[0] == '1';
        return true;
    }
    // The first byte is already consumed, so only three more belong to the old form; bytes 1, 0,
    // 0, 0 give true. Any that are not delivered keep their initial zero and do not affect the
    // value.
    const bool whole = serialize_bytes(bytes + 1, 3);
    value = bytes[0] || bytes[1] || bytes[2] || bytes[3];
    return whole;
}
