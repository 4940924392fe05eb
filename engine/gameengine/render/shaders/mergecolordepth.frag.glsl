// FX_MergeColorDepth: the scene colour with the scene's linear depth in
// alpha, for the depth of field and the final colour pass to read in one
// fetch. Input 0 is the HDR scene colour, input 1 the opaque linear depth
// (view-space depth in red), input 2 the alpha meshes' linear depth (over
// the far plane, as its unorm target holds it). Alpha is the view depth
// over the camera's far plane: 0 at the eye, 1 at the far plane. An alpha
// mesh in front of the opaque surface gives its depth; a texel no alpha
// mesh wrote holds 0 there (or the target was never drawn) and keeps the
// opaque depth. The scene colour and the opaque depth are the size of the
// output: each pixel reads its own texel of them, unfiltered.
QV_PARAMETER_BLOCK(BufferCamera, 0);
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sPostInput1;
layout(binding = QV_SRV(2)) uniform sampler2D Sampler_sPostInput2;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    const ivec2 p = ivec2(gl_FragCoord.xy);
    vec3 color = texelFetch(Sampler_sPostInput0, p, 0).rgb;
    float depth = texelFetch(Sampler_sPostInput1, p, 0).r / max(sCameraFar, 1e-6);
    float alphaDepth = texture(Sampler_sPostInput2, vTexCoord).r;
    if (alphaDepth > 0.0) depth = min(depth, alphaDepth);
    outColor = vec4(color, depth);
}
