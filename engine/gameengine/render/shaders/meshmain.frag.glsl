// Mesh "Main" of the demo materials: the diffuse colour (the first three
// scalars of the main block, where a material lays a parameter that does not
// live in its base block) tinted by the object's diffuse colour, times the
// material's first texture (slot 0) with DIFFUSE_TEXTURE; the alpha is the
// object's, times the colour's fourth scalar and the texture's alpha with
// ALPHA_COLOR (blended materials). With ENL_TEXTURE the bounced light of the
// mesh's indirect-lighting system adds that colour times the irradiance at
// the mesh's enlighten coordinates, scaled by the light environment's
// indirect-lighting intensity (sLightEnvEnlightenIntensity, 0 without a
// light group). The system's "EnlightenTexture" is a linear RGBA8 array of
// two layers: the irradiance, then its dominant direction.
QV_PARAMETER_BLOCK(BufferObject, 1);
QV_PARAMETER_BLOCK(BufferMaterialMain, 4, 4);
#ifdef DIFFUSE_TEXTURE
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sMaterialInput0;
layout(location = 0) in vec2 vTexCoord;
#endif
#if defined(ENL_TEXTURE) && !defined(SKINNING_COMPUTE)
QV_PARAMETER_BLOCK(BufferLightEnv, 5);
layout(binding = QV_SRV(1)) uniform sampler2DArray Sampler_sEnlightenMap;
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
    color.rgb += color.rgb * texture(Sampler_sEnlightenMap, vec3(vEnlightenCoord, 0.0)).rgb * sLightEnvEnlightenIntensity;
#endif
    outColor = color;
}
