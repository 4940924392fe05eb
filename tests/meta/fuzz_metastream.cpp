// Object streams: libFuzzer target for the binary stream reader (header,
// sections, blocks, nested streams), the layout-file reader and the member
// serializer reading through both. Built and run by scripts/fuzz.sh; the
// seeds in tests/data/meta/fuzz are made by the stream tests.
//
// An input is one stream file. Its default section is read as a FuzzRecord
// (and again as a nested stream); its async section, when it holds a nested
// stream, is read as a ".vers" layout through which the default section is
// read once more, as an object of an older layout. Then the default section is
// read as an object of a type the input picks among every registered
// description that makes objects: its last 8 bytes are a type Symbol, used
// when one is registered, else taken modulo the number of those types.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/archives/archiverecords.h"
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

// The registered descriptions with a New, in the order of their type Symbols
// (the registry's own order depends on who asked first).
const std::vector<MetaClassDescription*>& Types() {
    static const std::vector<MetaClassDescription*> types = [] {
        RecordType();
        // Every area's types too: registration walks a catalogue installed
        // late on its next call.
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        // Handles and named sets that the objects read need the table.
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        std::vector<MetaClassDescription*> out;
        for (MetaClassDescription* d = MetaClassDescription::GetFirstRegistered(); d; d = d->mNext)
            if (void* probe = d->New()) {
                d->Delete(probe);
                out.push_back(d);
            }
        std::sort(out.begin(), out.end(), [](MetaClassDescription* a, MetaClassDescription* b) {
            return a->GetCleanTypeSymbol().GetCRC() < b->GetCleanTypeSymbol().GetCRC();
        });
        return out;
    }();
    return types;
}

MetaClassDescription* ChosenType(const uint8_t* data, size_t size) {
    const std::vector<MetaClassDescription*>& types = Types();
    uint64_t pick = 0;
    if (size >= sizeof(pick)) std::memcpy(&pick, data + size - sizeof(pick), sizeof(pick));
    if (MetaClassDescription* named = MetaClassDescription::FindByTypeSymbol(pick))
        if (std::find(types.begin(), types.end(), named) != types.end()) return named;
    return types.empty() ? nullptr : types[pick % types.size()];
}

void ReadChosen(MetaStream& stream, MetaClassDescription* type) {
    if (!type) return;
    void* object = type->New();
    if (!object) return;
    Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream);
    Meta::PerformOperation(object, type, nullptr, MetaOperation_SerializeFinish, &stream);
    Check(stream);
    type->Delete(object);
    PropertySet::FlushPendingCallbacks();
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
    ReadChosen(stream, ChosenType(data, size));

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
