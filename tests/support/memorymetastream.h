// MemoryMetaStream: a MetaStream over byte buffers, one per section, for
// checking stored bytes and reading them back.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "gameengine/meta/metastream.h"

class MemoryMetaStream : public MetaStream {
public:
    using Bytes = std::vector<uint8_t>;

    // A writer (version 6) with empty sections.
    MemoryMetaStream();
    // A reader of `defaultSection`. As after attaching to a file, the reader
    // has no debug section unless one is given.
    explicit MemoryMetaStream(Bytes defaultSection, int32_t version = kWriteVersion);
    MemoryMetaStream(Bytes defaultSection, Bytes debugSection, int32_t version = kWriteVersion);

    uint32_t ReadData(void* buffer, uint32_t count) override;
    uint32_t WriteData(const void* buffer, uint32_t count) override;
    bool BeginAsyncSection() override;
    bool EndAsyncSection() override;
    bool HasAsyncSection() override;
    bool BeginDebugSection() override;
    bool EndDebugSection() override;
    bool HasDebugSection() override;
    uint64_t GetSize() override;
    uint64_t GetPos() override;
    uint64_t SetPos(uint64_t pos) override;

    // The bytes of a section (those written, or those given to read).
    const Bytes& GetBytes(SectionType section = eSection_Default) const { return mSections[section].mBytes; }
    SectionType GetCurrentSection() const { return mCurrent; }

private:
    struct Section {
        Bytes mBytes;
        uint64_t mPos = 0;
        bool mbPresent = false;
    };

    bool Enter(SectionType section);

    Section mSections[eSection_Count];
    SectionType mCurrent = eSection_Default;
    int32_t mDebugDepth = 0;
};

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
