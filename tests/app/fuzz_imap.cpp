// Input maps: libFuzzer target for the "imap" reader (the name, the mapping
// list with each mapping's code, event, function name and controller). Built
// and run by scripts/fuzz.sh from the seeds in tests/data/app/imap-fuzz.
//
// A map read whole is written again, and what was written must read back to
// the same mappings.
#include <cstddef>
#include <cstdint>

#include "gameengine/app/shell/input/inputmapper.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

// The static's lambda runs on the first call only, so the many inputs of one process share a
// single registration; later calls return the stored description.
MetaClassDescription* MapperType() {
    static MetaClassDescription* type = [] {
        Meta::RegisterEngineTypes();
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        return GetMetaClassDescription<InputMapper>();
    }();
    return type;
}

int32_t Read(InputMapper& mapper, MetaStream& stream) {
    const int32_t read =
        Meta::PerformOperation(&mapper, MapperType(), nullptr, MetaOperation_Serialize, &stream);
    // Checked before the result is looked at, so a failed read that ran past the end traps too.
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    return read;
}

// Names and counts are compared before the loop, which makes a's indices valid for b. Function
// references and callbacks are left out; the entry point requires them to be empty after a read.
bool Same(const InputMapper& a, const InputMapper& b) {
    if (a.mName != b.mName || a.mMappedEvents.GetSize() != b.mMappedEvents.GetSize()) return false;
    for (int32_t i = 0; i < a.mMappedEvents.GetSize(); ++i) {
        const InputMapper::EventMapping& x = a.mMappedEvents[i];
        const InputMapper::EventMapping& y = b.mMappedEvents[i];
        if (x.mInputCode != y.mInputCode || x.mEvent != y.mEvent || x.mScriptFunction != y.mScriptFunction ||
            x.mControllerIndexOverride != y.mControllerIndexOverride)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = MapperType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.imap"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    InputMapper mapper;
    const int32_t read = Read(mapper, stream);
    stream.Close();
    // Malformed input is expected, so a refusal ends the run quietly; only a map read whole goes
    // on to the round trip.
    if (read != eMetaOp_Succeed) return 0;
    // Reading fills in a function's name but must leave its reference and callbacks unset.
    for (int32_t i = 0; i < mapper.mMappedEvents.GetSize(); ++i)
        if (mapper.mMappedEvents[i].mFunctionRef != 0 || mapper.mMappedEvents[i].mpCallbacks)
            __builtin_trap();

    MetaStream writer;
    writer.BeginWrite(nullptr, &compress);
    if (Meta::PerformOperation(&mapper, type, nullptr, MetaOperation_Serialize, &writer) != eMetaOp_Succeed)
        return 0;
    Ptr<DataStream> written;
    // Closing hands the finished bytes over to written, the source of the second read.
    writer.CloseAndDetachStream(written);
    MetaStream again;
    // From here a failure traps instead of returning: the bytes are the writer's own, so the
    // reader has no ground to refuse them.
    if (!written || !again.Attach(written, MetaStream::eMode_Read, &compress)) __builtin_trap();
    InputMapper back;
    if (Read(back, again) != eMetaOp_Succeed) __builtin_trap();
    if (!Same(mapper, back)) __builtin_trap();
    return 0;
}
