// Golden streams over the binary object stream opened on memory.
#include "support/goldenstream.h"

#include <utility>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/stream/datastream.h"

namespace golden {

Writer::Writer() : mpStream(std::make_unique<MemoryMetaStream>()) {}
Writer::~Writer() = default;

MetaStream& Writer::Stream() { return *mpStream; }

// Reads the section from the open stream; the writer has no file behind it, and its destructor
// discards the sections.
Bytes Writer::Written(MetaStream::SectionType section) { return mpStream->GetBytes(section); }

MetaStream::SectionType Writer::CurrentSection() { return mpStream->GetCurrentSection(); }

Reader::Reader(Bytes defaultSection, int32_t version)
    : mpStream(std::make_unique<MemoryMetaStream>(std::move(defaultSection), version)) {}

// With a debug section given, the stream stands inside a nested stream, while the other
// constructor reads directly from the outer one.
Reader::Reader(Bytes defaultSection, Bytes debugSection, int32_t version)
    : mpStream(
          std::make_unique<MemoryMetaStream>(std::move(defaultSection), std::move(debugSection), version)) {}

Reader::~Reader() = default;

MetaStream& Reader::Stream() { return *mpStream; }

uint64_t Reader::Pos() { return mpStream->GetPos(); }

uint64_t Reader::Left() { return mpStream->GetRemaining(); }

// Uses a plain MetaStream attached to a real target, since the in-memory writer never produces a
// header. The file reference is kept here so the bytes can be read after the stream has closed.
// Failed checks are reported but don't stop the function, which still returns what was written.
Bytes ObjectFile(void* object, MetaClassDescription* type, bool compressed) {
    Ptr<DataStream> file = MakeMemoryStream({});
    MetaStream stream;
    bool compress = compressed;
    EXPECT_TRUE(stream.Attach(file, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    // Close answers the written length, and has to come before ReadAll so the file is complete.
    EXPECT_GT(stream.Close(), 0u);
    return ReadAll(file);
}

}  // namespace golden
