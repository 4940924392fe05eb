// WalkPath: the stored form, its segments through the reader the walk path
// code installs.
#include "gameengine/scene/walkpath.h"

#include <atomic>

#include "gameengine/core/log.h"
#include "gameengine/meta/memberserializer.h"
#include "gameengine/meta/metaclassdescription.h"
#include "gameengine/meta/metastream.h"

namespace {

// Serializes a walk path's ordinary members, then a segment count, and hands the segments to a
// replaceable reader. The release store and acquire load make whatever was set up before
// installing the reader visible to the loading thread.
std::atomic<WalkPath::SegmentReader> gSegmentReader{nullptr};

}  // namespace

void WalkPath::SetSegmentReader(SegmentReader reader) {
    gSegmentReader.store(reader, std::memory_order_release);
}

int32_t WalkPath::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                          void* userData) {
    auto* path = static_cast<WalkPath*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!path || !stream) return eMetaOp_Fail;
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    int32_t count = 0;
    if (!stream->serialize_int32(count)) return eMetaOp_Fail;
    // A stored path with no segments loads even when no reader is installed.
    if (stream->IsWrite() || count == 0) return eMetaOp_Succeed;
    const SegmentReader reader = gSegmentReader.load(std::memory_order_acquire);
    if (count > 0 && reader) return reader(*path, *stream, count);
    // Reached by a negative count, or by a positive one without a reader, such as 3 segments and
    // none installed.
    EngineLog("scene", "walk path \"%s\": %d stored segments cannot be read", path->mName.c_str(), count);
    return eMetaOp_Fail;
}
