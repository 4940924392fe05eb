// FX_MergeColorDepth: the scene colour with the scene's linear depth in
// alpha, for the depth of field and the final colour pass to read in one
// fetch. Input 0 is the HDR scene colour, input 1 the opaque linear depth
// (view depth over the far plane, in red), input 2 the alpha meshes' linear
// depth. An alpha mesh in front of the opaque surface gives its depth; a
// texel no alpha mesh wrote holds 0 there (or the target was never drawn)
// and keeps the opaque depth.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sPostInput1;
layout(binding = QV_SRV(2)) uniform sampler2D Sampler_sPostInput2;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    vec3 color = texture(Sampler_sPostInput0, vTexCoord).rgb;
    float depth = texture(Sampler_sPostInput1, vTexCoord).r;
    float alphaDepth = texture(Sampler_sPostInput2, vTexCoord).r;
    if (alphaDepth > 0.0) depth = min(depth, alphaDepth);
    outColor = vec4(color, depth);
}
