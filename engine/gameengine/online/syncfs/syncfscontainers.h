// The described containers of the sync file systems' raw pointers: the file
// entries of a folder in a list and by name, and the file systems by name.
// The manager keeps its own maps; these describe values made through the
// type functions. A raw pointer carries nothing through a stream: a stored
// container keeps its count and one empty object an element, and a read
// element is null.
#pragma once

#include "gameengine/meta/system/containers/list.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/online/syncfs/syncfs.h"

QV_META_TYPE_NAME(SyncFs::FileInfo, "struct SyncFs::FileInfo");
QV_META_TYPE_NAME(SyncFs::FileSystem, "class SyncFs::FileSystem");

QV_DECLARE_CONTAINER(List<SyncFs::FileInfo*>);
QV_DECLARE_CONTAINER(Map<String, SyncFs::FileInfo*>);
QV_DECLARE_CONTAINER(Map<String, SyncFs::FileSystem*>);
