// FX_FinalResolve: the composed back buffer onto the presented surface,
// texel for texel. The back buffer already holds display values (its
// target is sRGB), so the resolve converts nothing: what the last post
// effect wrote is what the screen shows.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(location = 0) out vec4 outColor;

void main() {
    ivec2 size = textureSize(Sampler_sPostInput0, 0);
    outColor = texelFetch(Sampler_sPostInput0, min(ivec2(gl_FragCoord.xy), size - 1), 0);
}
