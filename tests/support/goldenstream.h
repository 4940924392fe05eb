// Golden streams: the streams through which the tests of stored forms write
// and read the bytes they compare with their golden data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gameengine/meta/system/stream/metastream.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"
#include "support/recordingmetastream.h"

// Which stream stands behind them is decided in goldenstream.cpp alone: the
// binary object stream opened on memory (MemoryMetaStream). Tests hand
// Stream() to the serializers and compare section bytes.
namespace golden {

// A stream in write mode.
class Writer {
public:
    Writer();
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    MetaStream& Stream();
    // The bytes the serializers put in a section.
    Bytes Written(MetaStream::SectionType section = MetaStream::eSection_Default);
    // The section the serializers left the stream in.
    MetaStream::SectionType CurrentSection();

private:
    std::unique_ptr<MemoryMetaStream> mpStream;
};

// A stream in read mode over stored bytes of the default section and, when
// given, of the debug section.
class Reader {
public:
    explicit Reader(Bytes defaultSection, int32_t version = MetaStream::kWriteVersion);
    Reader(Bytes defaultSection, Bytes debugSection, int32_t version = MetaStream::kWriteVersion);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    MetaStream& Stream();
    // The position in the default section and the bytes left behind it.
    uint64_t Pos();
    uint64_t Left();

private:
    std::unique_ptr<MemoryMetaStream> mpStream;
};

// The whole stream file (header, version records, sections) that writing
// `object` of `type` makes, sections stored uncompressed unless asked.
Bytes ObjectFile(void* object, MetaClassDescription* type, bool compressed = false);

// The object calls that writing `object` makes, the structure the JSON
// stream lays out, as the recording stream records them ("begin DCArray",
// "array", "element", ...).
template <class T>
std::vector<String> WrittenStructure(T& object) {
    RecordingMetaStream recorder;
    EXPECT_EQ(Perform(object, MetaOperation_Serialize, &recorder), eMetaOp_Succeed);
    return recorder.mEvents;
}

}  // namespace golden
