// Descriptions of the math value types: vectors, quaternions, transforms and
// colours, with their text forms and comparisons.
#pragma once

#include "gameengine/core/math/color.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

QV_META_TYPE_NAME(Vector2, "struct Vector2");
QV_META_TYPE_NAME(Vector3, "struct Vector3");
QV_META_TYPE_NAME(Vector4, "struct Vector4");
QV_META_TYPE_NAME(Quaternion, "struct Quaternion");
QV_META_TYPE_NAME(Transform, "struct Transform");
QV_META_TYPE_NAME(Color, "struct Color");
QV_META_TYPE_NAME(ColorHDR, "struct ColorHDR");
// Bounds records, described member by member (tools/metagen/tables/meta/records.table).
QV_META_TYPE_NAME(BoundingBox, "class BoundingBox");
QV_META_TYPE_NAME(Sphere, "class Sphere");

QV_META_DECLARE_TYPE(Vector2);
QV_META_DECLARE_TYPE(Vector3);
QV_META_DECLARE_TYPE(Vector4);
QV_META_DECLARE_TYPE(Quaternion);
QV_META_DECLARE_TYPE(Transform);
QV_META_DECLARE_TYPE(Color);
QV_META_DECLARE_TYPE(ColorHDR);
QV_META_DECLARE_TYPE(BoundingBox);
QV_META_DECLARE_TYPE(Sphere);

// Arrays of the value types, as meshes, animations and skeletons hold them;
// instantiated in metamath.cpp.
QV_DECLARE_CONTAINER(DCArray<Vector2>);
QV_DECLARE_CONTAINER(DCArray<Vector3>);
QV_DECLARE_CONTAINER(DCArray<Vector4>);
QV_DECLARE_CONTAINER(DCArray<Quaternion>);
QV_DECLARE_CONTAINER(DCArray<Color>);

// Containers of colours make opaque black ones.
template <>
struct MetaContainerDefault<Color> {
    static Color Make() { return Color{0.0f, 0.0f, 0.0f, 1.0f}; }
};

namespace Meta {

// Reads `count` comma-separated numbers: each is the leading number of the
// remaining text as the C library's conversion reads it (0 when there is
// none), after which the text loses everything up to and including its first
// comma; with no comma left the last number repeats.
void ReadCommaSeparatedFloats(const String& text, float* out, int count);

}  // namespace Meta
