// FX_MergeColorDepth: the scene colour with the scene's linear depth in
// alpha, for the depth of field and the final colour pass to read in one
// fetch. Input 0 is the HDR scene colour, input 1 the opaque linear depth
// (view-space depth in red), input 2 the alpha meshes' linear depth (over
// the far plane, as its unorm target holds it). Alpha is the view depth
// over the camera's far plane: 0 at the eye, 1 at the far plane. An alpha
// mesh in front of the opaque surface gives its depth; a texel no alpha
// mesh wrote holds 0 there (or the target was never drawn) and keeps the
// opaque depth.
//
// The output has the scene colour's size: the scene colour, and each depth
// map of that size, is read at the pixel itself (what a filtered read at the
// pixel's centre gives); a map of another size is read filtered.
QV_PARAMETER_BLOCK(BufferCamera, 0);
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sPostInput1;
layout(binding = QV_SRV(2)) uniform sampler2D Sampler_sPostInput2;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

float AtPixel(sampler2D map, ivec2 p, ivec2 size) {
    return textureSize(map, 0) == size ? texelFetch(map, p, 0).r : texture(map, vTexCoord).r;
}

void main() {
    const ivec2 p = ivec2(gl_FragCoord.xy);
    const ivec2 size = textureSize(Sampler_sPostInput0, 0);
    vec3 color = texelFetch(Sampler_sPostInput0, p, 0).rgb;
    float depth = AtPixel(Sampler_sPostInput1, p, size) / max(sCameraFar, 1e-6);
    float alphaDepth = AtPixel(Sampler_sPostInput2, p, size);
    if (alphaDepth > 0.0) depth = min(depth, alphaDepth);
    outColor = vec4(color, depth);
}
