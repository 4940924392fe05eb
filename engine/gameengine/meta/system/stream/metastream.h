// MetaStream: the binary object stream through which resource, save and
// preference files are read and written: attaching to byte streams, the file
// header and version table, the default, debug and async sections, nested
// streams, blocks and the encodings of the primitive values.
#pragma once

#include <cstdint>
#include <typeinfo>
#include <vector>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/stream/serializedversioninfo.h"

class Blowfish;
class DataStream;
class JobHandleBase;
enum DataStreamPriority : int32_t;
class ResourceAddress;
class ResourceAddressString;
class JobWorker;
class MetaClassDescription;
struct MetaMemberDescription;

// How large sections are stored: as chunked containers that the container
// layer writes and opens. Until it installs its functions a writer keeps
// every section uncompressed and a reader refuses a stream that holds a
// compressed section; without the legacy reader, legacy enciphered streams
// are refused.
struct MetaStreamStorageHooks {
    // Writes all of `source` into `destination` from offset 0 as a zlib
    // container of 0x10000-byte chunks; the container's size, 0 on failure.
    uint64_t (*mpWriteContainer)(const Ptr<DataStream>& destination, const Ptr<DataStream>& source,
                                 JobWorker* worker) = nullptr;
    // A stream of the uncompressed content of the container stored in
    // `source`, its size the uncompressed size; null when it is not a
    // readable container.
    Ptr<DataStream> (*mpOpenContainer)(const Ptr<DataStream>& source) = nullptr;
    // The deciphered rest of a legacy enciphered stream (version 1 to 3)
    // after its first `consumed` bytes, with the stream's cipher (the legacy
    // configuration says which stream variant each version takes); null when
    // it cannot be deciphered.
    Ptr<DataStream> (*mpOpenLegacyEnciphered)(const Ptr<DataStream>& source, const ResourceAddress& address,
                                              const Ptr<Blowfish>& cipher, int32_t version,
                                              uint32_t consumed) = nullptr;
};

