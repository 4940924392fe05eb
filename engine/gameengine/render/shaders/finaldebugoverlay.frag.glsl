// FX_FinalDebugOverlay: the presented picture (input 0) as it is; with
// VAR_DEBUG the debug overlay colour (Sampler_sDebugOverlayMap, drawn with
// straight alpha over transparent black) laid over it by its alpha.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
#ifdef VAR_DEBUG
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sDebugOverlayMap;
#endif
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    vec4 picture = texture(Sampler_sPostInput0, vTexCoord);
#ifdef VAR_DEBUG
    vec4 overlay = texture(Sampler_sDebugOverlayMap, vTexCoord);
    picture.rgb = mix(picture.rgb, overlay.rgb, overlay.a);
#endif
    outColor = picture;
}
