// MetaStream's file layer: opening and attaching, the header and its tags,
// mapping and finishing sections, closing and detaching, nested streams.
#include <algorithm>
#include <cstdio>

#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/stream/metastreamstate.h"
#include "gameengine/stream/blowfish.h"
#include "gameengine/stream/datastreamfactory.h"
#include "gameengine/stream/resourcestreams.h"

namespace {

// Header tags as the u32 read from the file's first four bytes.
enum : uint32_t {
    kTagMSV5 = 0x4D535635,
    kTagMSV4 = 0x4D535634,
    kTagMCOM = 0x4D434F4D,
    kTagMTRE = 0x4D545245,
    kTagMBIN = 0x4D42494E,
    kTagMBES = 0x4D424553,
    kTagLegacy2a = 0xFB4A1764,
    kTagLegacy2b = 0xEB794091,
    kTagLegacy2c = 0x64AFDEFB,
    kTagLegacy3 = 0x64AFDEAA,
    kTagLegacy3Extra = 0x64AFDEBB,
};

// Set in a stored section size when the section is a compressed container; the low 31 bits are the
// stored byte count. 0x80001000 means a container of 0x1000 bytes.
constexpr uint32_t kCompressedBit = 0x80000000u;

// What a tag says about the header that follows it.
struct TagForm {
    int32_t mVersion = 0;
    int32_t mSizeCount = 0;  // stored section sizes: 3 (default, debug, async), 2 (debug, async) or 0
    // A u32 stands between the tag and the rest of the header; ReadHeader reads it only to step
    // over it.
    bool mbExtraWord = false;
    bool mbEnciphered = false;
};

// Several tags share a version and differ in the extra word or in being enciphered. An unknown tag
// answers false and leaves *form as it was.
bool FormOfTag(uint32_t tag, TagForm* form) {
    switch (tag) {
        case MetaStream::kTagMSV6:
            *form = {6, 3, false, false};
            return true;
        case kTagMSV5:
            *form = {5, 3, false, false};
            return true;
        case kTagMSV4:
            *form = {4, 2, false, false};
            return true;
        case kTagMCOM:
            *form = {3, 0, true, false};
            return true;
        case kTagMTRE:
            *form = {3, 0, false, false};
            return true;
        case kTagMBIN:
            *form = {1, 0, false, false};
            return true;
        case kTagMBES:
            *form = {1, 0, false, true};
            return true;
        case kTagLegacy2a:
        case kTagLegacy2b:
        case kTagLegacy2c:
            *form = {2, 0, false, true};
            return true;
        case kTagLegacy3:
            *form = {3, 0, false, true};
            return true;
        case kTagLegacy3Extra:
            *form = {3, 0, true, true};
            return true;
        default:
            return false;
    }
}

// A type name of an old version record: its Symbol, that of its clean form,
// that of the upgraded clean form, whichever a class has first; else the last.
uint64_t ResolveRecordName(const String& name) {
    Symbol symbol(name);
    if (MetaClassDescription::FindByTypeSymbol(symbol)) return symbol.GetCRC();
    String clean(name);
    Meta::CleanTypeName(clean);
    symbol = Symbol(clean);
    if (MetaClassDescription::FindByTypeSymbol(symbol)) return symbol.GetCRC();
    symbol = Symbol(Meta::UpgradeLegacyTypeName(clean));
    // Returned without a lookup, so a name that no running class answers to still gives a record;
    // ReadHeader then finds no class for it and clears the versions-match flag.
    return symbol.GetCRC();
}

}  // namespace

// Names the outermost stream's address even while a nested one is being read. Callers report
// before Reset, which pops the state that holds the address.
void MetaStream::Fail(const char* what) {
    StreamState* state = mStateCount ? mppStates[0] : nullptr;
    MetaLog("MetaStream %s: %s", state ? state->mAddress.ToString().c_str() : "", what);
}

// ---------------------------------------------------------------------------
// Opening

