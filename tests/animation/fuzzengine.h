// The fuzz targets' engine: the type registrations and handle table a read
// needs, made once, and one object read from the input as a file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace fuzzengine {

inline void Start() {
    static const bool done = [] {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        return true;
    }();
    (void)done;
}

// Serialize, then (when it succeeded and `finish`) the finishing pass, as a
// load runs them; whether the serialize succeeded. A read never ends past
// the data it was given.
template <class T>
bool Read(const uint8_t* data, size_t size, const char* name, T& object, bool finish) {
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol(name), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return false;
    MetaClassDescription* type = GetMetaClassDescription<T>();
    const bool read =
        Meta::PerformOperation(&object, type, nullptr, MetaOperation_Serialize, &stream) == eMetaOp_Succeed;
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    if (read && finish)
        Meta::PerformOperation(&object, type, nullptr, MetaOperation_SerializeFinish, &stream);
    stream.Close();
    return read;
}

}  // namespace fuzzengine
