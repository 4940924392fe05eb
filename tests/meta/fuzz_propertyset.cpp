// Property sets: libFuzzer target for the binary set reader (members, the
// parent list, the typed key groups, embedded and trailing sets; key values of
// every type start-up registers) and the finishing pass. Built and run by
// scripts/fuzz.sh; the seeds in tests/data/meta/fuzzpropset are made by the
// property-set, dialog and demo layout seed tests.
//
// An input is one stream file whose default section is read as a set. A set
// read whole is written again, and what was written must read back.
#include <cstddef>
#include <cstdint>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

MetaClassDescription* SetType() {
    static MetaClassDescription* type = [] {
        // Every area's described types, as start-up registers them, so that
        // stored keys of any registered type are read.
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        return GetMetaClassDescription<PropertySet>();
    }();
    return type;
}

int32_t Read(PropertySet& set, MetaStream& stream) {
    const int32_t read = Meta::PerformOperation(&set, SetType(), nullptr, MetaOperation_Serialize, &stream);
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    if (read == eMetaOp_Fail) return read;
    return Meta::PerformOperation(&set, SetType(), nullptr, MetaOperation_SerializeFinish, &stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = SetType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.prop"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    PropertySet set;
    const int32_t read = Read(set, stream);
    stream.Close();
    // Lookups, counts and the callbacks the read queued must all go through.
    set.GetNumKeys(true);
    set.ExistKey("absent", true);
    PropertySet::FlushPendingCallbacks();
    if (read != eMetaOp_Succeed) return 0;

    MetaStream writer;
    writer.BeginWrite(nullptr, &compress);
    if (Meta::PerformOperation(&set, type, nullptr, MetaOperation_Serialize, &writer) != eMetaOp_Succeed)
        return 0;
    Ptr<DataStream> written;
    writer.CloseAndDetachStream(written);
    MetaStream again;
    if (!written || !again.Attach(written, MetaStream::eMode_Read, &compress)) __builtin_trap();
    PropertySet back;
    if (Read(back, again) != eMetaOp_Succeed) __builtin_trap();
    if (back.GetKeyCount() != set.GetKeyCount()) __builtin_trap();
    PropertySet::FlushPendingCallbacks();
    return 0;
}