bool MetaStream::Open(const ResourceAddressString& address, Mode mode, bool* compress) {
    if (mode != eMode_Read && mode != eMode_Write) return false;
    bool located = false;
    Ptr<DataStream> stream = ResourceStreams::OpenAt(
        address, mode == eMode_Read ? kResourceStreamRead : kResourceStreamWrite, &located);
    // `located` separates an address that no location holds from a resource that was found but
    // could not be opened, which leaves `stream` null.
    if (!located) {
        MetaLog("MetaStream: no location holds %s", ResourceAddress(address).ToDebugString().c_str());
        return false;
    }
    if (!stream) {
        MetaLog("MetaStream: %s could not be opened", address.GetName().c_str());
        return false;
    }
    return Attach(stream, mode, compress);
}

// Sets up the outer state and enters the default section, without needing a destination. The mode
// is set only after PushState succeeded, so a failure there leaves the stream closed; a later
// failure is undone by Reset.
bool MetaStream::BeginWrite(const ResourceAddress* address, bool* compress) {
    if (mMode != eMode_Closed) {
        MetaLog("MetaStream: BeginWrite on a stream already in use");
        return false;
    }
    StreamState* state = PushState();
    if (!state) return false;
    mMode = eMode_Write;
    mStreamVersion = kWriteVersion;
    state->mAddress = address ? *address : ResourceAddress::EmptyAddress;
    state->mbCompress = compress && *compress;
    if (!SwitchSection(state, eSection_Default)) {
        Reset();
        return false;
    }
    return true;
}

// A writer only remembers the stream here, and its bytes move at Close. A reader parses the header
// and maps the sections at once, and keeps the stream only when both succeeded.
bool MetaStream::Attach(const Ptr<DataStream>& stream, Mode mode, bool* compress) {
    if (!stream || (mode != eMode_Read && mode != eMode_Write)) return false;
    if (mMode != eMode_Closed) {
        MetaLog("MetaStream: Attach on a stream already in use");
        return false;
    }
    if (mode == eMode_Write) {
        if (!BeginWrite(&stream->GetResourceAddress(), compress)) return false;
        mpStream = stream;
        return true;
    }
    StreamState* state = PushState();
    if (!state) return false;
    mMode = eMode_Read;
    state->mAddress = stream->GetResourceAddress();
    uint64_t headerSize = 0;
    Ptr<DataStream> source;
    // The debug section is mapped as well, although it is cleared just below, because the async
    // section's offset counts its stored bytes.
    if (!ReadHeader(state, stream, &headerSize, &source) || !MapSections(state, source, headerSize)) {
        Reset();
        return false;
    }
    // A reader never sees the outer stream's debug data.
    state->mSections[eSection_Debug].Clear();
    SwitchSection(state, eSection_Default);
    mpStream = stream;
    return true;
}

// ---------------------------------------------------------------------------
// Header

