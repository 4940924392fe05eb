// Clears the indirect draw arguments of the generated lines before their
// generation: one thread per batch sets the batch's five words to a draw of
// no vertices and one instance {0, 1, 0, 0, 0}, so that the generation only
// adds vertex counts. Threads past the buffer's last whole record do nothing.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(r32ui, binding = QV_UAV(0)) uniform writeonly uimageBuffer sBufferIndirectArgs;

void main() {
    int first = int(gl_GlobalInvocationID.x) * 5;
    if (first + 5 > imageSize(sBufferIndirectArgs)) return;
    imageStore(sBufferIndirectArgs, first, uvec4(0u));
    imageStore(sBufferIndirectArgs, first + 1, uvec4(1u));
    imageStore(sBufferIndirectArgs, first + 2, uvec4(0u));
    imageStore(sBufferIndirectArgs, first + 3, uvec4(0u));
    imageStore(sBufferIndirectArgs, first + 4, uvec4(0u));
}
