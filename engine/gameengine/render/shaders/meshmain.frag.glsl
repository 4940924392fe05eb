// Mesh "Main" of the demo materials: the diffuse colour (the first three
// scalars of the main block, where a material lays a parameter that does not
// live in its base block) tinted by the object's diffuse colour, times the
// material's first texture (slot 0) with DIFFUSE_TEXTURE; the alpha is the
// object's, times the colour's fourth scalar and the texture's alpha with
// ALPHA_COLOR (blended materials). With ENL_TEXTURE the bounced light of the
// mesh's indirect-lighting system (its "EnlightenTexture", linear RGBA8) adds
// that colour times the irradiance at the mesh's enlighten coordinates.
QV_PARAMETER_BLOCK(BufferObject, 1);
QV_PARAMETER_BLOCK(BufferMaterialMain, 4, 4);
#ifdef DIFFUSE_TEXTURE
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sMaterialInput0;
layout(location = 0) in vec2 vTexCoord;
#endif
#if defined(ENL_TEXTURE) && !defined(SKINNING_COMPUTE)
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sEnlightenMap;
layout(location = 1) in vec2 vEnlightenCoord;
#endif
layout(location = 0) out vec4 outColor;

void main() {
    vec4 color = vec4(BufferMaterialMainData[0].rgb * sObjectDiffuseColor, sObjectAlpha);
#ifdef ALPHA_COLOR
    color.a *= BufferMaterialMainData[0].a;
#endif
#ifdef DIFFUSE_TEXTURE
    color *= texture(Sampler_sMaterialInput0, vTexCoord);
#endif
#if defined(ENL_TEXTURE) && !defined(SKINNING_COMPUTE)
    color.rgb += color.rgb * texture(Sampler_sEnlightenMap, vEnlightenCoord).rgb;
#endif
    outColor = color;
}
