// FX_StencilMaskRestore: the stencil of the scene's geometry made again
// after the shadow passes used it: every texel whose linear depth (input 0,
// red) lies in front of the far plane passes, so the entry's stencil state
// writes its reference there; the sky is discarded. Nothing else is written.
QV_PARAMETER_BLOCK(BufferCamera, 0);
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(location = 0) in vec2 vTexCoord;

void main() {
    if (texture(Sampler_sPostInput0, vTexCoord).r >= 0.999 * sCameraFar) discard;
}
