// Object streams: libFuzzer target for the binary stream reader (header,
// sections, blocks, nested streams), the layout-file reader and the member
// serializer reading through both. Built and run by scripts/fuzz.sh; the
// seeds in tests/data/meta/fuzz are made by the stream tests.
//
// An input is one stream file. Its default section is read as a FuzzRecord
// (and again as a nested stream); its async section, when it holds a nested
// stream, is read as a ".vers" layout through which the default section is
// read once more, as an object of an older layout.
#include <cstddef>
#include <cstdint>

#include "gameengine/meta/memberserializer.h"
#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/meta/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "meta/fuzzrecord.h"

namespace {

MetaClassDescription* RecordType() { return FuzzRecordType(); }

// What every reader must keep, whatever the bytes.
void Check(MetaStream& stream) {
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
}

void ReadRecord(MetaStream& stream) {
    FuzzRecord record;
    Meta::PerformOperation(&record, RecordType(), nullptr, MetaOperation_Serialize, &stream);
    Meta::PerformOperation(&record, RecordType(), nullptr, MetaOperation_SerializeFinish, &stream);
    Check(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = RecordType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.bin"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    Check(stream);
    ReadRecord(stream);

    SerializedVersionInfo layout;
    if (stream.BeginAsyncSection()) {
        if (stream.BeginNestedStream()) {
            SerializedVersionInfo::ReadLayout(stream, &layout);
            Check(stream);
            stream.EndNestedStream();
        }
        stream.EndAsyncSection();
    }
    stream.SetPos(0);
    FuzzRecord old;
    Meta::ReadStoredLayout(&old, type, &stream, layout);
    Check(stream);

    stream.SetPos(0);
    if (stream.BeginNestedStream()) {
        ReadRecord(stream);
        stream.EndNestedStream();
        Check(stream);
    }
    Ptr<DataStream> rest;
    stream.ReadDataStream(rest, size);
    if (stream.GetRemaining() != 0) __builtin_trap();
    stream.Close();
    return 0;
}