// A file is a header (tag, three section sizes, the version records of the
// classes it holds) followed by the default, debug and async sections. A
// writer assembles each section in memory and copies them out at close;
// each section is read and written through a 512-byte buffer. Serializers are
// written once for both directions: each primitive operation reads into its
// argument in read mode and writes it in write mode. The binary encodings are
// little-endian; a block is a u32 length (counting its own 4 bytes) and its
// content; a String is a u32 length and its bytes; a Symbol is its u64 value
// followed, from version 4, by a zero-length text entry in the debug section.
//
// The virtual operations are declared in the stream's slot order; the JSON
// stream overrides them. A stream object is used once: closing clears it.
// An attached stream moves fixed-width values through its section buffers
// without calling ReadData or WriteData; a subclass that supplies its own
// data access overrides those and does not attach.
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
    static constexpr uint32_t kTagMSV6 = 0x4D535636;
    // Readers refuse a stream that records more classes.
    static constexpr uint32_t kMaxVersionRecords = 1000;
    // Sections above this size are stored compressed when compression is asked for.
    static constexpr uint64_t kCompressThreshold = 0x8000;
    static constexpr uint64_t kSectionPageSize = 0x40000;

    // Consulted by the default serializer for a stored member the running
    // class no longer has; true when it consumed the member's data.
    using SerializeCallback = bool (*)(MetaStream* stream, const SerializedVersionInfo::MemberDesc& member,
                                       void* userData);

    MetaStream();
    // With the cipher that legacy enciphered files are read with; without
    // one a stream uses the engine's global cipher.
    explicit MetaStream(const Ptr<Blowfish>& legacyContext);
    MetaStream(const MetaStream&) = delete;
    MetaStream& operator=(const MetaStream&) = delete;

    // Slot 0: closes the stream (a writer still open is written out).
    virtual ~MetaStream();
    // Slot 1: 0 binary, 1 JSON.
    virtual int32_t GetStreamType();
    // Slot 2: opens the resource at the address (mode 1 to read, 2 to create
    // or replace it) and attaches to it.
    // Specified with no engine user named.
    virtual bool Open(const ResourceAddressString& address, Mode mode, bool* compress);
    // Slot 3. Read mode parses the header and maps the sections (the debug
    // section of the outer stream is dropped); false, with nothing read, for
    // an unknown tag, a short stream, too many version records or section
    // sizes beyond the stream. Write mode writes the file at close; with
    // *compress, large sections are stored compressed.
    virtual bool Attach(const Ptr<DataStream>& stream, Mode mode, bool* compress);
    // Slot 4: write mode without a stream, for CloseAndDetachStream.
    virtual bool BeginWrite(const ResourceAddress* address, bool* compress);
    // Slot 5. A writer stores its sections and header into the attached
    // stream and commits it: the bytes written, 0 (logged) when they did not
    // all reach it. A reader answers the bytes it covered. 0 when closed.
    virtual uint64_t Close();
    // Slot 6: the finished stream as one stream presenting the header and
    // sections in order, without a copy; null when closed.
    virtual void CloseAndDetachStream(Ptr<DataStream>& out);
    // Slot 7: the name of the stream's address.
    virtual Symbol GetName();
    // Slots 8 and 9: the version record of a class in the innermost stream.
    virtual MetaVersionInfo* GetStreamVersion(MetaClassDescription* description);
    virtual MetaVersionInfo* GetStreamVersionBySymbol(uint64_t typeSymbol);

    // Slots 10 to 12: bytes of the current section at its position; the count
    // moved, fewer at the section's end (reads) or none in the other mode.
    virtual uint32_t ReadData(void* buffer, uint32_t count);
    virtual uint32_t WriteData(const void* buffer, uint32_t count);
    // The next `count` bytes (at most those left) as a view of the section's
    // stream, which the position passes over.
    virtual void ReadDataStream(Ptr<DataStream>& out, uint64_t count);

    // Slots 13 to 18. The async section is entered only from the default
    // section; the debug section from the default section or, counted, from
    // itself. False when the section cannot be entered (a reader never sees
    // the debug section of an outer stream).
    virtual bool BeginAsyncSection();
    virtual bool EndAsyncSection();
    // Specified with no engine user named.
    virtual bool HasAsyncSection();
    virtual bool BeginDebugSection();
    virtual bool EndDebugSection();
    // Specified with no engine user named.
    virtual bool HasDebugSection();

    // Slots 19 to 22, all on the current section. SetPos stays within the
    // section when reading and extends it when writing; it answers the new
    // position.
    virtual uint64_t GetSize();
    virtual uint64_t GetPos();
    virtual uint64_t SetPos(uint64_t pos);
    virtual void Advance(int32_t delta);

    // Slots 23 to 25. A reader that leaves a block early lands at its stored
    // end; a writer stores the length when the block ends.
    virtual void BeginBlock();
    virtual void EndBlock();
    virtual void SkipToEndOfCurrentBlock();

    // Slots 26 to 34. The member block is opened unless the member's type or
    // the member is flagged not blocked. The object calls mark structure for
    // the JSON stream and store nothing in the binary one.
    // Specified with no engine user named.
    virtual int32_t BeginMemberBlock(void* object, MetaClassDescription* type, MetaMemberDescription* member);
    virtual void BeginObject(const char* name, const void* tag);
    virtual void BeginObjectBySymbol(const Symbol& name, const void* tag);
    // Specified with no engine user named.
    virtual void EndMemberBlock(void* object, MetaClassDescription* type, MetaMemberDescription* member);
    virtual void EndObject(const char* name);
    virtual void EndObjectBySymbol(const Symbol& name);
    virtual uint32_t BeginAnonObject(const void* tag);
    virtual void EndAnonObject(uint32_t token);
    virtual void SetObjectAsArrayType();
    // Slot 35: records the class of the layout in the innermost stream's
    // version table; the first record of a class wins.
    virtual void AddVersion(const SerializedVersionInfo* layout);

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

    // A complete stream (header, version records, sections) inside the
    // current section; its version table is its own. False when a reader
    // finds no valid header there. Each Begin that succeeded takes one End,
    // which leaves the outer section just past the nested stream.
    bool BeginNestedStream();
    void EndNestedStream();

    void PushSerializeCallback(SerializeCallback callback, void* userData);
    void PopSerializeCallback();
    // Asks the last pushed callback (only that one); false when none is pushed.
    bool CallSerializeCallback(const SerializedVersionInfo::MemberDesc& member);

    // Messages collected while the stream is used (kind 0 is an error, others
    // warnings). ReportErrors logs and clears them; true when one was an error.
    void AddMessage(int32_t kind, const String& text);
    bool ReportErrors();

    // Passed with every read request to the attached stream.
    void SetReadParameters(int32_t priority, float deadline, uint64_t key);
    // The deadline of those requests, which objects that read later take for their own reads.
    float GetReadDeadline() const { return mReadDeadline; }
    // A reader on a worker: the worker its reads run from, and the load
    // ahead of need it reads for (what the object read needs is queued
    // ahead of that load).
    void SetAsyncLoad(JobWorker* worker, void* asyncLoadInfo) {
        mpReadWorker = worker;
        mpAsyncLoadInfo = asyncLoadInfo;
    }
    void* GetAsyncLoadInfo() const { return mpAsyncLoadInfo; }

    // Finishes a writer's outer stream (sections compressed where asked,
    // header written; the container writer may run chunk jobs from `worker`)
    // and returns the header and sections chained as one stream, leaving this
    // stream closed. Null when the stream is not writing. For the
    // close-and-copy job, which runs it on a worker.
    Ptr<DataStream> DetachFinishedStream(JobWorker* worker);
    // Hands a writer made with new to a job that finishes it on a worker,
    // copies its bytes into `destination` at `offset`, commits the
    // destination once every byte arrived and deletes the stream; the
    // handle's result is 0 when the bytes reached the destination. The
    // caller must not touch the stream afterwards (when no job can be made
    // the stream is dropped and the handle is empty). A stream not in use
    // gives the empty handle and stays as it was.
    JobHandleBase CloseAndDetachStreamAndCopyAsync(const Ptr<DataStream>& destination, uint64_t offset,
                                                   DataStreamPriority priority, float time);

    Mode GetMode() const { return mMode; }
    bool IsRead() const { return mMode == eMode_Read; }
    bool IsWrite() const { return mMode == eMode_Write; }
    int32_t GetVersion() const { return mStreamVersion; }
    uint32_t GetFlags() const { return mStreamFlags; }
    void SetFlags(uint32_t bits) { mStreamFlags |= bits; }
    // Test double's entry: the engine never calls this; tests clear stream flags through it.
    void ClearFlags(uint32_t bits) { mStreamFlags &= ~bits; }
    // Bytes left in the current section from the position.
    uint64_t GetRemaining();
    // Blocks open in the current section.
    int32_t GetBlockDepth() const;
    // The current section of the innermost stream.
    // Test double's entry: the engine never calls this; tests read the stream's sections through it.
    SectionType GetCurrentSection() const;
    // A view of a section's logical bytes in the innermost stream; null when
    // the section has none.
    // Test double's entry: the engine never calls this; tests read the stream's sections through it.
    Ptr<DataStream> GetSectionStream(SectionType section);
    // Nesting depth: 1 for an open stream, 0 when closed.
    int32_t GetStateCount() const { return mStateCount; }
    // The stream a reader was attached to (the whole file, header and every
    // section as stored); null for a writer, or when closed.
    Ptr<DataStream> GetAttachedStream() const;
    // True when this object's class keeps every encoding and object call of
    // the binary stream (the binary stream itself, or a subclass that says so
    // for its own class alone): arrays of plain values may then move as one
    // block of their bytes.
    bool HasBinaryEncodings() const { return typeid(*this) == *mpBinaryEncodingsClass; }

    static void SetStorageHooks(const MetaStreamStorageHooks& hooks);
    static MetaStreamStorageHooks GetStorageHooks();

