// SceneHLSMovieRGB ("HLS Shader"): the player's current video frame, tinted
// by the simple colour. The frame's texels are gamma-encoded bytes in a
// plain unorm texture (no sRGB view decodes them), so they are decoded here
// into the linear colour every scene draw writes; otherwise the target's
// encoding would brighten the picture a second time.
QV_PARAMETER_BLOCK(BufferSimple, 2);
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sDiffuseMap;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

vec3 GammaToLinear(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}

void main() {
    vec4 texel = texture(Sampler_sDiffuseMap, vTexCoord);
    outColor = sSimpleColor * vec4(GammaToLinear(texel.rgb), texel.a);
}
