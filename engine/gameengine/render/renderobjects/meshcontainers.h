// The described containers of the mesh render object's and the material
// instances' run-time state: arrays of light-environment groups, material
// instances, material transforms and 16-bit indices, the texture maps by
// slot, and the set of meshes by address. The records are memberless to the
// meta system: a stream carries a container's count and one empty object an
// element, which reads back as a default record. The owners keep their own
// storage; these describe values made through the type functions, whose
// copies follow each record's own copy rules (handles gain a reference, a
// material instance's in-use lock is taken again, a light-environment
// group's lights buffer gains a reference).
#pragma once

#include <cstdint>

#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/render/gfx/k7gfxresource.h"
#include "gameengine/render/materials/k7materialinstance.h"
#include "gameengine/render/renderobjects/rendermesh.h"

// Releases two consecutive groups of five counted GPU resources (a mesh
// instance's per-pass buffers): the second group first, each group from its
// last resource to its first. Each slot is empty before its resource hears
// of the release; empty slots are passed over.
inline void ReleaseGPUResourceGroups(Ptr<K7GFXResource> (&groups)[2][5]) {
    for (int32_t group = 1; group >= 0; --group)
        for (int32_t i = 4; i >= 0; --i)
            groups[group][i].Clear();
}

// The GPU buffers one mesh instance can bind beyond its mesh's: a word and
// two groups of five counted buffers, all empty on construction, released
// through ReleaseGPUResourceGroups. (The mesh instance keeps its live
// skinning buffers in K7MeshInstanceSkinning; this is the described record
// the type functions make.)
struct MeshInstanceBufferSet {
    MeshInstanceBufferSet() = default;
    MeshInstanceBufferSet(const MeshInstanceBufferSet&) = default;
    MeshInstanceBufferSet& operator=(const MeshInstanceBufferSet&) = default;
    ~MeshInstanceBufferSet() { ReleaseGPUResourceGroups(mpBuffers); }

    uint64_t mWord = 0;
    Ptr<K7GFXResource> mpBuffers[2][5];
};

QV_META_TYPE_NAME(MeshInstanceBufferSet, "struct MeshInstanceBufferSet");
QV_META_TYPE_NAME(K7MaterialTextureOverrides, "struct K7MaterialTextureOverrides");
QV_META_TYPE_NAME(RenderObject_Mesh::LegacyTextureAnimatedValues,
                  "struct RenderObject_Mesh::LegacyTextureAnimatedValues");
QV_META_DECLARE_TYPE(MeshInstanceBufferSet);
QV_META_DECLARE_TYPE(K7MaterialTextureOverrides);
QV_META_DECLARE_TYPE(RenderObject_Mesh::LegacyTextureAnimatedValues);
QV_DECLARE_CONTAINER(DCArray<RenderObject_Mesh::LegacyTextureAnimatedValues>);

QV_META_TYPE_NAME(K7LightEnvGroupInstance, "struct K7LightEnvGroupInstance");
QV_META_TYPE_NAME(K7MaterialInstance, "class K7MaterialInstance");
QV_META_TYPE_NAME(K7MaterialTransformInstance, "struct K7MaterialTransformInstance");
QV_META_DECLARE_TYPE(K7LightEnvGroupInstance);
QV_META_DECLARE_TYPE(K7MaterialInstance);
QV_META_DECLARE_TYPE(K7MaterialTransformInstance);

QV_DECLARE_CONTAINER(DCArray<K7LightEnvGroupInstance>);
QV_DECLARE_CONTAINER(DCArray<K7MaterialInstance>);
QV_DECLARE_CONTAINER(DCArray<K7MaterialTransformInstance>);
QV_DECLARE_CONTAINER(Map<int32_t, K7Texture*>);
QV_DECLARE_CONTAINER(Set<D3DMesh*>);
