// FX_Copy: the first post input, unchanged.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() { outColor = texture(Sampler_sPostInput0, vTexCoord); }
