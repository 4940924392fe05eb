// SceneSimple, SceneSimple_Texture, SceneSimple_Texture_AlphaOnly and
// SceneText: the simple colour, times the vertex colour where the vertices
// carry one, times the diffuse texture where the effect has one. A coverage
// texture (a font page: one channel) or an alpha-only one (the shadow of an
// image) gives only the alpha.
QV_PARAMETER_BLOCK(BufferSimple, 2);
#ifdef DIFFUSE_TEXTURE
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sDiffuseMap;
layout(location = 0) in vec2 vTexCoord;
#endif
#ifdef VERTEX_COLOR
layout(location = 1) in vec4 vColor;
#endif
layout(location = 0) out vec4 outColor;

void main() {
    vec4 color = sSimpleColor;
#ifdef VERTEX_COLOR
    color *= vColor;
#endif
#ifdef DIFFUSE_TEXTURE
    vec4 texel = texture(Sampler_sDiffuseMap, vTexCoord);
#if defined(TEXTURE_COVERAGE)
    color.a *= texel.r;
#elif defined(TEXTURE_ALPHA_ONLY)
    color.a *= texel.a;
#else
    color *= texel;
#endif
#endif
    outColor = color;
}
