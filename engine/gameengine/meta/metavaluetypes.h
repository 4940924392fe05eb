// Descriptions of the core value types BinaryBuffer and Polar: the buffer's
// size-prefixed stored form and the polar triple's text and comparison.
#pragma once

#include "gameengine/core/binarybuffer.h"
#include "gameengine/core/geometrytypes.h"
#include "gameengine/meta/metaintrinsics.h"

QV_META_TYPE_NAME(BinaryBuffer, "class BinaryBuffer");
QV_META_TYPE_NAME(Polar, "struct Polar");

QV_META_DECLARE_TYPE(BinaryBuffer);
QV_META_DECLARE_TYPE(Polar);

namespace Meta {

// The stored form of a BinaryBuffer: the size as an int32, then the bytes.
// Reading frees the old block first. A size larger than the binary section
// still holds fails the read before anything is allocated; a negative size,
// or a block the heap cannot supply, leaves the buffer empty, skips the
// stored bytes and answers eMetaOp_OutOfMemory.
int32_t SerializeBinaryBuffer(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                              void* userData);

}  // namespace Meta
