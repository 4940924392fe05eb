// The processor skinning kernels: 37 specialised loops, one per combination
// of source position format, source vector format, vector count and output
// formats, that blend up to four bone matrices per vertex with 16-bit weights
// and write the skinned position and up to three normal-like vectors.
//
// Vertex formats: 3 = three float32, 6 = four float16, 25 = four snorm16,
// 26 = four unorm16, 37 = four snorm8, 38 = four unorm8.
//
// Each loop is four-wide single precision (one matrix row per SSE register)
// with no format branches. The members that read or write float16 positions
// come in two forms giving identical bytes: one using the F16C conversion
// instructions, chosen at run time when the processor has them, and one over
// the engine's half conversion (round to nearest even; NaNs converted as F16C
// converts them).
//
// Bone indices are used as stored: the palette a kernel reads must have 256
// matrices, so any index byte reads inside it.
//
// Any thread; the kernels keep no state.
#pragma once

#include <cstdint>

// (position output, vector output, source vertex records, source weight
// records, vertex count, output scale (three floats), output offset (three
// floats), palette of 256 row-major 4x4 float matrices, 16-byte aligned).
using K7MeshSkinningKernel = void (*)(uint8_t* positionOut, uint8_t* vectorOut, const uint8_t* vertices,
                                      const uint8_t* weights, uint32_t count, const float* scale,
                                      const float* offset, const float* palette);

// One member of the family: its formats and the bytes it reads and writes
// per vertex.
struct K7MeshSkinningKernelRow {
    uint32_t mNormalCount;
    int32_t mPositionFormat;
    int32_t mNormalFormat;  // 0 when the member has no vectors
    int32_t mOutputPositionFormat;
    int32_t mOutputNormalFormat;  // 0 when the member has no vectors
    uint32_t mSourceStride;
    uint32_t mPositionBytes;
    uint32_t mVectorBytes;  // all N vectors of one vertex
};

namespace K7MeshSkinningKernels {

constexpr int kRowCount = 37;
// The palette size every kernel may index: one matrix per possible bone byte.
constexpr uint32_t kPaletteEntries = 256;

enum class HalfPath {
    Automatic,  // F16C when the processor has it, else the scalar conversion
    Scalar,
    F16C,
};

// Row 0 .. 36 of the family.
const K7MeshSkinningKernelRow& Row(int row);

// The row for a combination (weight format 26 is required; the normal
// formats are not looked at when the count is 0), or -1 when none fits.
int FindRow(int32_t positionFormat, int32_t weightFormat, int32_t normalFormat, uint32_t normalCount,
            int32_t outputPositionFormat, int32_t outputNormalFormat);

// A row's kernel in the given half path (rows without float16 positions
// have one form, returned for every path). F16C asked for on a processor
// without it answers the scalar form.
K7MeshSkinningKernel Kernel(int row, HalfPath path = HalfPath::Automatic);

// Whether the processor has the F16C instructions (and the AVX state they need).
bool HasF16C();

// The half conversions of the scalar form, giving the bytes F16C gives.
uint16_t FloatToHalfLikeF16C(float value);
float HalfToFloatLikeF16C(uint16_t half);

}  // namespace K7MeshSkinningKernels
