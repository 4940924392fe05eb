// JSON object streams: libFuzzer target for the JSON stream reader (parsing
// into the document, walking it with the member serializer and the
// containers, raw data) and for its writer. Built and run by
// scripts/fuzz.sh; the seeds in tests/data/meta/fuzzjson are made by the
// JSON seed tests.
//
// An input is one JSON text, read as a FuzzRecord. Whatever was read is
// written again, and that text must read back into a record that writes the
// very same text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "meta/fuzzrecord.h"

namespace {

MetaClassDescription* RecordType() { return FuzzRecordType(); }

void Serialize(FuzzRecord& record, MetaStream& stream) {
    Meta::PerformOperation(&record, RecordType(), nullptr, MetaOperation_Serialize, &stream);
    Meta::PerformOperation(&record, RecordType(), nullptr, MetaOperation_SerializeFinish, &stream);
}

std::vector<uint8_t> Written(FuzzRecord& record) {
    MetaStream_JSON writer;
    writer.BeginWrite(nullptr, nullptr);
    Serialize(record, writer);
    Ptr<DataStream> text;
    writer.CloseAndDetachStream(text);
    std::vector<uint8_t> bytes(text ? size_t(text->GetSize()) : 0);
    if (!bytes.empty()) {
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = uint32_t(bytes.size());
        if (!text->Read(op) || op.mDone != bytes.size()) __builtin_trap();
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RecordType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.json"), const_cast<uint8_t*>(data), size);
    FuzzRecord record;
    {
        MetaStream_JSON reader;
        if (!source || !reader.Attach(source, MetaStream::eMode_Read, nullptr)) return 0;
        Serialize(record, reader);
        // What is left of the document, as raw data.
        uint8_t bytes[16];
        if (reader.ReadData(bytes, sizeof(bytes)) > sizeof(bytes)) __builtin_trap();
        Ptr<DataStream> rest;
        reader.ReadDataStream(rest, 64);
        if (rest && rest->GetSize() > 64) __builtin_trap();
        reader.ReportErrors();
        reader.Close();
    }

    std::vector<uint8_t> first = Written(record);
    if (first.empty()) return 0;
    Ptr<DataStream> text =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("again.json"), first.data(), first.size());
    MetaStream_JSON again;
    if (!again.Attach(text, MetaStream::eMode_Read, nullptr)) __builtin_trap();
    FuzzRecord copy;
    Serialize(copy, again);
    again.ReportErrors();
    if (Written(copy) != first) __builtin_trap();
    return 0;
}