bool MetaStream::ReadHeader(StreamState* state, const Ptr<DataStream>& source, uint64_t* headerSize,
                            Ptr<DataStream>* sectionSource) {
    // The header's length is known only once its version records are parsed, so the header section
    // first spans the whole source and is cut to its real size at the end. It is made current
    // because the serialize calls below read from the current section.
    Section& h = state->mSections[eSection_Header];
    h.Clear();
    h.mpStream = source;
    h.mSize = h.mStoredSize = source->GetSize();
    SetCurrent(state, eSection_Header);
    if (h.mSize < 4) {
        Fail("the stream is too short for a header");
        return false;
    }
    uint32_t tag = 0;
    TagForm form;
    // The result needs no test, since at least four bytes are known to be there.
    serialize_uint32(tag);
    if (!FormOfTag(tag, &form)) {
        char text[64];
        std::snprintf(text, sizeof(text), "unknown header tag 0x%08X", tag);
        Fail(text);
        return false;
    }
    uint32_t extra = 0;
    if (form.mbExtraWord && !serialize_uint32(extra)) {
        Fail("the header is cut short");
        return false;
    }
    *sectionSource = source;
    if (form.mbEnciphered) {
        const auto open = GetStorageHooks().mpOpenLegacyEnciphered;
        if (!open) {
            Fail("a legacy enciphered stream, and no cipher to read it");
            return false;
        }
        // The cipher given to the constructor goes before the global one. With neither, `plain`
        // stays null and the stream is refused.
        const Ptr<Blowfish> cipher = mpLegacyContext ? mpLegacyContext : Blowfish::GetInstance();
        Ptr<DataStream> plain =
            cipher ? open(source, state->mAddress, cipher, form.mVersion, uint32_t(h.Logical())) : nullptr;
        if (!plain) {
            Fail("the legacy enciphered stream could not be deciphered");
            return false;
        }
        // Parsing goes on in the deciphered bytes, which the sections follow.
        h.Clear();
        // From here on positions, the header size and the stream's length count in the deciphered
        // stream, which begins after the bytes already consumed from the source.
        h.mpStream = plain;
        h.mSize = h.mStoredSize = plain->GetSize();
        *sectionSource = plain;
    }
    const uint64_t length = h.mSize;

    uint32_t sizes[eSection_Count] = {};
    static constexpr SectionType kStoredOrder[2][3] = {
        {eSection_Default, eSection_Debug, eSection_Async},
        {eSection_Debug, eSection_Async, eSection_Count},
    };
    // The second row serves the two-size form. Its eSection_Count is only a filler, as the loop
    // below stops after mSizeCount entries; with no stored sizes the row is picked but never read.
    const SectionType* order = kStoredOrder[form.mSizeCount == 3 ? 0 : 1];
    bool compressed[eSection_Count] = {};
    for (int32_t i = 0; i < form.mSizeCount; ++i) {
        uint32_t size = 0;
        if (!serialize_uint32(size)) {
            Fail("the header is cut short");
            return false;
        }
        // For a stored 0x80012000 the section is marked compressed and its size becomes 0x12000.
        compressed[order[i]] = (size & kCompressedBit) != 0;
        sizes[order[i]] = size & ~kCompressedBit;
    }

    uint32_t count = 0;
    if (!serialize_uint32(count)) {
        Fail("the header is cut short");
        return false;
    }
    // Tested before the reserve below, so that a damaged count cannot ask for a huge allocation.
    if (count > kMaxVersionRecords) {
        char text[80];
        std::snprintf(text, sizeof(text), "%u version records; at most %u are read", count,
                      kMaxVersionRecords);
        Fail(text);
        return false;
    }
    // Versions 1 and 2 store each class as a String holding its type name; from version 3 a record
    // is a u64 symbol and a u32 CRC, 12 bytes.
    const bool namedRecords = form.mVersion <= 2;
    state->mVersions.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        MetaVersionInfo record;
        bool whole = true;
        if (namedRecords) {
            String name;
            whole = serialize_String(name);
            record.mTypeSymbolCrc = ResolveRecordName(name);
        } else {
            whole = serialize_uint64(record.mTypeSymbolCrc);
        }
        if (!whole || !serialize_uint32(record.mVersionCrc)) {
            Fail("the version records are cut short");
            return false;
        }
        state->mVersions.push_back(record);
    }
    // One class that is unknown, has no version info or has another CRC is enough to clear the
    // flag; a header without records counts as matching. The flag is cleared explicitly because a
    // nested header starts with the outer stream's flags.
    bool match = true;
    for (const MetaVersionInfo& record : state->mVersions) {
        MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(record.mTypeSymbolCrc);
        const SerializedVersionInfo* running = d ? d->GetVersionInfo() : nullptr;
        if (!running || running->mVersionCrc != record.mVersionCrc) {
            match = false;
            break;
        }
    }
    if (match)
        mStreamFlags |= eFlag_VersionsMatch;
    else
        mStreamFlags &= ~eFlag_VersionsMatch;

    // The position now equals the header's length. A version 6 header with two records takes 4 + 3
    // * 4 + 4 + 2 * 12 = 44 bytes. Version 4 stores no default size, so it is what the others
    // leave: of 1000 bytes with a 40-byte header, 100 of debug and 200 of async data, 660.
    const uint64_t header = h.Logical();
    if (form.mVersion == 4)
        sizes[eSection_Default] =
            uint32_t(length) - uint32_t(header) - sizes[eSection_Debug] - sizes[eSection_Async];
    else if (form.mSizeCount == 0)
        sizes[eSection_Default] = uint32_t(length - header);
    // The sum is made in 64 bits because `header` is, so the 32-bit sizes cannot wrap it. Bytes
    // left over after the sections are accepted: a nested stream is read through a view that runs
    // on to the end of its parent's section.
    if (header + sizes[eSection_Default] + sizes[eSection_Debug] + sizes[eSection_Async] > length) {
        Fail("the section sizes run past the end of the stream");
        return false;
    }
    // The buffer may hold bytes read ahead from beyond the header, so it is dropped before the
    // section is cut to its true length. Close and EndNestedStream count with that length.
    h.DropBuffer();
    h.mSize = h.mStoredSize = header;
    // Only stored sizes and compression marks are recorded here; MapSections turns them into
    // readable streams.
    for (int32_t s = eSection_Default; s < eSection_Count; ++s) {
        state->mSections[s].mStoredSize = sizes[s];
        state->mSections[s].mbCompressed = compressed[s];
    }
    mStreamVersion = form.mVersion;
    *headerSize = header;
    return true;
}

