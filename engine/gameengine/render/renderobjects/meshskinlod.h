// One level's skinning (RenderObject_Mesh::SkinLOD, rendermeshskin.cpp):
// what it takes and what it records.
#pragma once

#include <cstdint>

#include "gameengine/core/math/matrix4.h"

class BoneMatrixAtlas;
struct GFXDispatch;
class K7EffectParameterGroup;
struct K7EffectParameterList;
class K7GFXVertexState;
class K7MeshData;
struct K7MeshLOD;
struct MeshInstance;
struct MeshLODInstance;
class RenderFrame;
class RenderPass;

// The level and where its skinning goes: the view's compute pass
// (compute), the draw's parameter list and the bone atlas (vertex
// shader), the base state (CPU), and the skeleton's skin matrices.
struct SkinLODContext {
    RenderFrame* mpFrame = nullptr;
    MeshInstance* mpInstance = nullptr;
    MeshLODInstance* mpLODInstance = nullptr;
    const K7MeshLOD* mpLOD = nullptr;
    const K7MeshData* mpMesh = nullptr;
    RenderPass* mpComputePass = nullptr;
    K7EffectParameterList* mpParameters = nullptr;
    BoneMatrixAtlas* mpBoneAtlas = nullptr;
    K7GFXVertexState* mpBaseState = nullptr;
    const Matrix4* mpMatrices = nullptr;
    uint32_t mMatrixCount = 0;
};
// What SkinLOD recorded: the group it bound (compute: the dispatch's
// own; vertex shader: the skinning group), the dispatch and its
// BufferMesh block.
struct SkinResult {
    K7EffectParameterGroup* mpGroup = nullptr;
    GFXDispatch* mpDispatch = nullptr;
    uint32_t* mpMeshBlock = nullptr;
};
