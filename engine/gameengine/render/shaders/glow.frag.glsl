// FX_Glow: the scene colour (input 0) with the glow's four blur levels
// (inputs 1 to 4: half, quarter, eighth and sixteenth size) added, the
// finer levels weighted more, so a glowing surface spills light past its
// edges with a soft falloff: colour + 0.5 b1 + 0.5 b2 + 0.75 b3 + 1.0 b4.
// The output is the scene colour's own target, so the scene colour is read
// at the pixel itself (what a filtered read at the pixel's centre gives);
// the smaller blur levels are read filtered.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sPostInput1;
layout(binding = QV_SRV(2)) uniform sampler2D Sampler_sPostInput2;
layout(binding = QV_SRV(3)) uniform sampler2D Sampler_sPostInput3;
layout(binding = QV_SRV(4)) uniform sampler2D Sampler_sPostInput4;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    vec4 scene = texelFetch(Sampler_sPostInput0, ivec2(gl_FragCoord.xy), 0);
    vec3 glow = 0.5 * texture(Sampler_sPostInput1, vTexCoord).rgb + 0.5 * texture(Sampler_sPostInput2, vTexCoord).rgb +
                0.75 * texture(Sampler_sPostInput3, vTexCoord).rgb + 1.0 * texture(Sampler_sPostInput4, vTexCoord).rgb;
    outColor = vec4(scene.rgb + glow, scene.a);
}
