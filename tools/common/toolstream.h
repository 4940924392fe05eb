// An object of a described type written as the stream file the engine
// loads, through the type's serialize operation, for the content tools.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"

namespace toolstream {

// False when the type's writer fails or the written stream cannot be read back.
inline bool WriteObject(void* object, MetaClassDescription* type, std::vector<uint8_t>* file) {
    MetaStream writer;
    bool compress = false;
    if (!writer.BeginWrite(nullptr, &compress)) return false;
    if (Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &writer) != eMetaOp_Succeed)
        return false;
    Ptr<DataStream> written;
    writer.CloseAndDetachStream(written);
    if (!written) return false;
    file->resize(size_t(written->GetSize()));
    DataStreamOp op;
    op.mpBuffer = file->data();
    op.mSize = uint32_t(file->size());
    return written->Read(op) && op.mDone == op.mSize;
}

}  // namespace toolstream
