// MakeMipLevel_Array: the next mip level of the array slice the simple
// block's index names.
QV_PARAMETER_BLOCK(BufferSimple, 2);
layout(binding = QV_SRV(0)) uniform sampler2DArray Sampler_sPostInput0;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() { outColor = texture(Sampler_sPostInput0, vec3(vTexCoord, float(sIndex))); }
