// Compute skinning: one thread per vertex of a level of detail blends up to
// four bone matrices with 16-bit weights and writes the skinned position and
// the level's normal-like vectors into the output set of this frame, with the
// arithmetic of the processor kernels (weights times 1/65535, bone 1 = 255
// takes bone 0 whole, truncated and saturated encodings).
//
// Every input and output is a raw view of 32-bit words whose range starts at
// the vertex (first vertex rounded down to a multiple of four); thread i
// handles vertex i of the ranges, for sMeshVertexCount threads. A range's
// element size in words is its length over the vertex count.
//
// Defines: SKIN_<n>_NORMAL (n = 0..3 normal-like streams) and
// SKIN_POSITION_AS_FLOAT3 (three float32 source positions; else four unorm16
// placed by BufferInstance's position scale, w scale and offset).
//
// Inputs: sBufferInput0 positions, 1 weights (four unorm16, or four unorm8 in
// one word), 2 bone indices (four uint8), 3.. the streams (four unorm8 read
// as byte / 255 x 2 - 1, or three float32 with w = 1). Outputs:
// sBufferOutput0 positions (four unorm16 of the position placed in the
// object's skeleton box: times BufferObject's inverse animated position
// scale plus its inverse bias, truncated, the low 16 bits kept, w = 0; the
// draws read them back with the scale and bias), 1.. the streams (four snorm8: the component times
// 127.5, truncated and saturated). sSkinningBuffer holds three rows per bone
// (the transposed 3x4 matrix) in a buffer of six rows per bone; a bone index
// at or past that count takes the identity.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

#if defined(SKIN_3_NORMAL)
#define SKIN_NORMAL_COUNT 3
#elif defined(SKIN_2_NORMAL)
#define SKIN_NORMAL_COUNT 2
#elif defined(SKIN_1_NORMAL)
#define SKIN_NORMAL_COUNT 1
#else
#define SKIN_NORMAL_COUNT 0
#endif

QV_PARAMETER_BLOCK(BufferMesh, 0);
QV_PARAMETER_BLOCK(BufferObject, 1);
#if !defined(SKIN_POSITION_AS_FLOAT3)
QV_PARAMETER_BLOCK(BufferInstance, 2);
#endif

layout(binding = QV_SRV(0)) uniform samplerBuffer sSkinningBuffer;
layout(std430, binding = QV_SRV_BUFFER(1)) readonly buffer sBufferInput0 { uint sPositionWords[]; };
layout(std430, binding = QV_SRV_BUFFER(2)) readonly buffer sBufferInput1 { uint sWeightWords[]; };
layout(std430, binding = QV_SRV_BUFFER(3)) readonly buffer sBufferInput2 { uint sIndexWords[]; };
layout(std430, binding = QV_UAV_BUFFER(0)) writeonly buffer sBufferOutput0 { uint sPositionOut[]; };
#if defined(SKIN_1_NORMAL) || defined(SKIN_2_NORMAL) || defined(SKIN_3_NORMAL)
layout(std430, binding = QV_SRV_BUFFER(4)) readonly buffer sBufferInput3 { uint sVector0Words[]; };
layout(std430, binding = QV_UAV_BUFFER(1)) writeonly buffer sBufferOutput1 { uint sVector0Out[]; };
#endif
#if defined(SKIN_2_NORMAL) || defined(SKIN_3_NORMAL)
layout(std430, binding = QV_SRV_BUFFER(5)) readonly buffer sBufferInput4 { uint sVector1Words[]; };
layout(std430, binding = QV_UAV_BUFFER(2)) writeonly buffer sBufferOutput2 { uint sVector1Out[]; };
#endif
#if defined(SKIN_3_NORMAL)
layout(std430, binding = QV_SRV_BUFFER(6)) readonly buffer sBufferInput5 { uint sVector2Words[]; };
layout(std430, binding = QV_UAV_BUFFER(3)) writeonly buffer sBufferOutput3 { uint sVector2Out[]; };
#endif

const float kWeightScale = 1.5259022e-05;  // 1 / 65535 as the kernels round it
const uint kNoBone = 255u;

struct BlendedRows {
    vec4 r0;
    vec4 r1;
    vec4 r2;
};

void AddBone(inout BlendedRows m, uint bone, float weight, int boneCount) {
    vec4 c0 = vec4(1.0, 0.0, 0.0, 0.0), c1 = vec4(0.0, 1.0, 0.0, 0.0), c2 = vec4(0.0, 0.0, 1.0, 0.0);
    if (int(bone) < boneCount) {
        c0 = texelFetch(sSkinningBuffer, int(bone) * 3);
        c1 = texelFetch(sSkinningBuffer, int(bone) * 3 + 1);
        c2 = texelFetch(sSkinningBuffer, int(bone) * 3 + 2);
    }
    m.r0 += weight * c0;
    m.r1 += weight * c1;
    m.r2 += weight * c2;
}

// Element size in words of a range holding `count` vertices.
uint StrideOf(uint words, uint count) { return max(words / count, 1u); }

vec4 ReadVector(uint stride, uint w0, uint w1, uint w2) {
    if (stride >= 3u) return vec4(uintBitsToFloat(w0), uintBitsToFloat(w1), uintBitsToFloat(w2), 1.0);
    vec4 b = vec4(uvec4(w0, w0 >> 8u, w0 >> 16u, w0 >> 24u) & 0xFFu);
    return b * (1.0 / 255.0) * 2.0 - 1.0;
}

