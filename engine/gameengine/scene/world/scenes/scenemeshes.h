// SceneMeshSet: the meshes a scene and a cinematic light rig keep by
// address, in the engine's described set (pointer order, each mesh once).
// Only the address is kept, so the mesh class is declared, not included:
// the set and its element's description are compiled with the scene.
#pragma once

#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

class RenderObject_Mesh;

using SceneMeshSet = Set<RenderObject_Mesh*>;

QV_META_TYPE_NAME(RenderObject_Mesh, "class RenderObject_Mesh");
// Nothing of a mesh is stored through the set: a stream carries its count.
QV_META_DECLARE_TYPE(RenderObject_Mesh*);
QV_DECLARE_CONTAINER(Set<RenderObject_Mesh*>);
