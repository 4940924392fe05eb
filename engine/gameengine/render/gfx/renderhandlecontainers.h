// The registered array and lists of the render area's texture and mesh
// handles. Nothing in the engine holds them; stored data that names their
// types makes them through their descriptions.
#pragma once

#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/list.h"

QV_DECLARE_CONTAINER(DCArray<Handle<K7Texture>>);
QV_DECLARE_CONTAINER(List<Handle<K7Texture>>);
QV_DECLARE_CONTAINER(List<Handle<D3DMesh>>);
