// FX_GlowPrepare: the glow's source at the blur target's size: the HDR scene
// colour (input 0) weighted by the glow intensity the meshes' Glow pass
// wrote (input 1, red; 0 where nothing glows), each read bilinearly at the
// centre of the smaller target's texel.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sPostInput1;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    vec3 color = texture(Sampler_sPostInput0, vTexCoord).rgb;
    float intensity = texture(Sampler_sPostInput1, vTexCoord).r;
    outColor = vec4(color * intensity, intensity);
}
