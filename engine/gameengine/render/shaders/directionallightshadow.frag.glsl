// The apply draws of scene lights' shadows, over the screen-grid quads of a
// record (fullscreen_vs: clip position and screen texture coordinate). The
// pixel's view position comes from its view-space depth
// (Sampler_sLinearDepthMap, red) and the camera's projection scale
// (sProjectionMatrix);
// sShadowMatrix0 takes it into the record's map.
//
// DirectionalLightShadow: the map's depth (Sampler_sShadowMap, placed in
// its slot by sShadowViewport: scale x, y, offset x, y; its texel read
// unfiltered) against the pixel's depth in the map: 1 lit, 0 shadowed, in
// every channel; with SHADOW_QUALITY_HIGH (DirectionalLightShadow_High) the
// mean of a 3 x 3 texel neighbourhood. A pixel outside the map's rectangle
// is lit; one past its far plane is compared at the far plane.
//
// PROJECTED_TEXTURE_SHADOW (ProjectedTextureShadow): the light's texture
// (Sampler_sProjectedMap) through the light's perspective, its texture
// transform (sShadowTextureMatrix0 and 1) applied, red as the light amount.
// PROJECTED_TEXTURE_COLOR (ProjectedTextureColor): the texture's colour
// times the light's colour and intensity, its alpha the blend's.
QV_PARAMETER_BLOCK(BufferShadow, 0);
QV_PARAMETER_BLOCK(BufferCamera, 1);
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sLinearDepthMap;
#if defined(PROJECTED_TEXTURE_SHADOW) || defined(PROJECTED_TEXTURE_COLOR)
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sProjectedMap;
#else
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sShadowMap;
#endif
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    float depth = texture(Sampler_sLinearDepthMap, vTexCoord).r;
    vec2 ndc = vec2(vTexCoord.x * 2.0 - 1.0, 1.0 - vTexCoord.y * 2.0);
    // Through the projection itself: its scale is the one the scene was drawn
    // with (sTanCameraHFOV is twice a tangent of an aspect-scaled angle, not
    // the projection's horizontal extent).
    vec4 view = vec4(ndc.x * depth / sProjectionMatrix[0][0], ndc.y * depth / sProjectionMatrix[1][1], -depth, 1.0);
    vec4 map = view.x * sShadowMatrix0[0] + view.y * sShadowMatrix0[1] + view.z * sShadowMatrix0[2] + sShadowMatrix0[3];
#if defined(PROJECTED_TEXTURE_SHADOW) || defined(PROJECTED_TEXTURE_COLOR)
    if (map.w <= 1e-6) {
#ifdef PROJECTED_TEXTURE_COLOR
        discard;
#else
        outColor = vec4(1.0);
        return;
#endif
    }
    vec2 st = vec2(map.x / map.w * 0.5 + 0.5, 0.5 - map.y / map.w * 0.5);
    vec2 uv = vec2(st.x * sShadowTextureMatrix0.x + st.y * sShadowTextureMatrix0.z + sShadowTextureMatrix1.x,
                   st.x * sShadowTextureMatrix0.y + st.y * sShadowTextureMatrix0.w + sShadowTextureMatrix1.y);
    bool inside = all(greaterThanEqual(st, vec2(0.0))) && all(lessThanEqual(st, vec2(1.0)));
    vec4 projected = texture(Sampler_sProjectedMap, uv);
#ifdef PROJECTED_TEXTURE_COLOR
    if (!inside) discard;
    outColor = vec4(projected.rgb * sShadowLightColor.rgb * sShadowLightIntensity, projected.a);
#else
    float lit = inside ? projected.r : 1.0;
    outColor = vec4(lit);
#endif
#else
    vec3 p = map.xyz / max(map.w, 1e-6);
    vec2 uv = p.xy * sShadowViewport.xy + sShadowViewport.zw;
    if (any(lessThan(p.xy, vec2(0.0))) || any(greaterThan(p.xy, vec2(1.0)))) {
        outColor = vec4(1.0);
        return;
    }
    // A cascade's depth range spans its casters only, so a receiver that
    // does not cast (the ground under a crate) can lie past the map's far
    // plane: it is behind every caster the map holds, shadowed wherever one
    // was drawn and lit where the map keeps its cleared far depth.
    p.z = min(p.z, 1.0);
    // The map's texels are read as they are: the sampler bound with a depth
    // target may compare or filter, and the test below is the comparison.
    const ivec2 size = textureSize(Sampler_sShadowMap, 0);
    const ivec2 at = clamp(ivec2(floor(uv * vec2(size))), ivec2(0), size - 1);
#ifdef SHADOW_QUALITY_HIGH
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            lit += p.z <= texelFetch(Sampler_sShadowMap, clamp(at + ivec2(x, y), ivec2(0), size - 1), 0).r ? 1.0
                                                                                                          : 0.0;
    lit /= 9.0;
#else
    float lit = p.z <= texelFetch(Sampler_sShadowMap, at, 0).r ? 1.0 : 0.0;
#endif
    outColor = vec4(lit);
#endif
}
