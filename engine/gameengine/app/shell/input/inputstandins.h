// The texture and mesh classes that cursors, rollovers and cameras hold
// handles to, both owned by the render area above: the render area's
// K7Texture and D3DMesh themselves, declared here under their stored names
// with their handle types, which render/gfx/k7texture.cpp and the render area's
// mesh table describe and instantiate, so a Handle<K7Texture> or
// Handle<D3DMesh> held here loads the real resource.
#pragma once

#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"

class K7Texture;
class D3DMesh;

QV_META_TYPE_NAME(K7Texture, "class K7Texture");
QV_META_TYPE_NAME(D3DMesh, "class D3DMesh");
QV_META_DECLARE_TYPE(K7Texture);
QV_META_DECLARE_TYPE(D3DMesh);
QV_DECLARE_HANDLES(K7Texture);
QV_DECLARE_HANDLES(D3DMesh);