// Sections lie back to back from `start` in the order default, debug, async. With a 44-byte header
// and stored sizes of 1000, 200 and 300 they begin at 44, 1044 and 1244. The size and compression
// mark that ReadHeader left are saved around Clear.
bool MetaStream::MapSections(StreamState* state, const Ptr<DataStream>& source, uint64_t start) {
    uint64_t offset = start;
    for (int32_t i = eSection_Default; i < eSection_Count; ++i) {
        Section& s = state->mSections[i];
        const uint64_t stored = s.mStoredSize;
        const bool compressed = s.mbCompressed;
        s.Clear();
        s.mStoredSize = stored;
        s.mbCompressed = compressed;
        if (stored == 0) continue;
        if (compressed) {
            const auto open = GetStorageHooks().mpOpenContainer;
            if (!open) {
                Fail("a section is stored compressed, and no container reader is installed");
                return false;
            }
            s.mpStream = open(source->CreateSubStream(offset, stored));
            if (!s.mpStream) {
                Fail("a compressed section is not a readable container");
                return false;
            }
            // A compressed section has two sizes: mSize is the uncompressed length that readers
            // see, mStoredSize the container's length in the file.
            s.mSize = s.mpStream->GetSize();
        } else {
            s.mpStream = source;
            s.mOffset = offset;
            s.mSize = stored;
        }
        // Advances by the stored size even for a compressed section, since that is the room it
        // takes in the source.
        offset += stored;
    }
    return true;
}

// Has to run after the sections are finished, because it stores their final sizes and compression
// marks. It writes through the ordinary serialize calls into the header section, in the order that
// ReadHeader expects for version 6.
bool MetaStream::WriteHeader(StreamState* state) {
    if (!SwitchSection(state, eSection_Header)) return false;
    Section& h = state->mSections[eSection_Header];
    int tag = int(kTagMSV6);
    bool ok = serialize_int(tag);
    for (int32_t i = eSection_Default; i < eSection_Count; ++i) {
        const Section& s = state->mSections[i];
        unsigned int size = unsigned(s.mStoredSize) | (s.mbCompressed ? kCompressedBit : 0);
        // The call stands before `&& ok`, so it still runs after an earlier failure and the fields
        // keep their places.
        ok = serialize_uint(size) && ok;
    }
    int count = int(state->mVersions.size());
    ok = serialize_int(count) && ok;
    for (MetaVersionInfo& record : state->mVersions) {
        ok = serialize_uint64(record.mTypeSymbolCrc) && ok;
        ok = serialize_uint(record.mVersionCrc) && ok;
    }
    // Moves what is still buffered into the section's stream, since Close, ChainSections and
    // EndNestedStream take the header's bytes from there.
    ok = h.Flush() && ok;
    h.mStoredSize = h.mSize;
    if (!ok) Fail("the header could not be written");
    return ok;
}

