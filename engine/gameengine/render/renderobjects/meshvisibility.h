// What the mesh object's visibility asks of the frame builder's occlusion:
// the query it describes and the occlusion services of its views.
#pragma once

#include <cstdint>

#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"

class K7OcclusionMeshData;
struct K7OcclusionQuery;
struct RenderObjectListEntry;

// What the mesh's visibility queries carry: the agent's name, the query
// value, the flag set for a first view while the camera takes user input,
// the world sphere and the eight world corners.
struct MeshQueryDesc {
    Symbol mName;
    float mQueryValue = 1.0f;
    bool mbUserInput = false;
    Sphere mSphere;
    Vector3 mCorners[8];
};

// What the mesh asks of the frame builder's occlusion for the views of its
// list entry (each view's query set); the scene pipeline registers it.
// Without it the visibility set-up asks nothing.
class MeshOcclusionServices {
public:
    // The mesh's entries of one view, kept by the frame builder's view
    // entry: the object entry and the per-instance array.
    struct ViewEntry {
        K7OcclusionQuery* mpObjectEntry = nullptr;
        K7OcclusionQuery** mpInstanceEntries = nullptr;
        int32_t mInstanceCount = 0;
        int32_t mViewKind = 0;
    };
    virtual ~MeshOcclusionServices() = default;
    virtual ViewEntry* GetViewEntry(RenderObjectListEntry* entry, int32_t view) = 0;
    virtual K7OcclusionQuery* QueryObjectWithBox(int32_t view, const MeshQueryDesc& desc) = 0;
    // The set's fixed entries (1: always visible).
    virtual K7OcclusionQuery* GetEntry(int32_t view, uint8_t index) = 0;
    virtual K7OcclusionQuery* AddObjectQuery(int32_t view, const K7OcclusionMeshData* mesh, const Matrix4& world) = 0;
    virtual K7OcclusionQuery* QueryObject(int32_t view, const MeshQueryDesc& desc) = 0;
    // Frame-heap room for one entry per mesh instance.
    virtual K7OcclusionQuery** AllocateInstanceEntries(int32_t view, int32_t count) = 0;
    // "May be visible": pending results count as visible.
    virtual bool IsNotHidden(K7OcclusionQuery* query) = 0;
    virtual bool WaitForResults(K7OcclusionQuery* query) = 0;
};
