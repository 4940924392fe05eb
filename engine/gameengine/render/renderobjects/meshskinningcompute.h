// Compute skinning: what the dispatch of the mesh update binds for the
// programs "CS_ApplySkinning_0Normal" .. "CS_ApplySkinning_Float3Position_3Normal"
// (effect types 172 to 179, engine/gameengine/render/shaders/applyskinning.comp.glsl)
// and "CS_ClearIndirectDraw" (181, clearindirectdraw.comp.glsl): the program of
// a level, the parameter ids, the word ranges of the input and output views
// and the `BufferMesh` words.
//
// The programs read and write raw views: every skinning input and output
// buffer must be made with the raw usage bit (eGFXPlatformBuffer_Raw, 0x20)
// besides its shader-resource (0x8) or unordered-access (0x10) bit. The
// dispatch binds (ids of K7EffectParameterTable):
//   3  BufferObject       sObjectAnimatedPositionScale / Bias: the output
//                         positions are skinned x scale + bias, in 0..1 (the
//                         processor path's 1 / (max - min) and -min / (max - min))
//   4  BufferInstance     (unorm16 positions only) sMeshPositionScale,
//                         sMeshPositionWScale, sMeshPositionOffset: the source
//                         position is xyz x scale + w x w scale + offset (from
//                         the copy of the level's group)
//   22 BufferMesh         words 0 and 1: the dispatch's vertex count; word 2:
//                         the extra stream count (WriteBufferMeshWords)
//   30 sSkinningBuffer    the bone buffer, format 4 (four float32), six rows
//                         per bone of which the first three per bone are
//                         FillBoneMatrixRows's; bones at or past the count
//                         (the buffer's rows / 6) take the identity
//   48 .. 50              positions (four unorm16 = format 26, or three float32
//                         = format 3 for the Float3Position programs), weights
//                         (four unorm16, format 26), bone indices (four uint8,
//                         format 32; 255 in b1, b2, b3 marks an empty influence)
//   51 .. 53              the normal-like streams in the order normal (1, 0),
//                         tangent (2, 0), smoothed normal (1, 1): four unorm8
//                         (format 38) or three float32 (format 3)
//   56                    the output set's positions, format 26 (8 bytes)
//   57 .. 59              the output streams, format 37 (4 bytes)
// each input and output with the word range of SkinningWordRange: the views
// start at the level's first vertex rounded down to a multiple of four, so
// that every view starts on a 16-byte boundary, and thread i skins vertex i
// of the views. "CS_ClearIndirectDraw" binds id 36 (sBufferIndirectArgs, a
// U32 buffer with the unordered-access bit) and runs one thread per batch.
#pragma once

#include <cstdint>

#include "gameengine/render/gfx/gfxplatform.h"

namespace K7MeshSkinningCompute {

constexpr int32_t kUnorm16PositionProgram = 172;  // + the extra stream count
constexpr int32_t kFloat3PositionProgram = 176;   // + the extra stream count
constexpr int32_t kClearIndirectDrawProgram = 181;
constexpr uint32_t kMaxExtraStreams = 3;

// Parameter ids of the dispatch.
constexpr uint32_t kParameterObject = 3;
constexpr uint32_t kParameterInstance = 4;
constexpr uint32_t kParameterMesh = 22;
constexpr uint32_t kParameterBones = 30;
constexpr uint32_t kParameterIndirectArgs = 36;
constexpr uint32_t kParameterFirstInput = 48;   // positions, weights, indices, then the streams
constexpr uint32_t kParameterFirstOutput = 56;  // positions, then the streams

// Threads per group of every program; the dispatch gives threads.
constexpr uint32_t kGroupSize = 64;
// Rows the bone buffer holds per bone, and rows written per bone.
constexpr uint32_t kBoneBufferRowsPerBone = 6;
constexpr uint32_t kBoneRowsPerBone = 3;
// Words of the clear program's record per batch.
constexpr uint32_t kIndirectArgsWordsPerBatch = 5;

// The words of `BufferMesh` the programs read.
enum : uint32_t {
    eMeshWord_VertexCount = 0,        // "sMeshVertexCount"
    eMeshWord_DstVertexCapacity = 1,  // "sMeshDstVertexCapacity"
    eMeshWord_NormalCount = 2,        // "sMeshNormalCount"
};

// The effect type for a level: 172 + n for unorm16 positions, 176 + n for
// float32 ones; -1 for more than three extra streams.
int32_t ProgramType(bool float3Positions, uint32_t extraStreams);

// Threads of a level's dispatch: its vertex count plus its first vertex mod 4
// (the vertices between the rounded-down start and the first one are skinned too).
uint32_t DispatchVertexCount(uint32_t vertexStart, uint32_t vertexCount);

// A view's range in 32-bit words over a buffer of `stride`-byte elements:
// first = floor(vertexStart / 4) x stride, count = v x stride / 4 with v the
// dispatch's vertex count.
struct WordRange {
    uint32_t mFirst = 0;
    uint32_t mCount = 0;
};
WordRange SkinningWordRange(uint32_t vertexStart, uint32_t vertexCount, uint32_t stride);

// Whether the programs can read a buffer as skinning input `input` (0
// positions: format 26, or 3 for the Float3Position programs; 1 weights: 26
// or 38; 2 bone indices: 32; 3 .. 5 the streams: 38 or 3) or write it as
// output `output` (0 positions: format 26; 1 .. 3 the streams: 37): the raw
// bit and the shader-resource bit (inputs) or the unordered-access bit
// (outputs) set, and a format of the role. A level with a buffer that fails
// is not skinned by these programs (it falls back to another mode).
bool IsReadableInput(uint32_t input, uint32_t bufferUsage, int32_t format);
bool IsWritableOutput(uint32_t output, uint32_t bufferUsage, int32_t format);

// Writes the three words the programs read into a `BufferMesh` block.
void WriteBufferMeshWords(uint32_t* block, uint32_t vertexStart, uint32_t vertexCount, uint32_t extraStreams);

}  // namespace K7MeshSkinningCompute
