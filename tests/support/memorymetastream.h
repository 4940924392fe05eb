// MemoryMetaStream: a MetaStream over in-memory sections, for checking stored
// bytes and reading them back; golden byte helpers for the fixtures.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "gameengine/meta/system/stream/metastream.h"

class DataStream;

// It keeps the binary stream's encodings, so arrays of plain values take the
// block path through it as through the binary stream.
class MemoryMetaStream : public MetaStream {
public:
    using Bytes = std::vector<uint8_t>;

    // A writer (version 6) with no stream attached: its sections stay in
    // memory and GetBytes shows them.
    MemoryMetaStream();
    // A reader attached to a file whose default section is `defaultSection`,
    // headed by the tag of `version` (1, 3, 4, 5 or 6) and no version records.
    // As after attaching to a file, the reader has no debug section.
    explicit MemoryMetaStream(Bytes defaultSection, int32_t version = kWriteVersion);
    // A reader that keeps its debug section: the sections form a stream
    // nested in an outer one, and the reader stands inside it.
    MemoryMetaStream(Bytes defaultSection, Bytes debugSection, int32_t version = kWriteVersion);
    // Drops what a writer holds instead of writing it out.
    ~MemoryMetaStream() override;

    // The logical bytes of a section of the innermost stream.
    Bytes GetBytes(SectionType section = eSection_Default);
};

// The bytes of a stream made of a header with `version`'s tag, the version
// records and the sections (a version below 5 stores no default size; below 4
// no debug or async sizes).
MemoryMetaStream::Bytes BuildStreamBytes(const MemoryMetaStream::Bytes& defaultSection,
                                         const MemoryMetaStream::Bytes& debugSection = {},
                                         const MemoryMetaStream::Bytes& asyncSection = {},
                                         int32_t version = MetaStream::kWriteVersion,
                                         const std::vector<MetaVersionInfo>& records = {});
// A memory data stream holding the bytes.
Ptr<DataStream> MakeMemoryStream(const MemoryMetaStream::Bytes& bytes);
// Attaches the stream for reading to a memory stream of the bytes.
bool AttachReader(MetaStream& stream, const MemoryMetaStream::Bytes& bytes);
// All the bytes of a data stream.
MemoryMetaStream::Bytes ReadAll(const Ptr<DataStream>& stream);

// Little-endian byte helpers for golden data.
namespace golden {

using Bytes = MemoryMetaStream::Bytes;

Bytes U32(uint32_t value);
Bytes U64(uint64_t value);
Bytes F32(float value);
// A stored String: its u32 length and its bytes.
Bytes Text(const char* text);
Bytes Join(std::initializer_list<Bytes> parts);

}  // namespace golden
