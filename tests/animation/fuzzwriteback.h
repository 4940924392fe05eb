// The fuzz targets' write-back: an object read from the input written again
// through its description into a memory stream, which is then dropped.
#pragma once

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace fuzzwriteback {

template <class T>
void WriteBack(T& object) {
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("fuzz-out.bin"), nullptr);
    MetaStream stream;
    bool compress = false;
    if (!out || !stream.Attach(out, MetaStream::eMode_Write, &compress)) return;
    Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize, &stream);
    stream.Close();
}

}  // namespace fuzzwriteback
