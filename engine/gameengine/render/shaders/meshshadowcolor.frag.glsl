// SceneShadowMap's colour form (MESH_SHADOW_OUTPUT_COLOR): for a device
// without depth arrays the light's map is a 16-bit single-channel colour
// page drawn over a temporary depth target, so the fragment's own depth is
// written as the page's red channel; the nearest caster wins the depth test.
layout(location = 0) out vec4 outColor;

void main() { outColor = vec4(gl_FragCoord.z, 0.0, 0.0, 1.0); }
