// SceneSimple, SceneSimple_Texture and SceneText: the simple colour, times
// the diffuse texture where the effect has one.
QV_PARAMETER_BLOCK(BufferSimple, 2);
#ifdef DIFFUSE_TEXTURE
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sDiffuseMap;
layout(location = 0) in vec2 vTexCoord;
#endif
layout(location = 0) out vec4 outColor;

void main() {
    vec4 color = sSimpleColor;
#ifdef DIFFUSE_TEXTURE
    color *= texture(Sampler_sDiffuseMap, vTexCoord);
#endif
    outColor = color;
}
