// The texture and mesh classes that cursors and rollovers hold handles to,
// owned by the render area above: stand-ins under their stored names, so
// the handle types and the files holding them are the render classes' own.
// The render area replaces them, names unchanged; until then such handles
// load nothing.
#pragma once

#include "gameengine/meta/metaintrinsics.h"
#include "gameengine/meta/metatypename.h"

namespace StandIns {
class K7Texture {};
class D3DMesh {};
}  // namespace StandIns

QV_META_TYPE_NAME(StandIns::K7Texture, "class K7Texture");
QV_META_TYPE_NAME(StandIns::D3DMesh, "class D3DMesh");
QV_META_DECLARE_TYPE(StandIns::K7Texture);
QV_META_DECLARE_TYPE(StandIns::D3DMesh);
