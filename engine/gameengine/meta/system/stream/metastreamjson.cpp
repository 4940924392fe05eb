// MetaStream_JSON: the stream operations that build and walk the document
// (metastreamjsondocument.h) and its reading and writing through data streams.
#include "gameengine/meta/system/stream/metastreamjson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <type_traits>

#include "gameengine/core/text/base64.h"
#include "gameengine/core/text/json.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/stream/metastreamjsondocument.h"
#include "gameengine/meta/system/stream/metastreamstate.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

using namespace MetaStreamJsonDetail;

namespace {

// Key of the version table. WriteVersionTable puts it first under the root, and Attach takes a
// document whose first child carries it as versioned.
constexpr char kVersionInfoName[] = "_metaVersionInfo";
constexpr char kMissingData[] = "stream data is missing. Assuming it is corrupt";

// NaN gives 0 and values out of range stop at the nearest limit, because a C++ cast from a double
// that does not fit is undefined. 3e9 gives 2147483647, -2.9 gives -2.
int32_t TruncateToInt32(double d) {
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return int32_t(d);
}

int64_t TruncateToInt64(double d) {
    if (!(d == d)) return 0;
    // As a double this literal is 2^63, one more than INT64_MAX. The comparison therefore has to
    // include equality: 2^63 itself would not survive the cast.
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return int64_t(d);
}

// Rounds to nearest as a conversion within range would: values up to half a
// unit beyond the largest float still round to it.
float NarrowToFloat(double d) {
    constexpr double kMax = double(std::numeric_limits<float>::max());
    // The midpoint between the largest float and the next step, 2^128. The midpoint itself goes to
    // infinity, as round-to-even does, while 3.40282355e38 lies above the largest float but below
    // the midpoint and becomes the largest float.
    constexpr double kOverflow = 3.4028235677973366e38;  // 2^128 - 2^103
    const double magnitude = std::fabs(d);
    if (magnitude >= kOverflow)
        return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    if (magnitude > kMax) return d > 0 ? float(kMax) : -float(kMax);
    // NaN fails both comparisons above and arrives here, where the cast keeps it NaN.
    return float(d);
}

// The first item, taken off the list; null when the list is empty.
template <class T>
T* PopFront(LinkedList<T>& list) {
    // The item is unlinked but not deleted; TakeValue's callers go on reading the value they get
    // this way.
    T* item = list.GetHead();
    if (item) list.Remove(item);
    return item;
}

// The bytes of a Base64 text value; null (with `length` 0) for any other
// value or a text that is not Base64. delete[] the result.
uint8_t* DecodeValue(const Value& v, size_t& length) {
    length = 0;
    // Raw bytes and 64-bit values have no kind of their own once parsed: they come back as text,
    // so any other kind cannot hold them.
    if (v.mKind != Kind::Text) return nullptr;
    uint8_t* bytes = Base64::Decode(v.mpBytes, v.mLength, length);
    if (!bytes) {
        MetaLog("MetaStream_JSON: a value of %u characters is not Base64 text", v.mLength);
        length = 0;
    }
    return bytes;
}

// Converts by the kind found in the text, not the kind that was written, so a field whose type has
// changed still reads. When it returns false, `out` is untouched and the caller keeps its old
// value.
template <class T>
bool ConvertValue(const Value& v, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        switch (v.mKind) {
            case Kind::Bool:
                out = v.mBool;
                return true;
            case Kind::Int:
                out = v.mInt != 0;
                return true;
            case Kind::Double:
                out = v.mDouble != 0;
                return true;
            default:
                return false;
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        switch (v.mKind) {
            case Kind::Bool:
                out = v.mBool ? T(1) : T(0);
                return true;
            case Kind::Int:
                out = T(v.mInt);
                return true;
            case Kind::Double:
                if constexpr (std::is_same_v<T, float>)
                    out = NarrowToFloat(v.mDouble);
                else
                    out = v.mDouble;
                return true;
            // JSON numbers cannot express NaN or the infinities, so these three words stand for
            // them. Other text is no number and fails. The integer and bool branches accept no
            // text at all.
            case Kind::Text: {
                const std::string_view text(v.mpBytes, v.mLength);
                if (text == kNaN)
                    out = std::numeric_limits<T>::quiet_NaN();
                else if (text == kInfinity)
                    out = std::numeric_limits<T>::infinity();
                else if (text == kNegativeInfinity)
                    out = -std::numeric_limits<T>::infinity();
                else
                    return false;
                return true;
            }
            default:
                return false;
        }
    } else {
        // uint32 keeps the low bits of a 64-bit truncation; the narrower
        // integers those of a 32-bit one.
        constexpr bool kWide = std::is_same_v<T, uint32_t> || std::is_same_v<T, unsigned int>;
        switch (v.mKind) {
            case Kind::Bool:
                out = v.mBool ? T(1) : T(0);
                return true;
            // Integers that do not fit are not clamped but lose their high bits: 300 read into a
            // uint8_t gives 44.
            case Kind::Int:
                out = T(v.mInt);
                return true;
            case Kind::Double:
                // The 64-bit route keeps the upper half of the uint32 range: 4294967295.0 comes
                // back whole, where a 32-bit truncation would stop it at 2147483647. -1.0 wraps to
                // 4294967295.
                if constexpr (kWide)
                    out = T(uint64_t(TruncateToInt64(v.mDouble)));
                else
                    out = T(TruncateToInt32(v.mDouble));
                return true;
            default:
                return false;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction, attaching, closing

MetaStream_JSON::MetaStream_JSON(DocumentMode mode) : mInitialMode(mode) {
    SetFlags(eFlag_VersionsMatch);
    // A document exists from here on unless memory ran out. ResetDocument deletes the previous
    // one, so mpDocument has to be null before this first call.
    ResetDocument();
}

MetaStream_JSON::~MetaStream_JSON() {
    // Text is produced only on closing, so a writer destroyed while open still renders and writes
    // here. This must come before the document is deleted.
    if (mMode == eMode_Write) Close();
    mMode = eMode_Closed;
    delete mpDocument;
    // The raw-data buffers go with the object data (ObjOwner).
}

// Starts over with an empty document. On failure mpDocument is left null, which is why the other
// methods test it before use. The mode goes back to the one given at construction, so a version
// table found by an earlier Attach has no effect on the next document.
void MetaStream_JSON::ResetDocument() {
    delete mpDocument;
    mpDocument = new (std::nothrow) Document;
    if (!mpDocument) {
        MetaLog("MetaStream_JSON: no memory for a document");
        return;
    }
    mpDocument->mMode = mInitialMode;
}

int32_t MetaStream_JSON::GetStreamType() { return 1; }

MetaStream_JSON::DocumentMode MetaStream_JSON::GetDocumentMode() const {
    return mpDocument ? DocumentMode(mpDocument->mMode) : mInitialMode;
}

// Counts values, not bytes. TakeValue lowers it with each value it hands out.
uint64_t MetaStream_JSON::GetStoredItemsLeft() const { return mpDocument ? mpDocument->mItemsLeft : 0; }

// Opens for writing with no stream behind it. The result is fetched with CloseAndDetachStream; a
// plain Close would have nowhere to put the text and returns 0.
bool MetaStream_JSON::BeginWrite(const ResourceAddress* address, bool*) {
    if (mMode != eMode_Closed) {
        MetaLog("MetaStream_JSON: BeginWrite on a stream already in use");
        return false;
    }
    ResetDocument();
    if (!mpDocument) return false;
    if (address) mpDocument->mName = address->GetName();
    mMode = eMode_Write;
    return true;
}

// For writing, this only remembers the stream, and nothing reaches it before Close. For reading,
// the whole text is loaded and parsed here, and later reads work on the document alone. Any
// failure leaves the stream closed, so Attach can be tried again.
bool MetaStream_JSON::Attach(const Ptr<DataStream>& stream, Mode mode, bool*) {
    if (!stream || (mode != eMode_Read && mode != eMode_Write)) return false;
    if (mMode != eMode_Closed) {
        MetaLog("MetaStream_JSON: Attach on a stream already in use");
        return false;
    }
    ResetDocument();
    if (!mpDocument) return false;
    mpDocument->mName = stream->GetResourceAddress().GetName();
    if (mode == eMode_Write) {
        mpJsonStream = stream;
        mMode = eMode_Write;
        return true;
    }

    const uint64_t size = stream->GetSize();
    const String where = stream->GetResourceAddress().ToString();
    if (size == 0) {
        MetaLog("MetaStream_JSON %s: the stream is empty", where.c_str());
        return false;
    }
    // The limit also keeps the size within the 32-bit mSize of the read operation below.
    if (size > uint64_t(INT32_MAX)) {
        MetaLog("MetaStream_JSON %s: a text of %llu bytes is too long to read", where.c_str(),
                static_cast<unsigned long long>(size));
        return false;
    }
    auto* text = static_cast<char*>(Memory::Alloc(size_t(size), 16));
    if (!text) {
        MetaLog("MetaStream_JSON %s: no memory for a text of %llu bytes", where.c_str(),
                static_cast<unsigned long long>(size));
        return false;
    }
    DataStreamOp op;
    op.mpBuffer = reinterpret_cast<uint8_t*>(text);
    op.mSize = uint32_t(size);
    op.mOffset = 0;
    // A short read counts as a failure, since a cut-off text must not reach the parser.
    const bool read = stream->Read(op) && op.mDone == size;
    const bool parsed = read && ParseText(text, size_t(size), where);
    // The text is released right after parsing, so no node or value may keep a pointer into it.
    Memory::Free(text);
    if (!read) MetaLog("MetaStream_JSON %s: the text could not be read", where.c_str());
    if (!parsed) {
        // Throws away whatever a failed parse had already built.
        ResetDocument();
        return false;
    }
    mpJsonStream = stream;
    // The mode must be set before ReadVersionTable, whose Begin and serialize calls do nothing on
    // a closed stream.
    mMode = eMode_Read;

    Node* first = mpDocument->mRoot.mChildren.mpHead;
    const uint64_t versionKey = Symbol(kVersionInfoName).GetCRC();
    // The key may have been parsed as plain text, while BeginObject looks objects up by symbol.
    // The node is changed to the symbol form so that ReadVersionTable finds it. Comparing lengths
    // first keeps memcmp within the key and rules out longer names that start the same way.
    if (first && first->mbTextKey && first->mKeyLength == sizeof(kVersionInfoName) - 1 &&
        std::memcmp(first->mpKeyText, kVersionInfoName, first->mKeyLength) == 0) {
        first->mbTextKey = false;
        first->mKey = versionKey;
    }
    if (first && first->HasKey(versionKey)) {
        // From here on, version queries are answered from the table instead of the running
        // classes. Reading the table also removes it from the root, so the caller's first read
        // meets the data itself.
        mpDocument->mMode = eDocument_Versioned;
        ReadVersionTable();
    }
    mpDocument->mpCurrent = &mpDocument->mRoot;
    return true;
}

// Reads with the same calls as any client and in the order WriteVersionTable uses: the count, then
// the array, with a type symbol and a version in each element. A change to one method needs the
// same change in the other.
void MetaStream_JSON::ReadVersionTable() {
    BeginObject(kVersionInfoName, nullptr);
    int count = 0;
    serialize_int(count);
    BeginObject("DCArray", nullptr);
    SetObjectAsArrayType();
    // The table can hold no more entries than its array has elements.
    const int32_t stored = Here()->mChildren.mCount;
    // With a count of 5 and three elements present, three are read. A negative count skips the
    // loop.
    if (count > stored) count = stored;
    for (int i = 0; i < count; ++i) {
        const uint32_t token = BeginAnonObject(nullptr);
        MetaVersionInfo entry;
        const bool read = serialize_uint64(entry.mTypeSymbolCrc) && serialize_uint(entry.mVersionCrc);
        EndAnonObject(token);
        // An entry missing either half is left out, but its element has been ended all the same,
        // so the next pass starts on the following one.
        if (read) mpDocument->mVersions.push_back(entry);
    }
    EndObject("DCArray");
    EndObject(kVersionInfoName);
}

// Called while rendering, when the caller may have left objects open or rewound the position. Both
// are therefore set afresh before anything is written.
void MetaStream_JSON::WriteVersionTable() {
    Node& root = mpDocument->mRoot;
    mpDocument->mpCurrent = &root;
    // The table's values are new ones, wherever a rewind left the position.
    mpDocument->mPosition = mpDocument->mLastValueIndex + 1;
    // Makes the table the first child of the root, the only place Attach looks for it. The flag is
    // restored at the end so that later objects are appended again.
    root.mbInsertAtEnd = false;
    BeginObject(kVersionInfoName, nullptr);
    int count = int(mpDocument->mVersions.size());
    serialize_int(count);
    BeginObject("DCArray", nullptr);
    // Needed before the first element: BeginAnonObject returns 0 for an object that is empty and
    // not marked as an array.
    SetObjectAsArrayType();
    // Entries are read by index: the table may not move while it is written.
    for (size_t i = 0; i < mpDocument->mVersions.size(); ++i) {
        const uint32_t token = BeginAnonObject(nullptr);
        // Works on a copy because the serialize calls take their argument by non-const reference.
        MetaVersionInfo entry = mpDocument->mVersions[i];
        serialize_uint64(entry.mTypeSymbolCrc);
        serialize_uint(entry.mVersionCrc);
        EndAnonObject(token);
    }
    EndObject("DCArray");
    EndObject(kVersionInfoName);
    root.mbInsertAtEnd = true;
}

// On true the caller owns the generator and must free it with GenFree; on false `out` is null and
// the generator is already gone. The text belongs to the generator, so it has to be used before
// that call.
bool MetaStream_JSON::RenderText(Json::Generator** out) {
    *out = nullptr;
    // The table has to join the tree before RenderDocument walks it.
    if (mpDocument->mMode == eDocument_Versioned) WriteVersionTable();
    Json::Generator* gen = Json::GenAlloc(nullptr);
    if (!gen) {
        MetaLog("MetaStream_JSON: no memory for a generator");
        return false;
    }
    const char* failure = nullptr;
    const bool rendered = RenderDocument(gen, mpDocument->mRoot, mpDocument->mMode, &failure);
    const unsigned char* text = nullptr;
    size_t length = 0;
    Json::GenGetBuf(gen, &text, &length);
    // The length is known only after rendering, so a text that is too long is generated in full
    // and then refused. Nothing is cut short: the stream gets the complete text or none.
    if (rendered && length > kMaxTextBytes)
        failure = "the text is longer than the 262144 bytes a JSON stream writes";
    if (!rendered || failure) {
        MetaLog("MetaStream_JSON %s: nothing is written: %s", mpDocument->mName.AsDebugString(),
                failure ? failure : "the text could not be generated");
        Json::GenFree(gen);
        return false;
    }
    *out = gen;
    return true;
}

// Returns the number of bytes written, or 0 for a reader, a failed rendering, a failed write or no
// stream. The document is kept, so the name and versions can still be asked for until the next
// BeginWrite or Attach.
uint64_t MetaStream_JSON::Close() {
    if (mMode != eMode_Write) {
        mMode = eMode_Closed;
        mpJsonStream.Clear();
        return 0;
    }
    Json::Generator* gen = nullptr;
    const bool rendered = mpDocument && RenderText(&gen);
    mMode = eMode_Closed;
    // The local reference keeps the stream alive for the write after the member has let go of it.
    Ptr<DataStream> stream = mpJsonStream;
    mpJsonStream.Clear();
    if (!rendered) return 0;
    const unsigned char* text = nullptr;
    size_t length = 0;
    Json::GenGetBuf(gen, &text, &length);
    uint64_t result = 0;
    if (!stream) {
        MetaLog("MetaStream_JSON: closed without a stream to write to");
    } else {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(text);
        op.mSize = uint32_t(length);
        op.mOffset = 0;
        op.mPriority = eDataStreamPriority_High;
        // The write must be accepted, cover the full length and be committed; otherwise the result
        // stays 0.
        if (stream->Write(op) && op.mDone == length && stream->Commit())
            result = length;
        else
            MetaLog("MetaStream_JSON %s: the text of %zu bytes could not be written",
                    stream->GetResourceAddress().ToString().c_str(), length);
    }
    Json::GenFree(gen);
    return result;
}

// Delivers the text in a new memory stream instead of the attached one, which is released without
// being written to. `out` stays empty for a reader and after any failure.
void MetaStream_JSON::CloseAndDetachStream(Ptr<DataStream>& out) {
    out.Clear();
    if (mMode != eMode_Write) {
        Close();
        return;
    }
    Json::Generator* gen = nullptr;
    const bool rendered = mpDocument && RenderText(&gen);
    mMode = eMode_Closed;
    mpJsonStream.Clear();
    if (!rendered) return;
    const unsigned char* text = nullptr;
    size_t length = 0;
    Json::GenGetBuf(gen, &text, &length);
    Ptr<DataStream> memory =
        DataStreamFactory::CreateMemoryStream(mpDocument->mName, MetaStreamSectionAllocator());
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(text);
    op.mSize = uint32_t(length);
    op.mPriority = eDataStreamPriority_High;
    if (memory && memory->Write(op) && op.mDone == length)
        out = memory;
    else
        MetaLog("MetaStream_JSON: no memory stream for a text of %zu bytes", length);
    // Freed only after the write, because `text` points into the generator's buffer.
    Json::GenFree(gen);
}

Symbol MetaStream_JSON::GetName() { return mpDocument ? mpDocument->mName : Symbol(); }

// A versioned document answers with what its table recorded, and null for a type it does not list.
// Otherwise the running class's version is returned. Use the result at once: the next call
// overwrites mRunningVersion, and AddVersion can move the table's entries.
MetaVersionInfo* MetaStream_JSON::GetStreamVersion(MetaClassDescription* description) {
    if (!description) return nullptr;
    if (GetDocumentMode() == eDocument_Versioned)
        return GetStreamVersionBySymbol(description->mTypeSymbol.GetCRC());
    const SerializedVersionInfo* running = description->GetVersionInfo();
    if (!running) return nullptr;
    mRunningVersion = {running->mTypeSymbolCrc, running->mVersionCrc};
    return &mRunningVersion;
}

MetaVersionInfo* MetaStream_JSON::GetStreamVersionBySymbol(uint64_t typeSymbol) {
    if (!mpDocument) return nullptr;
    if (mpDocument->mMode == eDocument_Versioned) {
        for (MetaVersionInfo& v : mpDocument->mVersions)
            if (v.mTypeSymbolCrc == typeSymbol) return &v;
        return nullptr;
    }
    MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(typeSymbol);
    // The two lookups call each other but cannot loop: this line is reached only for a document
    // that is not versioned, and GetStreamVersion comes back here only for one that is.
    return description ? GetStreamVersion(description) : nullptr;
}

// Lists each type once, and the first version added stays. Calling it again for the same type is
// harmless.
void MetaStream_JSON::AddVersion(const SerializedVersionInfo* layout) {
    if (!mpDocument || !layout) return;
    for (const MetaVersionInfo& v : mpDocument->mVersions)
        if (v.mTypeSymbolCrc == layout->mTypeSymbolCrc) return;
    mpDocument->mVersions.push_back({layout->mTypeSymbolCrc, layout->mVersionCrc});
}

// ---------------------------------------------------------------------------
// Objects

// A reader that stands on an object it has not entered stands, for every
// call but the Begin of that very object, in the object's parent.
MetaStream_JSON::Node* MetaStream_JSON::Here() {
    Node* current = mpDocument->mpCurrent;
    // Depth 0 below the root is the state BeginAnonObject leaves when the first child is not the
    // element asked for. One step up is enough, as the parent is an object already entered.
    if (current->mDepth == 0 && current->mpParent) {
        current = current->mpParent;
        mpDocument->mpCurrent = current;
    }
    return current;
}

void MetaStream_JSON::BeginObject(const char* name, const void* tag) {
    BeginObjectBySymbol(name ? Symbol(name) : Symbol(), tag);
}

void MetaStream_JSON::BeginObjectBySymbol(const Symbol& name, const void* tag) {
    BeginNamedObject(name.GetCRC(), 0, tag);
}

// The object keyed `key`, or anonymous element `element` when that is not 0.
void MetaStream_JSON::BeginNamedObject(uint64_t key, int32_t element, const void* tag) {
    if (mMode == eMode_Closed || !mpDocument) return;
    Node* current = mpDocument->mpCurrent;
    // Beginning the object one already stands on, with the same tag and key, only deepens it: two
    // Begins then need two Ends. This is also how an object that was reached but not entered is
    // finally entered, so the test has to run before Here() steps away from it.
    if (current->mpTag == tag && (element ? current->IsElement(element) : current->HasKey(key))) {
        ++current->mDepth;
        return;
    }
    current = Here();
    Node* child = nullptr;
    // Only a reader searches, and it takes the first match. A writer makes a new child for each
    // Begin, so writing the same name twice stores two objects, which are read back in order.
    if (mMode == eMode_Read) {
        for (child = current->mChildren.mpHead; child; child = child->mpNext)
            if (element ? child->IsElement(element) : child->HasKey(key)) break;
    }
    if (!child) {
        child = mpDocument->NewNode();
        if (!child) {
            MetaLog("MetaStream_JSON: no memory for an object");
            return;
        }
        child->mbNamed = true;
        child->mKey = key;
        child->mElement = element;
        child->mpTag = tag;
        // A reader inserts the object it lacks first, where the object just
        // read is taken from.
        if (mMode == eMode_Read) {
            // Reads inside a missing object succeed without changing the caller's variables, so
            // fields absent from an older text keep their defaults.
            child->mbMissing = true;
            current->mbInsertAtEnd = false;
        }
        child->mpParent = current;
        if (current->mbInsertAtEnd)
            current->mChildren.AddTail(child);
        else
            current->mChildren.AddHead(child);
    }
    mpDocument->mpCurrent = child;
    ++child->mDepth;
}

// The name is not checked. End closes whichever object is current, so Begin and End calls must
// nest properly.
void MetaStream_JSON::EndObject(const char*) { EndObjectBySymbol(Symbol()); }

void MetaStream_JSON::EndObjectBySymbol(const Symbol&) {
    if (mMode == eMode_Closed || !mpDocument) return;
    Node* current = Here();
    // An End too many is ignored, an inner End only lowers the depth, and the root has no parent
    // to go back to.
    if (current->mDepth <= 0 || --current->mDepth > 0 || !current->mpParent) return;
    mpDocument->mpCurrent = current->mpParent;
    // The object just read is dropped: later reads of the same name find the
    // next one, and what it held no longer counts as stored. What the read
    // left in it is noted first.
    if (mMode == eMode_Read) {
        if (!current->mbMissing) mpDocument->NoteUnread(*current);
        // Must come after mpCurrent has moved to the parent, or the position would be left on a
        // removed node.
        mpDocument->Remove(current);
    }
}

// Returns the element's number as a token for EndAnonObject, or 0 when nothing was entered. While
// writing, an object that is still empty must first be marked with SetObjectAsArrayType.
uint32_t MetaStream_JSON::BeginAnonObject(const void* tag) {
    if (mMode == eMode_Closed || !mpDocument) return 0;
    Node* current = Here();
    if (!current->mbArray && !current->mChildren.mpHead && !current->mValues.mpHead) return 0;
    // Numbers start at 1, which leaves 0 free to mean "no element".
    const int32_t n = ++current->mElementCounter;
    if (mMode == eMode_Write) {
        BeginNamedObject(0, n, tag);
        return uint32_t(n);
    }
    // Looking at the first child is enough, because ended elements are removed: once element 1 has
    // been read, element 2 is at the head and the counter asks for 2.
    Node* first = current->mChildren.mpHead;
    if (!first) return 0;
    mpDocument->mpCurrent = first;
    if (first->IsElement(n)) {
        ++first->mDepth;
        return uint32_t(n);
    }
    // Not element n: the reader stands on it without entering it, and there
    // is nothing to end.
    --current->mElementCounter;
    return 0;
}

void MetaStream_JSON::EndAnonObject(uint32_t token) {
    // A token of 0 must not reach EndObjectBySymbol, which would close the enclosing object
    // instead.
    if (token) EndObjectBySymbol(Symbol());
}

void MetaStream_JSON::SetObjectAsArrayType() {
    if (mMode != eMode_Closed && mpDocument) Here()->mbArray = true;
}

// ---------------------------------------------------------------------------
// Sections, positions and blocks

bool MetaStream_JSON::BeginAsyncSection() { return false; }
// There are no sections here: values written between such calls go into the one document.
bool MetaStream_JSON::EndAsyncSection() { return false; }
bool MetaStream_JSON::HasAsyncSection() { return false; }
bool MetaStream_JSON::BeginDebugSection() { return false; }
bool MetaStream_JSON::EndDebugSection() { return false; }
bool MetaStream_JSON::HasDebugSection() { return false; }

uint64_t MetaStream_JSON::GetSize() { return 0; }

// Positions count values, not bytes: after three values have been written the position is 3.
uint64_t MetaStream_JSON::GetPos() { return mpDocument ? uint64_t(mpDocument->mPosition) : 0; }

// A writer may go back to replace a value, but no further forward than the next new one: with
// three values written, SetPos(10) gives 3. For a reader only the number changes, as TakeValue
// still takes the next value of the current object.
uint64_t MetaStream_JSON::SetPos(uint64_t pos) {
    if (!mpDocument) return 0;
    const uint64_t limit =
        mMode == eMode_Write ? uint64_t(int64_t(mpDocument->mLastValueIndex) + 1) : uint64_t(INT32_MAX);
    mpDocument->mPosition = int32_t(pos < limit ? pos : limit);
    return uint64_t(mpDocument->mPosition);
}

// Objects mark their own extent in the tree, so blocks leave no trace in the document and skipping
// moves nothing.
void MetaStream_JSON::Advance(int32_t) {}
void MetaStream_JSON::BeginBlock() {}
void MetaStream_JSON::EndBlock() {}
void MetaStream_JSON::SkipToEndOfCurrentBlock() {}
int32_t MetaStream_JSON::BeginMemberBlock(void*, MetaClassDescription*, MetaMemberDescription*) { return 0; }
void MetaStream_JSON::EndMemberBlock(void*, MetaClassDescription*, MetaMemberDescription*) {}

// ---------------------------------------------------------------------------
// Values

MetaStream_JSON::Value* MetaStream_JSON::NextWriteValue() {
    if (mMode != eMode_Write || !mpDocument) return nullptr;
    Document& d = *mpDocument;
    // After a rewind, the existing value is handed out to be overwritten and stays in the object
    // it was first written to, whichever object is open now. A count can thus be written as 0, the
    // items after it, and the count filled in by returning to its position.
    if (d.mPosition <= d.mLastValueIndex) return d.mWritten[size_t(d.mPosition++)];
    // Stops before the increment below would overflow.
    if (d.mPosition == INT32_MAX) {
        MetaLog("MetaStream_JSON: too many values for one document");
        return nullptr;
    }
    Value* value = d.NewValue();
    if (!value) {
        MetaLog("MetaStream_JSON: no memory for a value");
        return nullptr;
    }
    // A value's index in mWritten is its position, which the rewind above relies on. The push and
    // both counters must therefore change together.
    d.mWritten.push_back(value);
    d.mLastValueIndex = d.mPosition++;
    Here()->mValues.AddTail(value);
    return value;
}

// The next value of the object read, removed from it; null when there is
// none, with `answer` what the read answers: true in a missing object.
MetaStream_JSON::Value* MetaStream_JSON::TakeValue(bool* answer) {
    *answer = false;
    if (mMode != eMode_Read || !mpDocument) return nullptr;
    Node* here = Here();
    // With a true answer the caller returns success and leaves its variable alone.
    if (here->mbMissing) {
        *answer = true;
        return nullptr;
    }
    Value* value = PopFront(here->mValues);
    if (!value) {
        AddMessage(0, kMissingData);
        return nullptr;
    }
    if (mpDocument->mItemsLeft) --mpDocument->mItemsLeft;
    // Stops at the largest position instead of overflowing.
    if (mpDocument->mPosition < INT32_MAX) ++mpDocument->mPosition;
    return value;
}

template <class T>
bool MetaStream_JSON::SerializeNumber(T& value) {
    // When reading, the value is used up even if it cannot be converted: the call returns false
    // and the next read gets the following value.
    if (mMode == eMode_Write) {
        Value* v = NextWriteValue();
        if (v) StoreValue(v, value);
        return v != nullptr;
    }
    bool answer = false;
    Value* v = TakeValue(&answer);
    if (!v) return answer;
    return ConvertValue(*v, value);
}

bool MetaStream_JSON::serialize_float(float& value) { return SerializeNumber(value); }
bool MetaStream_JSON::serialize_double(double& value) { return SerializeNumber(value); }
bool MetaStream_JSON::serialize_int(int& value) { return SerializeNumber(value); }
bool MetaStream_JSON::serialize_uint(unsigned int& value) { return SerializeNumber(value); }
bool MetaStream_JSON::serialize_int8(int8_t& value) { return SerializeNumber(value); }
bool MetaStream_JSON::serialize_uint8(uint8_t& value) { return SerializeNumber(value); }
bool MetaStream_JSON::serialize_int16(int16_t& value) { return SerializeNumber(value); }
bool MetaStream_JSON::serialize_uint16(uint16_t& value) { return SerializeNumber(value); }
bool MetaStream_JSON::serialize_int32(int32_t& value) { return SerializeNumber(value); }
bool MetaStream_JSON::serialize_uint32(uint32_t& value) { return SerializeNumber(value); }
bool MetaStream_JSON::serialize_bool(bool& value) { return SerializeNumber(value); }

// Carries 64-bit values as bytes rather than as a JSON number, since a double holds whole numbers
// exactly only up to 2^53. Reading expects Base64 text of exactly eight bytes; for any other
// length `value` is unchanged.
bool MetaStream_JSON::SerializeWide(uint64_t& value) {
    if (mMode == eMode_Write) {
        Value* v = NextWriteValue();
        if (!v) return false;
        v->mKind = Kind::Wide;
        v->mWide = value;
        return true;
    }
    bool answer = false;
    Value* v = TakeValue(&answer);
    if (!v) return answer;
    size_t length = 0;
    uint8_t* bytes = DecodeValue(*v, length);
    const bool whole = bytes && length == 8;
    if (whole) {
        // The most significant byte comes first: six zero bytes followed by 01 02 give 258.
        uint64_t wide = 0;
        for (int i = 0; i < 8; ++i)
            wide = wide << 8 | bytes[i];
        value = wide;
    } else if (bytes) {
        MetaLog("MetaStream_JSON: a 64-bit value holds %zu bytes", length);
    }
    delete[] bytes;
    return whole;
}

bool MetaStream_JSON::serialize_int64(int64_t& value) {
    uint64_t wide = uint64_t(value);
    const bool ok = SerializeWide(wide);
    // After a failed read `wide` still holds the bits it was given, so this puts the old value
    // back. serialize_Symbol relies on the same.
    value = int64_t(wide);
    return ok;
}

bool MetaStream_JSON::serialize_uint64(uint64_t& value) { return SerializeWide(value); }

bool MetaStream_JSON::serialize_Symbol(Symbol& value) {
    uint64_t crc = value.GetCRC();
    const bool ok = SerializeWide(crc);
    value.SetCRC(crc);
    return ok;
}

bool MetaStream_JSON::serialize_String(String& value) {
    if (mMode == eMode_Write) {
        // A value stores its length in 32 bits, and WriteBytes would cut a longer one down without
        // notice.
        if (value.size() > UINT32_MAX) {
            MetaLog("MetaStream_JSON: a text of %zu bytes is too long to store", value.size());
            return false;
        }
        return WriteBytes(uint8_t(Kind::Text), value.data(), value.size());
    }
    bool answer = false;
    Value* v = TakeValue(&answer);
    if (!v) return answer;
    if (v->mKind != Kind::Text) return false;
    // Assigned by length, so a text may contain zero characters.
    value.assign(v->mpBytes, v->mLength);
    return true;
}

bool MetaStream_JSON::WriteBytes(uint8_t kind, const void* bytes, size_t length) {
    Value* v = NextWriteValue();
    if (!v) return false;
    v->mKind = Kind(kind);
    // The bytes are copied into the document's arena, so the caller may change or free its buffer
    // before the text is rendered.
    v->mpBytes = mpDocument->mArena.Copy(bytes, length);
    v->mLength = uint32_t(length);
    if (v->mpBytes) return true;
    // The value already sits in its object and will be rendered, so it needs a valid pointer and a
    // matching length even after the failure.
    v->mpBytes = "";
    v->mLength = 0;
    MetaLog("MetaStream_JSON: no memory for %zu bytes", length);
    return false;
}

uint32_t MetaStream_JSON::WriteData(const void* buffer, uint32_t count) {
    return WriteBytes(uint8_t(Kind::Raw), buffer, count) ? count : 0;
}

// One call uses up one whole value, whatever `count` is. Asking for 4 bytes of a 10-byte value
// returns 4 and the other 6 are lost; asking for 8 of a 3-byte value returns 3, which
// serialize_bytes reports as a failure.
uint32_t MetaStream_JSON::ReadData(void* buffer, uint32_t count) {
    bool answer = false;
    Value* v = TakeValue(&answer);
    if (!v) return 0;
    size_t length = 0;
    uint8_t* bytes = DecodeValue(*v, length);
    const uint32_t copied = length < count ? uint32_t(length) : count;
    if (copied) std::memcpy(buffer, bytes, copied);
    delete[] bytes;
    return copied;
}

bool MetaStream_JSON::serialize_bytes(void* buffer, uint32_t count) {
    if (mMode == eMode_Write) return WriteData(buffer, count) == count;
    if (mMode != eMode_Read) return false;
    // Nothing is read from an object the document lacks.
    if (Here()->mbMissing) return true;
    return ReadData(buffer, count) == count;
}

// Joins as many values as it takes to reach `count`. If they run out early, the stream holds what
// was found; if there was nothing, `out` stays empty.
void MetaStream_JSON::ReadDataStream(Ptr<DataStream>& out, uint64_t count) {
    out.Clear();
    if (mMode != eMode_Read || !mpDocument || count == 0 || Here()->mbMissing) return;
    std::vector<uint8_t> filled;
    bool answer = false;
    Value* v = nullptr;
    while (filled.size() < count && (v = TakeValue(&answer))) {
        size_t length = 0;
        uint8_t* bytes = DecodeValue(*v, length);
        // Never goes past `count`: for 10 bytes out of values of 6 and 8, it takes 6 and then 4. A
        // value that is not Base64 has length 0 and adds nothing.
        const size_t take = std::min<uint64_t>(length, count - filled.size());
        filled.insert(filled.end(), bytes, bytes + take);
        delete[] bytes;
    }
    if (filled.empty()) return;
    MetaClassDescription* type = GetMetaClassDescription<JSONBuffer>();
    // `filled` is gone when this method returns, so the bytes move into a JSONBuffer. It is
    // created through its class description and handed to the object data, which releases it
    // later.
    auto* buffer = static_cast<JSONBuffer*>(type->New());
    if (buffer) buffer->mpData = static_cast<uint8_t*>(Memory::Alloc(filled.size(), 16));
    if (!buffer || !buffer->mpData || !AddObjData(buffer, Symbol())) {
        MetaLog("MetaStream_JSON: no memory for %zu bytes of data", filled.size());
        // The object data did not take the buffer, so it has to be deleted here.
        type->Delete(buffer);
        return;
    }
    buffer->mSize = filled.size();
    std::memcpy(buffer->mpData, filled.data(), filled.size());
    out = DataStreamFactory::CreateMemoryBufferStream(mpDocument->mName, buffer->mpData, filled.size());
}

// mpData comes from Memory::Alloc, so it must go back through Memory::Free and not delete[].
JSONBuffer::~JSONBuffer() { Memory::Free(mpData); }

void MetaType<JSONBuffer>::RegisterMetaClass(MetaClassDescription* d) {
    // The destructor frees mpData, so a member-by-member copy would have two objects freeing the
    // same memory.
    d->mTypeFunctions = &MetaUncopiedTypeFunctions<JSONBuffer>::kTable;
}
