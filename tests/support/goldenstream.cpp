// Golden streams over the binary object stream opened on memory.
#include "support/goldenstream.h"

#include <utility>

namespace golden {

Writer::Writer() : mpStream(std::make_unique<MemoryMetaStream>()) {}
Writer::~Writer() = default;

MetaStream& Writer::Stream() { return *mpStream; }

Bytes Writer::Written(MetaStream::SectionType section) { return mpStream->GetBytes(section); }

MetaStream::SectionType Writer::CurrentSection() { return mpStream->GetCurrentSection(); }

Reader::Reader(Bytes defaultSection, int32_t version)
    : mpStream(std::make_unique<MemoryMetaStream>(std::move(defaultSection), version)) {}

Reader::Reader(Bytes defaultSection, Bytes debugSection, int32_t version)
    : mpStream(
          std::make_unique<MemoryMetaStream>(std::move(defaultSection), std::move(debugSection), version)) {}

Reader::~Reader() = default;

MetaStream& Reader::Stream() { return *mpStream; }

uint64_t Reader::Pos() { return mpStream->GetPos(); }

uint64_t Reader::Left() { return mpStream->GetRemaining(); }

}  // namespace golden
