// Descriptions of the core value types BinaryBuffer, Polar, Rect and Matrix4:
// the buffer's size-prefixed stored form, the polar triple's text and
// comparison, the matrix's bare floats.
#pragma once

#include "gameengine/core/data/binarybuffer.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

QV_META_TYPE_NAME(BinaryBuffer, "class BinaryBuffer");
QV_META_TYPE_NAME(Polar, "struct Polar");
QV_META_TYPE_NAME(Rect, "struct Rect");
QV_META_TYPE_NAME(Matrix4, "class Matrix4");

QV_META_DECLARE_TYPE(BinaryBuffer);
QV_META_DECLARE_TYPE(Polar);
// From the layout tables.
QV_META_DECLARE_TYPE(Rect);
QV_META_DECLARE_TYPE(Matrix4);

namespace Meta {

// The stored form of a BinaryBuffer: the size as an int32, then the bytes.
// Reading frees the old block first. A size larger than the binary section
// still holds fails the read before anything is allocated; a negative size,
// or a block the heap cannot supply, leaves the buffer empty, skips the
// stored bytes and answers eMetaOp_OutOfMemory.
int32_t SerializeBinaryBuffer(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                              void* userData);

// The stored form of a Matrix4: its 16 floats in memory order, no count.
int32_t SerializeMatrix4(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData);

}  // namespace Meta