// ---------------------------------------------------------------------------
// Finishing, closing, detaching

bool MetaStream::FinishState(StreamState* state, JobWorker* worker) {
    // Fixes each section's stored form, compressing where asked, and then writes the header that
    // describes them. Failing to compress a section is not an error, only a reason to store it
    // plain; an oversized section or a failed header is.
    const auto write = GetStorageHooks().mpWriteContainer;
    for (int32_t i = eSection_Default; i < eSection_Count; ++i) {
        Section& s = state->mSections[i];
        // The size and the section's stream are used directly from here on, so the buffer must be
        // out of the way first.
        s.DropBuffer();
        s.mbCompressed = false;
        s.mStoredSize = s.mSize;
        // Exactly 0x8000 bytes stay uncompressed; 0x8001 are compressed.
        if (!state->mbCompress || s.mSize <= kCompressThreshold || !s.mpStream) continue;
        if (!write) {
            // Static, so the missing writer is logged once for the whole process and not for each
            // section.
            static bool sReported = false;
            if (!sReported)
                MetaLog("MetaStream: no container writer is installed; sections are stored as they are");
            sReported = true;
            continue;
        }
        Ptr<DataStream> container = DataStreamFactory::CreateMemoryStream(state->mAddress, kSectionPageSize,
                                                                          MetaStreamSectionAllocator());
        const uint64_t written =
            container ? write(container, s.mpStream->CreateSubStream(s.mOffset, s.mSize), worker) : 0;
        // Nothing in the section has been changed yet, so going on to the next one keeps it as an
        // uncompressed section.
        if (written == 0) {
            Fail("a section could not be compressed; it is stored as it is");
            continue;
        }
        // The container replaces the section's stream and starts at offset 0. mSize keeps the
        // uncompressed length; what is copied or chained later goes by mStoredSize.
        s.mpStream = container;
        s.mOffset = 0;
        s.mStoredSize = written;
        s.mbCompressed = true;
    }
    for (int32_t i = eSection_Default; i < eSection_Count; ++i) {
        // Bit 31 of the stored size is the compression mark, so a size must stay below 0x80000000.
        // The test comes after compression because the container's size is the one that counts.
        if (state->mSections[i].mStoredSize >= kCompressedBit) {
            Fail("a section is too large for the header's 31-bit size");
            return false;
        }
    }
    return WriteHeader(state);
}

// Walks the sections in index order, header first, which is also their order in a file. Empty
// sections are left out, and the result is null when nothing is stored or a part cannot be
// appended.
Ptr<DataStream> MetaStream::ChainSections(StreamState* state) {
    Ptr<DataStream> chain;
    for (Section& s : state->mSections) {
        if (s.mStoredSize == 0 || !s.mpStream) continue;
        Ptr<DataStream> part = s.mpStream;
        // A section that fills its whole stream is chained as it is; a view is made only when it
        // starts further in or the stream holds more than the stored bytes.
        if (s.mOffset != 0 || part->GetSize() != s.mStoredSize)
            part = part->CreateSubStream(s.mOffset, s.mStoredSize);
        chain = chain ? chain->CreateAppendStream(part) : part;
        if (!chain) return chain;
    }
    return chain;
}

