// SceneHLSMovieRGB ("HLS Shader"): the player's current video frame, tinted
// by the simple colour.
QV_PARAMETER_BLOCK(BufferSimple, 2);
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sDiffuseMap;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    outColor = sSimpleColor * texture(Sampler_sDiffuseMap, vTexCoord);
}
