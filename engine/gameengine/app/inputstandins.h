// The texture and mesh classes that cursors, rollovers and cameras hold
// handles to, both owned by the render area above. The texture is the render
// area's K7Texture itself: declared here under its stored name, with its
// handle types, which render/k7texture.cpp describes and instantiates, so a
// Handle<K7Texture> held here loads the real texture. The mesh is still a
// stand-in under its stored name, abstract and without extension, which the
// render area replaces, name unchanged; until then such handles load nothing.
#pragma once

#include "gameengine/meta/metahandle.h"
#include "gameengine/meta/metaintrinsics.h"
#include "gameengine/meta/metatypename.h"

class K7Texture;

namespace StandIns {
class D3DMesh {};
}  // namespace StandIns

QV_META_TYPE_NAME(K7Texture, "class K7Texture");
QV_META_TYPE_NAME(StandIns::D3DMesh, "class D3DMesh");
QV_META_DECLARE_TYPE(K7Texture);
QV_META_DECLARE_TYPE(StandIns::D3DMesh);
QV_DECLARE_HANDLES(K7Texture);
