// Whether the engine's reader of a type takes a written file back whole:
// the description tools' fuzz targets check every file they accept with it.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace objectreadback {

// Reads the file into a fresh object of the type; false when the reader fails.
template <class T>
bool ReadsBack(std::vector<uint8_t> bytes) {
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.out"), bytes.data(), bytes.size());
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return false;
    T object;
    const bool ok = Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize,
                                           &stream) == eMetaOp_Succeed;
    stream.Close();
    return ok;
}

}  // namespace objectreadback