protected:
    // For the constructor of a subclass that overrides none of the value,
    // data and object calls; its own subclasses do not inherit the claim.
    // Test double's entry: the engine never calls this; tests' own streams claim the binary encodings through it.
    void DeclareBinaryEncodings(const std::type_info& ownClass) { mpBinaryEncodingsClass = &ownClass; }

    int32_t mStreamVersion = 0;
    Mode mMode = eMode_Closed;
    uint32_t mStreamFlags = 0;

private:
    struct Section;
    struct StreamState;

    // The fixed-width transfer the numeric operations share, with the
    // buffer steps inlined.
    template <uint32_t kWidth>
    bool SerializeWidth(void* value);
    StreamState* Top() const { return mStateCount ? mppStates[mStateCount - 1] : nullptr; }
    Section* Current() const { return mpCurrent; }
    // Makes `section` the state's current one (and the stream's, when the
    // state is the innermost).
    void SetCurrent(StreamState* state, SectionType section);
    StreamState* PushState();
    void PopState();
    bool SwitchSection(StreamState* state, SectionType section);
    bool ReadHeader(StreamState* state, const Ptr<DataStream>& source, uint64_t* headerSize,
                    Ptr<DataStream>* sectionSource);
    bool MapSections(StreamState* state, const Ptr<DataStream>& source, uint64_t start);
    bool FinishState(StreamState* state, JobWorker* worker);
    bool WriteHeader(StreamState* state);
    Ptr<DataStream> ChainSections(StreamState* state);
    void Reset();
    void Fail(const char* what);

    // The attached stream; its address lives in the outer state, so a closed
    // stream has none.
    Ptr<DataStream> mpStream;
    Ptr<Blowfish> mpLegacyContext;
    Section* mpCurrent = nullptr;  // the current section of the innermost state
    StreamState** mppStates = nullptr;
    int32_t mStateCount = 0;
    int32_t mStateCapacity = 0;
    struct Callback {
        SerializeCallback mFunction;
        void* mpUserData;
    };
    std::vector<Callback> mCallbacks;
    struct Message {
        int32_t mKind;
        String mText;
    };
    std::vector<Message> mMessages;
    int32_t mReadPriority = 1;
    float mReadDeadline = 0.0f;
    uint64_t mReadKey = 0;
    JobWorker* mpReadWorker = nullptr;
    void* mpAsyncLoadInfo = nullptr;
    const std::type_info* mpBinaryEncodingsClass = &typeid(MetaStream);
};
