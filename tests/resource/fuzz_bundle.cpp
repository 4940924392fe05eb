// Resource bundles and preload packages: libFuzzer target reading one input
// as a bundle file (then opening and reading every entry's stream) and as
// the scene and dialog preload packages, through the object stream. Built
// and run by scripts/fuzz.sh; the seeds in tests/data/resource/fuzzbundle
// are made by the bundle seed test.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "gameengine/resource/bundles/resourcebundle.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

bool Ready() {
    static const bool ready = [] {
        Meta::RegisterEngineTypes();
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        return true;
    }();
    return ready;
}

// Reads the input as an object of T; the stream never stands past its end.
template <class T>
bool Read(T& object, const uint8_t* data, size_t size) {
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.bin"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return false;
    const int32_t read = Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr,
                                                MetaOperation_Serialize, &stream);
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    return read == eMetaOp_Succeed;
}

// Every stored entry lies inside the bundle's data and reads whole.
void OpenEntries(ResourceBundle& bundle) {
    const Ptr<DataStream> data = bundle.GetDataStream();
    for (int32_t i = 0; i < bundle.mResourceInfo.GetSize(); ++i) {
        ResourceBundle::ResourceInfo& entry = bundle.mResourceInfo[i];
        entry.mState = ResourceBundle::eEntry_Stored;
        const Symbol name = entry.mResNameSymbol;
        Ptr<DataStream> stream =
            bundle.OpenResourceStream(name, ResourceAddress(name, eResourceAddress_Bundle));
        uint32_t offset = 0, size = 0;
        if (!bundle.GetStoredRange(name, &offset, &size)) __builtin_trap();
        if (!data) {
            if (stream) __builtin_trap();
            continue;
        }
        if (!stream) continue;  // an empty entry whose memory stream could not be made
        if (stream->GetSize() != size) __builtin_trap();
        std::vector<uint8_t> bytes(size);
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = size;
        stream->Read(op);
        if (op.mDone > size) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Ready();
    {
        ResourceBundle bundle;
        if (Read(bundle, data, size)) OpenEntries(bundle);
    }
    {
        PreloadPackage::RuntimeDataScene scene;
        Read(scene, data, size);
    }
    {
        PreloadPackage::RuntimeDataDialog dialog;
        Read(dialog, data, size);
    }
    return 0;
}
