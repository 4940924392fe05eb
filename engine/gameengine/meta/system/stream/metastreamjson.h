// MetaStream_JSON: the object stream in JSON form, answering the binary
// stream's operations over an in-memory document of named objects.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/description/objowner.h"

// Every serializer writes and reads JSON through this stream without knowing
// it. The document is a tree of objects, each an ordered list of values and
// an ordered list of child objects; a writer fills it and renders it as one
// JSON text at close, a reader parses the whole text up front and then walks
// the tree, consuming each value and each object as it is read.
//
// Keys are the decimal text of the Symbol of each object's name; anonymous
// elements are named by the decimal text of their number ("1", "2", ...).
// In versioned documents each object's values are the member "Stream Data",
// and the version table leads the root as "_metaVersionInfo"; plain
// documents keep only the objects that hold one value (as that value).
// Numbers are written as the shortest text that reads back to the same value;
// 64-bit integers and raw bytes as Base64 text, 64-bit values in big-endian
// byte order.
//
// Usage, writing: construct, Attach (a DataStream, eMode_Write), serialize the
// root object, Close (the text's length, 0 when it could not be written).
// Reading: construct, Attach (eMode_Read) -- false for an empty stream, text
// that is not JSON or a document cut short -- serialize, Close.
namespace Json {
struct Generator;
}

// Raw data handed out by MetaStream_JSON::ReadDataStream: the decoded bytes,
// owned. The stream keeps each one as its object data under the empty name,
// so the data lives as long as the stream; deleting the buffer frees them.
struct JSONBuffer {
    uint8_t* mpData = nullptr;
    uint64_t mSize = 0;

    JSONBuffer() = default;
    JSONBuffer(const JSONBuffer&) = delete;
    JSONBuffer& operator=(const JSONBuffer&) = delete;
    ~JSONBuffer();
};

QV_META_TYPE_NAME(JSONBuffer, "struct JSONBuffer");
QV_META_DECLARE_TYPE(JSONBuffer);

class MetaStream_JSON : public MetaStream, public ObjOwner {
public:
    enum DocumentMode : int32_t {
        eDocument_Versioned = 1,
        eDocument_Plain = 2,
    };

    // A rendered text longer than this is not written: the close fails.
    static constexpr uint64_t kMaxTextBytes = 0x40000;
    // Containers nested deeper than this make a document unreadable.
    static constexpr int32_t kMaxParseDepth = 512;

    explicit MetaStream_JSON(DocumentMode mode = eDocument_Versioned);
    ~MetaStream_JSON() override;

    int32_t GetStreamType() override;
    // Open is the binary stream's: it attaches through the slot below.
    bool Attach(const Ptr<DataStream>& stream, Mode mode, bool* compress) override;
    // Write mode without a stream: CloseAndDetachStream then hands out the text.
    bool BeginWrite(const ResourceAddress* address, bool* compress) override;
    // Write mode: renders the document into the attached stream with one
    // write request and commits it; the text's length in bytes, or 0 (logged)
    // when the text is too long, cannot be generated or written. Read mode: 0.
    uint64_t Close() override;
    // The rendered text as a memory stream (null when it cannot be written),
    // leaving the stream closed.
    void CloseAndDetachStream(Ptr<DataStream>& out) override;
    Symbol GetName() override;
    // Versioned documents answer from their version table (null when the
    // class is not in it); plain ones with the running version of the class.
    MetaVersionInfo* GetStreamVersion(MetaClassDescription* description) override;
    MetaVersionInfo* GetStreamVersionBySymbol(uint64_t typeSymbol) override;

    // Raw bytes are one Base64 value each. A reader decodes the current
    // object's first value (at most `count` bytes of it are kept) and removes
    // it; the bytes decoded.
    uint32_t ReadData(void* buffer, uint32_t count) override;
    uint32_t WriteData(const void* buffer, uint32_t count) override;
    // Decodes values of the current object until `count` bytes are filled
    // (or the values run out) into a buffer that lives as long as the stream;
    // `out` views it without a copy, null when nothing was decoded.
    void ReadDataStream(Ptr<DataStream>& out, uint64_t count) override;

    // A JSON document has no sections.
    bool BeginAsyncSection() override;
    bool EndAsyncSection() override;
    // Specified with no engine user named.
    bool HasAsyncSection() override;
    bool BeginDebugSection() override;
    bool EndDebugSection() override;
    // Specified with no engine user named.
    bool HasDebugSection() override;

