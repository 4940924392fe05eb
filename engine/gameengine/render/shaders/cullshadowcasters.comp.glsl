// Turns the frame's shadow-caster batch records into indirect draws: one
// thread per instance slot reads its two 16-byte elements (element 0: the
// caster's world sphere, centre and radius as floats; element 1: first
// index, triangle count, base vertex, 0) and writes the slot's five draw
// arguments (a triangle list's index count, one instance or none, first
// index, base vertex, the slot) and its start instance. A slot whose radius
// is not above 0 (a slot left zeroed) or that has no triangles draws nothing.
// The three buffers are typed views (four 32-bit words per batch element,
// one per argument or start instance), as the light scene binds them.
// Threads past the last slot of the buffers do nothing.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(binding = QV_SRV(0)) uniform usamplerBuffer sBufferMeshBounds;
layout(r32ui, binding = QV_UAV(0)) uniform writeonly uimageBuffer sBufferIndirectArgs;
layout(r32ui, binding = QV_UAV(1)) uniform writeonly uimageBuffer sBufferStartInstance;

void main() {
    int slot = int(gl_GlobalInvocationID.x);
    if (slot >= imageSize(sBufferStartInstance) || slot * 2 + 1 >= textureSize(sBufferMeshBounds) ||
        slot * 5 + 4 >= imageSize(sBufferIndirectArgs))
        return;
    uvec4 sphere = texelFetch(sBufferMeshBounds, slot * 2);
    uvec4 draw = texelFetch(sBufferMeshBounds, slot * 2 + 1);
    bool visible = uintBitsToFloat(sphere.w) > 0.0 && draw.y != 0u;
    int first = slot * 5;
    imageStore(sBufferIndirectArgs, first, uvec4(draw.y * 3u));
    imageStore(sBufferIndirectArgs, first + 1, uvec4(visible ? 1u : 0u));
    imageStore(sBufferIndirectArgs, first + 2, uvec4(draw.x));
    imageStore(sBufferIndirectArgs, first + 3, uvec4(draw.z));
    imageStore(sBufferIndirectArgs, first + 4, uvec4(uint(slot)));
    imageStore(sBufferStartInstance, slot, uvec4(uint(slot)));
}
