// Mesh "Glow" (SceneGlow) of the demo materials: the glow intensity the
// post glow reads (red of the glow target): the material's "Glow
// Intensity" (main-block scalar 4) clamped to 0..1; alpha the object's
// times the colour's fourth scalar, so a blended glass glows as much as it
// covers.
QV_PARAMETER_BLOCK(BufferObject, 1);
QV_PARAMETER_BLOCK(BufferMaterialMain, 4, 8);
layout(location = 0) out vec4 outColor;

void main() {
    float intensity = clamp(BufferMaterialMainData[1].x, 0.0, 1.0);
    outColor = vec4(intensity, intensity, intensity, sObjectAlpha * BufferMaterialMainData[0].a);
}
