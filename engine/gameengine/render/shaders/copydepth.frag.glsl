// FX_CopyDepth: the first post input's red channel written as depth (a
// light's static shadow copied back under its dynamic casters); no colour.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(location = 0) in vec2 vTexCoord;

void main() { gl_FragDepth = texture(Sampler_sPostInput0, vTexCoord).r; }
