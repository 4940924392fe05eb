// Compute skinning: the program of a level and the ranges of its views.
#include "gameengine/render/renderobjects/meshskinningcompute.h"

namespace K7MeshSkinningCompute {

// The limit keeps the two program ranges apart: four streams on 172 would give 176, a program for
// float positions. Three streams with float positions give 179.
int32_t ProgramType(bool float3Positions, uint32_t extraStreams) {
    if (extraStreams > kMaxExtraStreams) return -1;
    return (float3Positions ? kFloat3PositionProgram : kUnorm16PositionProgram) + int32_t(extraStreams);
}

uint32_t DispatchVertexCount(uint32_t vertexStart, uint32_t vertexCount) {
    return vertexCount + vertexStart % 4;
}

// Start 10, count 20 and stride 8 give first word 16 (byte 64, vertex 8) and 22 x 8 / 4 = 44
// words, up to vertex 29. Dividing before multiplying does the rounding down, and four elements of
// stride bytes are exactly stride words.
WordRange SkinningWordRange(uint32_t vertexStart, uint32_t vertexCount, uint32_t stride) {
    WordRange r;
    r.mFirst = vertexStart / 4 * stride;
    r.mCount = uint32_t(uint64_t(DispatchVertexCount(vertexStart, vertexCount)) * stride / 4);
    return r;
}

bool IsReadableInput(uint32_t input, uint32_t bufferUsage, int32_t format) {
    constexpr uint32_t kBits = eGFXPlatformBuffer_ShaderResource | eGFXPlatformBuffer_Raw;
    // Both bits must be present; a buffer with only one of them is refused.
    if ((bufferUsage & kBits) != kBits) return false;
    switch (input) {
        case 0:
            return format == eGFXPlatformFormat_UN16x4 || format == eGFXPlatformFormat_F32x3;
        case 1:
            return format == eGFXPlatformFormat_UN16x4 || format == eGFXPlatformFormat_UN8x4;
        case 2:
            return format == eGFXPlatformFormat_U8x4;
        default:
            return input < 3 + kMaxExtraStreams &&
                   (format == eGFXPlatformFormat_UN8x4 || format == eGFXPlatformFormat_F32x3);
    }
}

bool IsWritableOutput(uint32_t output, uint32_t bufferUsage, int32_t format) {
    constexpr uint32_t kBits = eGFXPlatformBuffer_UnorderedAccess | eGFXPlatformBuffer_Raw;
    // Testing the index here lets the line below treat every output other than 0 as a stream.
    if ((bufferUsage & kBits) != kBits || output > kMaxExtraStreams) return false;
    return format == (output == 0 ? eGFXPlatformFormat_UN16x4 : eGFXPlatformFormat_SN8x4);
}

void WriteBufferMeshWords(uint32_t* block, uint32_t vertexStart, uint32_t vertexCount,
                          uint32_t extraStreams) {
    // The same padded count goes into both words, matching the views' length; words past the third
    // are left alone.
    const uint32_t v = DispatchVertexCount(vertexStart, vertexCount);
    block[eMeshWord_VertexCount] = v;
    block[eMeshWord_DstVertexCapacity] = v;
    block[eMeshWord_NormalCount] = extraStreams;
}

}  // namespace K7MeshSkinningCompute
