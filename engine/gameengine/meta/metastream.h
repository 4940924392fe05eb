// MetaStream: the object stream's interface (modes, sections, flags, the
// virtual data, block, object and primitive operations) and the binary
// encodings of the primitive values, symbols and blocks.
#pragma once

#include <cstdint>

#include "gameengine/core/string.h"
#include "gameengine/core/symbol.h"

class MetaClassDescription;
struct MetaMemberDescription;

// Serializers are written once for both directions: each primitive operation
// reads into its argument in read mode and writes it in write mode. The
// binary encodings are little-endian; a block is a u32 length (counting its
// own 4 bytes) and its content; a String is a u32 length and its bytes; a
// Symbol is its u64 value followed, from version 4, by a zero-length text
// entry in the debug section.
//
// The virtual operations are declared in the stream's slot order. Attaching
// to byte streams, the file header, the version table and nested streams are
// the file layer's; until it exists the data-access operations below are
// supplied by subclasses (a memory-backed stream in the tests).
class MetaStream {
public:
    enum Mode : int32_t {
        eMode_Closed = 0,
        eMode_Read = 1,
        eMode_Write = 2,
    };

    enum SectionType : int32_t {
        eSection_Header = 0,
        eSection_Default = 1,
        eSection_Debug = 2,
        eSection_Async = 3,
        eSection_Count = 4,
    };

    enum StreamFlags : uint32_t {
        eFlag_DataConverted = 0x1,  // a member was read through a type conversion
        eFlag_VersionsMatch = 0x2,  // every class in the header has the running version CRC
    };

    // The version this engine writes ("MSV6").
    static constexpr int32_t kWriteVersion = 6;

    MetaStream() = default;
    MetaStream(const MetaStream&) = delete;
    MetaStream& operator=(const MetaStream&) = delete;

    // Slot 0.
    virtual ~MetaStream();
    // Slot 1: 0 binary, 1 JSON.
    virtual int32_t GetStreamType();

    // Slots 10 and 11: bytes of the current section at its position; the
    // count moved, fewer at the section's end (reads) or none when closed.
    virtual uint32_t ReadData(void* buffer, uint32_t count) = 0;
    virtual uint32_t WriteData(const void* buffer, uint32_t count) = 0;

    // Slots 13 to 18. The async section is entered only from the default
    // section; the debug section from the default section or, counted, from
    // itself. False when the section cannot be entered (a reader never sees
    // the debug section of an outer stream).
    virtual bool BeginAsyncSection() = 0;
    virtual bool EndAsyncSection() = 0;
    virtual bool HasAsyncSection() = 0;
    virtual bool BeginDebugSection() = 0;
    virtual bool EndDebugSection() = 0;
    virtual bool HasDebugSection() = 0;

    // Slots 19 to 22, all on the current section. SetPos stays within the
    // section when reading and extends it when writing; it answers the new
    // position.
    virtual uint64_t GetSize() = 0;
    virtual uint64_t GetPos() = 0;
    virtual uint64_t SetPos(uint64_t pos) = 0;
    virtual void Advance(int32_t delta);

    // Slots 23 to 25. A reader that leaves a block early lands at its stored
    // end; a writer stores the length when the block ends.
    virtual void BeginBlock();
    virtual void EndBlock();
    virtual void SkipToEndOfCurrentBlock();

    // Slots 26 to 34. The member block is opened unless the member's type or
    // the member is flagged not blocked. The object calls mark structure for
    // the JSON stream and store nothing in the binary one.
    virtual int32_t BeginMemberBlock(void* object, MetaClassDescription* type, MetaMemberDescription* member);
    virtual void BeginObject(const char* name, const void* tag);
    virtual void BeginObjectBySymbol(const Symbol& name, const void* tag);
    virtual void EndMemberBlock(void* object, MetaClassDescription* type, MetaMemberDescription* member);
    virtual void EndObject(const char* name);
    virtual void EndObjectBySymbol(const Symbol& name);
    virtual uint32_t BeginAnonObject(const void* tag);
    virtual void EndAnonObject(uint32_t token);
    virtual void SetObjectAsArrayType();

    // Slots 36 to 51. Each answers true when the value's bytes were moved
    // whole; a read at the end of the section keeps the bytes not delivered
    // and answers false, as does any call on a closed stream.
    virtual bool serialize_float(float& value);
    virtual bool serialize_double(double& value);
    virtual bool serialize_int(int& value);
    virtual bool serialize_uint(unsigned int& value);
    virtual bool serialize_int8(int8_t& value);
    virtual bool serialize_uint8(uint8_t& value);
    virtual bool serialize_int16(int16_t& value);
    virtual bool serialize_uint16(uint16_t& value);
    virtual bool serialize_int32(int32_t& value);
    virtual bool serialize_uint32(uint32_t& value);
    virtual bool serialize_int64(int64_t& value);
    virtual bool serialize_uint64(uint64_t& value);
    // A stored length larger than the section holds reads what is left and
    // answers false.
    virtual bool serialize_String(String& value);
    virtual bool serialize_Symbol(Symbol& value);
    // '0' or '1'; any other first byte starts an old 4-byte bool, true when
    // one of its bytes is not zero.
    virtual bool serialize_bool(bool& value);
    virtual bool serialize_bytes(void* buffer, uint32_t count);

    Mode GetMode() const { return mMode; }
    bool IsRead() const { return mMode == eMode_Read; }
    bool IsWrite() const { return mMode == eMode_Write; }
    int32_t GetVersion() const { return mStreamVersion; }
    uint32_t GetFlags() const { return mStreamFlags; }
    void SetFlags(uint32_t bits) { mStreamFlags |= bits; }
    void ClearFlags(uint32_t bits) { mStreamFlags &= ~bits; }
    // Bytes left in the current section from the position.
    uint64_t GetRemaining();
    // Blocks open in the stream.
    int32_t GetBlockDepth() const { return mBlockCount; }

protected:
    // The fixed-width transfer shared by the numeric operations.
    bool SerializeFixed(void* value, uint32_t width);

    int32_t mStreamVersion = 0;
    Mode mMode = eMode_Closed;
    uint32_t mStreamFlags = 0;

private:
    bool PushBlock(uint64_t entry);

    // Open blocks: their start positions when writing, their ends when reading.
    uint64_t* mpBlocks = nullptr;
    int32_t mBlockCount = 0;
    int32_t mBlockCapacity = 0;
};
