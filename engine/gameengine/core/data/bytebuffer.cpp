// ByteBuffer: the block's replacement.
#include "gameengine/core/data/bytebuffer.h"

#include "gameengine/core/log/log.h"

bool ByteBuffer::Allocate(uint32_t size, const void* source, size_t alignment) {
    // The block keeps its size as a signed count.
    if (size > uint32_t(INT32_MAX)) {
        mBlock.Free();
        EngineLog("ByteBuffer", "refused a block of %u bytes", unsigned(size));
        return false;
    }
    return mBlock.Allocate(int32_t(size), source, alignment);
}
