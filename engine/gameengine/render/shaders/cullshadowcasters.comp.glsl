// Turns the frame's shadow-caster batch records into indirect draws: one
// thread per instance slot reads its two 16-byte elements (element 0: the
// caster's world sphere, centre and radius as floats; element 1: first
// index, triangle count, base vertex, 0) and writes the slot's five draw
// arguments (a triangle list's index count, one instance or none, first
// index, base vertex, the slot) and its start instance. A slot whose radius
// is not above 0 (a slot left zeroed) or that has no triangles draws nothing.
// Threads past the last slot of the buffers do nothing.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(std430, binding = QV_SRV_BUFFER(0)) readonly buffer sBufferMeshBounds { uvec4 sBatchData[]; };
layout(std430, binding = QV_UAV_BUFFER(0)) buffer sBufferIndirectArgs { uint sIndirectArgs[]; };
layout(std430, binding = QV_UAV_BUFFER(1)) buffer sBufferStartInstance { uint sStartInstance[]; };

void main() {
    uint slot = gl_GlobalInvocationID.x;
    if (slot >= uint(sStartInstance.length()) || slot * 2u + 1u >= uint(sBatchData.length()) ||
        slot * 5u + 4u >= uint(sIndirectArgs.length()))
        return;
    uvec4 sphere = sBatchData[slot * 2u];
    uvec4 draw = sBatchData[slot * 2u + 1u];
    bool visible = uintBitsToFloat(sphere.w) > 0.0 && draw.y != 0u;
    uint first = slot * 5u;
    sIndirectArgs[first] = draw.y * 3u;
    sIndirectArgs[first + 1u] = visible ? 1u : 0u;
    sIndirectArgs[first + 2u] = draw.x;
    sIndirectArgs[first + 3u] = draw.z;
    sIndirectArgs[first + 4u] = slot;
    sStartInstance[slot] = slot;
}