void MetaStream::Reset() {
    mMode = eMode_Closed;
    mpStream.Clear();
    while (mStateCount)
        PopState();
}

// A writer drops nested streams left open, finishes the outer one, copies its sections and
// commits; a reader only adds up sizes. On both paths Reset comes last, because the results are
// taken from the states it pops.
uint64_t MetaStream::Close() {
    if (mMode == eMode_Closed) return 0;
    ReportErrors();
    // A stream put into a mode without being attached has nothing to finish.
    if (mStateCount == 0) {
        Reset();
        return 0;
    }
    uint64_t result = 0;
    if (mMode == eMode_Write) {
        if (mStateCount > 1) Fail("closed with nested streams still open; their data is dropped");
        while (mStateCount > 1)
            PopState();
        StreamState* state = Top();
        bool ok = FinishState(state, nullptr);
        if (ok && !mpStream) {
            Fail("closed without a stream to write to");
            ok = false;
        }
        // Serves both as the offset in the destination and as the count of bytes written: after a
        // 44-byte header the default section goes to 44.
        uint64_t at = 0;
        for (int32_t i = eSection_Header; ok && i < eSection_Count; ++i) {
            Section& s = state->mSections[i];
            if (s.mStoredSize == 0) continue;
            const uint64_t copied = s.mpStream->Copy(mpStream, at, s.mOffset, s.mStoredSize);
            at += copied;
            // A short copy ends the loop and also prevents the commit, so a partly written stream
            // is never committed.
            ok = copied == s.mStoredSize;
        }
        if (ok && !mpStream->Commit()) ok = false;
        // Without a stream the failure has already been reported above, so it is not logged a
        // second time.
        if (!ok && mpStream) Fail("the stream could not be written");
        result = ok ? at : 0;
    } else {
        // The outermost state, even when nested streams are still open. The sum uses mSize, so a
        // compressed section counts with its uncompressed length and the result can exceed the
        // bytes in the file.
        StreamState* state = mppStates[0];
        result = state->mSections[eSection_Header].mSize;
        for (int32_t i = eSection_Default; i < eSection_Count; ++i)
            result += state->mSections[i].mSize;
    }
    Reset();
    return result;
}

// Shared by the blocking detach and the asynchronous job. A reader is closed and gives null, and
// so does a writer whose sections or header could not be finished.
Ptr<DataStream> MetaStream::DetachFinishedStream(JobWorker* worker) {
    if (mMode != eMode_Write) {
        if (mMode == eMode_Read) Reset();
        return nullptr;
    }
    if (mStateCount > 1) Fail("detached with nested streams still open; their data is dropped");
    while (mStateCount > 1)
        PopState();
    Ptr<DataStream> chain;
    // The chain has to be built before Reset pops the state that holds the sections.
    if (mStateCount == 1 && FinishState(Top(), worker)) chain = ChainSections(Top());
    Reset();
    return chain;
}

// `out` is cleared first, so the caller never keeps an earlier stream when this one is closed or
// cannot be finished.
void MetaStream::CloseAndDetachStream(Ptr<DataStream>& out) {
    out.Clear();
    if (mMode == eMode_Closed) return;
    ReportErrors();
    out = DetachFinishedStream(nullptr);
}

Symbol MetaStream::GetName() { return mStateCount ? mppStates[0]->mAddress.GetName() : Symbol(); }

// ---------------------------------------------------------------------------
// Nested streams