    // The size is 0; the position is the index of the next value.
    uint64_t GetSize() override;
    uint64_t GetPos() override;
    // A writer that moves back overwrites the values from there on, in place;
    // it cannot move past the next new value.
    uint64_t SetPos(uint64_t pos) override;
    void Advance(int32_t delta) override;
    void BeginBlock() override;
    void EndBlock() override;
    void SkipToEndOfCurrentBlock() override;
    // Specified with no engine user named.
    int32_t BeginMemberBlock(void* object, MetaClassDescription* type,
                             MetaMemberDescription* member) override;
    // Specified with no engine user named.
    void EndMemberBlock(void* object, MetaClassDescription* type, MetaMemberDescription* member) override;

    void BeginObject(const char* name, const void* tag) override;
    // Writing adds a child object; reading enters the first child of that
    // name, or, when there is none, a "missing" one in whose values every
    // read leaves its target untouched. Beginning the object that is already
    // current (the member serializer begins each member twice) enters it again.
    void BeginObjectBySymbol(const Symbol& name, const void* tag) override;
    void EndObject(const char* name) override;
    // Leaves the current object once per Begin; a reader then drops it.
    void EndObjectBySymbol(const Symbol& name) override;
    // The next element of an array object; 0 (nothing to end) when the
    // current object is empty and not an array, or when a reader finds no
    // element of that number.
    uint32_t BeginAnonObject(const void* tag) override;
    void EndAnonObject(uint32_t token) override;
    void SetObjectAsArrayType() override;
    void AddVersion(const SerializedVersionInfo* layout) override;

    // Reading: a value of another stored type is dropped and the target left
    // as it was (false); an object without values left adds the message
    // "stream data is missing. Assuming it is corrupt" (false); in a missing
    // object nothing is read and the answer is true.
    bool serialize_float(float& value) override;
    bool serialize_double(double& value) override;
    bool serialize_int(int& value) override;
    bool serialize_uint(unsigned int& value) override;
    bool serialize_int8(int8_t& value) override;
    bool serialize_uint8(uint8_t& value) override;
    bool serialize_int16(int16_t& value) override;
    bool serialize_uint16(uint16_t& value) override;
    bool serialize_int32(int32_t& value) override;
    bool serialize_uint32(uint32_t& value) override;
    bool serialize_int64(int64_t& value) override;
    bool serialize_uint64(uint64_t& value) override;
    bool serialize_String(String& value) override;
    bool serialize_Symbol(Symbol& value) override;
    bool serialize_bool(bool& value) override;
    bool serialize_bytes(void* buffer, uint32_t count) override;

    DocumentMode GetDocumentMode() const;
    // Values and objects of a parsed document not read yet: readers of
    // stored counts check them against it.
    uint64_t GetStoredItemsLeft() const;

    // An object of the parsed text that the read left unread: a key no
    // serializer asked for, or an element past those read. Its pointer is the
    // JSON pointer of the keys as parsed ("/123/456/0"); its offset that of
    // its key (of its value, for an element) in the text.
    struct UnreadObject {
        String mPointer;
        uint64_t mOffset = 0;
    };
    // Reading, before Close: the unread objects of the objects the read
    // ended, in the order it ended them, then those left in the root; nested
    // ones are not listed apart from the object that holds them. Empty in
    // any other mode.
    std::vector<UnreadObject> GetUnreadObjects() const;

    struct Value;
    struct Node;
    struct Document;

private:
    Node* Here();
    void BeginNamedObject(uint64_t key, int32_t element, const void* tag);
    Value* NextWriteValue();
    Value* TakeValue(bool* answer);
    bool WriteBytes(uint8_t kind, const void* bytes, size_t length);
    template <class T>
    bool SerializeNumber(T& value);
    bool SerializeWide(uint64_t& value);
    bool ParseText(const char* text, size_t length, const String& where);
    bool RenderText(Json::Generator** out);
    void ReadVersionTable();
    void WriteVersionTable();
    void ResetDocument();

    DocumentMode mInitialMode;
    Document* mpDocument = nullptr;
    Ptr<DataStream> mpJsonStream;
    MetaVersionInfo mRunningVersion;
};