uint EncodeSnorm8(vec4 v) {
    ivec4 b = clamp(ivec4(clamp(v * 127.5, -129.0, 128.0)), ivec4(-128), ivec4(127));
    uvec4 u = uvec4(b) & 0xFFu;
    return u.x | (u.y << 8u) | (u.z << 16u) | (u.w << 24u);
}

vec4 TransformVector(BlendedRows m, vec4 d) {
    return vec4(dot(m.r0.xyz, d.xyz), dot(m.r1.xyz, d.xyz), dot(m.r2.xyz, d.xyz), d.w);
}

void main() {
    uint v = gl_GlobalInvocationID.x;
    uint count = sMeshVertexCount;
    if (v >= count || v >= sMeshDstVertexCapacity) return;
    int boneCount = textureSize(sSkinningBuffer) / 6;

    // The blended matrix.
    uint indices = sIndexWords[v];
    uint b0 = indices & 0xFFu, b1 = (indices >> 8u) & 0xFFu, b2 = (indices >> 16u) & 0xFFu,
         b3 = indices >> 24u;
    BlendedRows m;
    m.r0 = vec4(0.0);
    m.r1 = vec4(0.0);
    m.r2 = vec4(0.0);
    if (b1 == kNoBone) {
        AddBone(m, b0, 1.0, boneCount);
    } else {
        uint weightStride = StrideOf(uint(sWeightWords.length()), count);
        vec4 w;
        if (weightStride >= 2u) {
            uint lo = sWeightWords[v * weightStride], hi = sWeightWords[v * weightStride + 1u];
            w = vec4(uvec4(lo & 0xFFFFu, lo >> 16u, hi & 0xFFFFu, hi >> 16u)) * kWeightScale;
        } else {
            uint word = sWeightWords[v];
            w = vec4(uvec4(word, word >> 8u, word >> 16u, word >> 24u) & 0xFFu) * (1.0 / 255.0);
        }
        AddBone(m, b0, w.x, boneCount);
        AddBone(m, b1, w.y, boneCount);
        if (b2 != kNoBone) {
            AddBone(m, b2, w.z, boneCount);
            if (b3 != kNoBone) AddBone(m, b3, w.w, boneCount);
        }
    }

    // The position.
    uint positionStride = StrideOf(uint(sPositionWords.length()), count);
    uint at = v * positionStride;
    vec3 p;
#if defined(SKIN_POSITION_AS_FLOAT3)
    p = vec3(uintBitsToFloat(sPositionWords[at]), uintBitsToFloat(sPositionWords[at + 1u]),
             uintBitsToFloat(sPositionWords[at + 2u]));
#else
    uint lo = sPositionWords[at], hi = sPositionWords[at + 1u];
    vec4 q = vec4(uvec4(lo & 0xFFFFu, lo >> 16u, hi & 0xFFFFu, hi >> 16u)) * (1.0 / 65535.0);
    p = q.xyz * sMeshPositionScale + q.w * sMeshPositionWScale + sMeshPositionOffset;
#endif
    vec4 h = vec4(p, 1.0);
    precise vec3 skinned = vec3(dot(m.r0, h), dot(m.r1, h), dot(m.r2, h));
    precise vec3 placed = skinned * sObjectAnimatedPositionInvScale + sObjectAnimatedPositionInvBias;
    precise vec3 scaled = placed * 65535.0;
    // Truncation toward zero, the low 16 bits kept (values outside 0..1 wrap).
    uvec3 o = uvec3(ivec3(clamp(scaled, -2147483520.0, 2147483520.0))) & 0xFFFFu;
    sPositionOut[v * 2u] = o.x | (o.y << 16u);
    sPositionOut[v * 2u + 1u] = o.z;

    // The normal-like vectors, each one word per vertex.
#if SKIN_NORMAL_COUNT >= 1
    {
        uint s = StrideOf(uint(sVector0Words.length()), count), a = v * s;
        sVector0Out[v] = EncodeSnorm8(TransformVector(
            m, ReadVector(s, sVector0Words[a], s >= 3u ? sVector0Words[a + 1u] : 0u,
                          s >= 3u ? sVector0Words[a + 2u] : 0u)));
    }
#endif
#if SKIN_NORMAL_COUNT >= 2
    {
        uint s = StrideOf(uint(sVector1Words.length()), count), a = v * s;
        sVector1Out[v] = EncodeSnorm8(TransformVector(
            m, ReadVector(s, sVector1Words[a], s >= 3u ? sVector1Words[a + 1u] : 0u,
                          s >= 3u ? sVector1Words[a + 2u] : 0u)));
    }
#endif
#if SKIN_NORMAL_COUNT >= 3
    {
        uint s = StrideOf(uint(sVector2Words.length()), count), a = v * s;
        sVector2Out[v] = EncodeSnorm8(TransformVector(
            m, ReadVector(s, sVector2Words[a], s >= 3u ? sVector2Words[a + 1u] : 0u,
                          s >= 3u ? sVector2Words[a + 2u] : 0u)));
    }
#endif
}