bool MetaStream::BeginNestedStream() {
    // A writer gets a new state with sections of its own, and the parent receives nothing until
    // EndNestedStream. A reader parses a header at the parent's current position and fails when
    // none is found there.
    StreamState* parent = Top();
    if (!parent || mMode == eMode_Closed) return false;
    if (mMode == eMode_Write) {
        StreamState* state = PushState();
        if (!state) return false;
        state->mAddress = parent->mAddress;
        if (!SwitchSection(state, eSection_Default)) {
            PopState();
            return false;
        }
        return true;
    }
    Section& p = parent->mSections[parent->mCurrent];
    const uint64_t at = p.Logical();
    if (!p.mpStream || at >= p.mSize) {
        Fail("no nested stream where one was expected");
        return false;
    }
    // The nested stream's length is not known yet, so the view reaches from the parent's position
    // to the end of its section.
    Ptr<DataStream> view = p.mpStream->CreateSubStream(p.mOffset + at, p.mSize - at);
    StreamState* state = view ? PushState() : nullptr;
    if (!state) return false;
    state->mAddress = parent->mAddress;
    // The start is kept in the parent's logical positions, for EndNestedStream to compute the end
    // from. Version and flags are saved because ReadHeader overwrites the stream's own.
    state->mNestedStart = at;
    state->mParentVersion = mStreamVersion;
    state->mParentFlags = mStreamFlags;
    uint64_t headerSize = 0;
    Ptr<DataStream> source;
    if (!ReadHeader(state, view, &headerSize, &source) || !MapSections(state, source, headerSize)) {
        // ReadHeader can change the flags before it fails, for example on the section sizes, so
        // both values are put back before PopState discards the saved copies. The parent's
        // position has not moved, as the header was read through the view.
        mStreamVersion = state->mParentVersion;
        mStreamFlags = state->mParentFlags;
        PopState();
        return false;
    }
    SwitchSection(state, eSection_Default);
    return true;
}

// A writer's finished sections are copied into the parent at its position; a reader's parent is
// moved past the nested stream however much of it was read. With fewer than two states there is no
// nested stream to end, and only a message is logged.
void MetaStream::EndNestedStream() {
    if (mStateCount < 2) {
        MetaLog("MetaStream: a nested stream was ended that was never begun");
        return;
    }
    StreamState* state = Top();
    StreamState* parent = mppStates[mStateCount - 2];
    Section& p = parent->mSections[parent->mCurrent];
    if (mMode == eMode_Write) {
        if (FinishState(state, nullptr) && p.mpStream) {
            // The copies below go straight into the parent's stream, past its buffer, so the
            // buffer is dropped beforehand.
            p.DropBuffer();
            for (Section& s : state->mSections) {
                if (s.mStoredSize == 0) continue;
                const uint64_t copied =
                    s.mpStream->Copy(p.mpStream, p.mOffset + p.mPosition, s.mOffset, s.mStoredSize);
                p.mPosition += copied;
                // The parent may have been moved back over data already written. At position 100
                // of 500 bytes, a 60-byte nested stream leaves position 160 and size 500.
                p.mSize = std::max(p.mSize, p.mPosition);
                if (copied != s.mStoredSize) {
                    Fail("a nested stream could not be copied into its parent");
                    break;
                }
            }
        } else {
            Fail("a nested stream could not be finished");
        }
    } else {
        // Uses stored sizes, since a compressed section takes only its container's bytes in the
        // parent. A nested stream begun at 100 with a 44-byte header and 1000 stored bytes ends at
        // 1144.
        uint64_t end = state->mNestedStart + state->mSections[eSection_Header].mSize;
        for (int32_t i = eSection_Default; i < eSection_Count; ++i)
            end += state->mSections[i].mStoredSize;
        p.mPosition = std::min(end, p.mSize);
        // The position was set directly, so the buffered bytes no longer belong to it and are
        // marked as none.
        p.mBufferPos = p.mBufferFill = 0;
        // Only the versions-match bit goes back to the parent's value. The data-converted bit
        // stays set, so a conversion inside the nested stream also shows on the outer one.
        mStreamVersion = state->mParentVersion;
        mStreamFlags =
            (mStreamFlags & ~uint32_t(eFlag_VersionsMatch)) | (state->mParentFlags & eFlag_VersionsMatch);
    }
    // Comes last, because the start, version and flags used above are stored in the state it
    // removes.
    PopState();
}
