// FX_CompositeQuarter: the low-resolution alpha meshes (input 1, the
// quarter-size buffer cleared to transparent black, colours blended in with
// their alpha) over the scene colour (input 0), read bilinearly: scene x
// (1 - alpha) + colour. The output is the scene colour's own target, so the
// scene colour is read at the pixel itself (what a filtered read at the
// pixel's centre gives).
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sPostInput1;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    vec4 scene = texelFetch(Sampler_sPostInput0, ivec2(gl_FragCoord.xy), 0);
    vec4 quarter = texture(Sampler_sPostInput1, vTexCoord);
    outColor = vec4(scene.rgb * (1.0 - quarter.a) + quarter.rgb, scene.a);
}
