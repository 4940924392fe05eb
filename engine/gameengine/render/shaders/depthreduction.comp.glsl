// CS_DepthReduction_Pass0_8x8, _PassN and _PassFinal: the view's depth range
// reduced on the GPU, one 8 x 8 group a texel of the next level.
//
// Pass 0 (REDUCE_PASS0) reads the linear depth (input 0, view-space depth
// in red) and writes per group (minimum, maximum) of its texels over the
// camera's far plane into the RG16 output (parameter 133); a middle pass
// (REDUCE_PASSN) reduces such (minimum, maximum) pairs the same way. The
// final pass (REDUCE_FINAL), one group over the last level, writes the
// range in view-space units, the pair times the far plane, into
// sBufferDepthRange, the frame's range buffer (last frame's,
// sBufferPrevDepthRange, is bound beside it). Threads outside the input
// add nothing; a group that covers no texel writes the empty range (1, 0).
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

QV_PARAMETER_BLOCK(BufferCamera, 0);
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
#ifdef REDUCE_FINAL
layout(binding = QV_SRV(1)) uniform samplerBuffer sBufferPrevDepthRange;
layout(rg32f, binding = QV_UAV(0)) uniform writeonly imageBuffer sBufferDepthRange;
#else
layout(rg16, binding = QV_UAV(0)) uniform writeonly image2D Sampler_sPostOutput0;
#endif

shared vec2 sRange[64];

void main() {
    ivec2 size = textureSize(Sampler_sPostInput0, 0);
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    uint local = gl_LocalInvocationIndex;
    vec2 range = vec2(1.0, 0.0);
    if (id.x < size.x && id.y < size.y) {
        vec2 v = texelFetch(Sampler_sPostInput0, id, 0).rg;
#ifdef REDUCE_PASS0
        float z = clamp(v.r / max(sCameraFar, 1e-6), 0.0, 1.0);
        range = vec2(z, z);
#else
        range = v;
#endif
    }
    sRange[local] = range;
    barrier();
    for (uint stride = 32u; stride > 0u; stride >>= 1) {
        if (local < stride) {
            vec2 a = sRange[local], b = sRange[local + stride];
            sRange[local] = vec2(min(a.x, b.x), max(a.y, b.y));
        }
        barrier();
    }
    if (local != 0u) return;
#ifdef REDUCE_FINAL
    imageStore(sBufferDepthRange, 0, vec4(sRange[0] * sCameraFar, 0.0, 0.0));
#else
    imageStore(Sampler_sPostOutput0, ivec2(gl_WorkGroupID.xy), vec4(sRange[0], 0.0, 0.0));
#endif
}
