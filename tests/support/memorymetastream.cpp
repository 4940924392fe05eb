// MemoryMetaStream: writers without a stream, readers over built files.
#include "support/memorymetastream.h"

#include <cstring>

#include "gameengine/core/base/memory.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

using golden::U32;
using golden::U64;

// The tags read as text from the high byte down, but U32 stores the low byte first, so version 1
// begins with the bytes 4E 49 42 4D. A version without a case, such as 2, gets the version 6 tag.
uint32_t TagOf(int32_t version) {
    switch (version) {
        case 1:
            return 0x4D42494E;  // MBIN
        case 3:
            return 0x4D545245;  // MTRE
        case 4:
            return 0x4D535634;  // MSV4
        case 5:
            return 0x4D535635;  // MSV5
        default:
            return MetaStream::kTagMSV6;
    }
}

// The inner file, header included, becomes the default section of an outer one. `version` applies
// to the inner file only; the outer has the default write version, no records and no other
// sections.
MemoryMetaStream::Bytes NestedFile(MemoryMetaStream::Bytes defaultSection,
                                   MemoryMetaStream::Bytes debugSection, int32_t version) {
    const MemoryMetaStream::Bytes nested = BuildStreamBytes(defaultSection, debugSection, {}, version);
    return BuildStreamBytes(nested);
}

}  // namespace

MemoryMetaStream::MemoryMetaStream() {
    DeclareBinaryEncodings(typeid(MemoryMetaStream));
    bool compress = false;
    BeginWrite(nullptr, &compress);
}

MemoryMetaStream::MemoryMetaStream(Bytes defaultSection, int32_t version) {
    DeclareBinaryEncodings(typeid(MemoryMetaStream));
    bool compress = false;
    Attach(MakeMemoryStream(BuildStreamBytes(defaultSection, {}, {}, version)), eMode_Read, &compress);
}

MemoryMetaStream::MemoryMetaStream(Bytes defaultSection, Bytes debugSection, int32_t version) {
    DeclareBinaryEncodings(typeid(MemoryMetaStream));
    bool compress = false;
    Attach(MakeMemoryStream(NestedFile(defaultSection, debugSection, version)), eMode_Read, &compress);
    // Steps from the outer stream into the inner one. Without it the default section would show
    // the inner file's raw header and there would be no debug bytes to read.
    BeginNestedStream();
}

// Detaches where Close would finish the file, so a writer that never had a target has nothing to
// write to. The local Ptr releases any stream it receives.
MemoryMetaStream::~MemoryMetaStream() {
    Ptr<DataStream> dropped;
    CloseAndDetachStream(dropped);
}

MemoryMetaStream::Bytes MemoryMetaStream::GetBytes(SectionType section) {
    return ReadAll(GetSectionStream(section));
}

// Order: tag, section sizes, record count, records, sections. Four default bytes and no records
// make 24 bytes in version 6 (tag 4, three sizes 12, count 4, data 4) but 12 in version 3, which
// has no sizes.
MemoryMetaStream::Bytes BuildStreamBytes(const MemoryMetaStream::Bytes& defaultSection,
                                         const MemoryMetaStream::Bytes& debugSection,
                                         const MemoryMetaStream::Bytes& asyncSection, int32_t version,
                                         const std::vector<MetaVersionInfo>& records) {
    MemoryMetaStream::Bytes out = U32(TagOf(version));
    auto add = [&out](const MemoryMetaStream::Bytes& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    if (version >= 5) add(U32(uint32_t(defaultSection.size())));
    if (version >= 4) {
        add(U32(uint32_t(debugSection.size())));
        add(U32(uint32_t(asyncSection.size())));
    }
    add(U32(uint32_t(records.size())));
    // Each record takes 12 bytes: the 8-byte type CRC, then the 4-byte version CRC.
    for (const MetaVersionInfo& r : records) {
        add(U64(r.mTypeSymbolCrc));
        add(U32(r.mVersionCrc));
    }
    add(defaultSection);
    // Below version 4 the header has no place for these sizes, so debug and async bytes passed in
    // are left out of the file.
    if (version >= 4) {
        add(debugSection);
        add(asyncSection);
    }
    return out;
}

Ptr<DataStream> MakeMemoryStream(const MemoryMetaStream::Bytes& bytes) {
    // Tests need not start the engine's allocators.
    static QVAllocator_Default sHeap;
    Ptr<DataStream> stream = DataStreamFactory::CreateMemoryStream(Symbol("test.bin"), 0x1000, &sHeap);
    if (!bytes.empty()) {
        DataStreamOp op;
        // The same operation struct serves reading and writing, so its buffer pointer is not
        // const; the cast is for a write, which takes the bytes as its source.
        op.mpBuffer = const_cast<uint8_t*>(bytes.data());
        op.mSize = uint32_t(bytes.size());
        stream->Write(op);
    }
    return stream;
}

bool AttachReader(MetaStream& stream, const MemoryMetaStream::Bytes& bytes) {
    bool compress = false;
    return stream.Attach(MakeMemoryStream(bytes), MetaStream::eMode_Read, &compress);
}

// A null or empty stream gives an empty result without a read.
MemoryMetaStream::Bytes ReadAll(const Ptr<DataStream>& stream) {
    MemoryMetaStream::Bytes out;
    if (!stream) return out;
    out.resize(size_t(stream->GetSize()));
    if (out.empty()) return out;
    DataStreamOp op;
    op.mpBuffer = out.data();
    op.mSize = uint32_t(out.size());
    stream->Read(op);
    // Cuts the buffer to the count actually read, so a short read doesn't leave zero bytes at the
    // end that look like data.
    out.resize(op.mDone);
    return out;
}

namespace golden {

// Shifts instead of copying memory, so the order doesn't depend on the host: 0x01020304 gives 04
// 03 02 01.
Bytes U32(uint32_t value) {
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

Bytes U64(uint64_t value) {
    Bytes out;
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
    return out;
}

// Stores the bit pattern, not a converted number: 1.0f is 0x3F800000 and gives 00 00 80 3F.
Bytes F32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return U32(bits);
}

// The length counts bytes without the terminator, which is not stored: "abc" gives 03 00 00 00 61
// 62 63.
Bytes Text(const char* text) {
    Bytes out = U32(uint32_t(std::strlen(text)));
    out.insert(out.end(), text, text + std::strlen(text));
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace golden
