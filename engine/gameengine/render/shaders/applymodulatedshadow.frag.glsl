// FX_ApplyModulatedShadow: the deferred modulated shadows (input 0, red: 1
// where the pixel is lit, 0 in full shadow) darken the scene colour. The
// entry's state blends colour as source x (1 - source alpha) + destination
// x source alpha and keeps the destination's alpha, so the shader writes
// black with the light amount as alpha: the scene is multiplied by it.
// With a second colour target (the G-buffer's shadow term at the lowest
// quality) the same amount goes there.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outShadow;

void main() {
    float lit = clamp(texture(Sampler_sPostInput0, vTexCoord).r, 0.0, 1.0);
    outColor = vec4(0.0, 0.0, 0.0, lit);
    outShadow = vec4(0.0, 0.0, 0.0, lit);
}
