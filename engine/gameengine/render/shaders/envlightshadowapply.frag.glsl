// The deferred-shadow draws of environment lights, full-screen (fullscreen_vs:
// clip position and screen texture coordinate) or, for a local light, its
// volume; the blend state keeps the
// minimum in the light's channel, so every channel of the output is the
// pixel's light amount (1 lit, 0 shadowed).
//
// The pixel's view position comes from its view-space depth
// (Sampler_sLinearDepthMap, red) and the camera's projection scale
// (sProjectionMatrix; sTanCameraHFOV is twice a tangent of an angle scaled
// by the aspect, not the projection's horizontal extent); a
// matrix of BufferShadow (four rows of camera view to the map's 0..1 texture
// space and depth) takes it into a shadow map. The map is a depth target
// (Sampler_sEVSMShadow0, red) holding sShadowMapResolution-high bands, the
// band sShadowArrayIndex, its texels read unfiltered; a position outside
// the map is lit, a texel nearer than the position shadows it. The key
// light's programs but the GPU cascades' first move the position off its
// surface (the slope bias below).
//
// GLOBAL_ENV_LIGHT (EnvLightShadowApply_Directional): the key light's map
// through sShadowMatrix0; FADE_SHADOW (..._DirectionalFade) fades the last
// cascade to lit over the last tenth before sShadowMaxDepth when that is a
// view distance; BLEND_SHADOW (..._DirectionalBlend) the darker of the
// dynamic map and the static one (Sampler_sEVSMShadow1 through
// sShadowMatrix1).
//
// SHADOW_ATLAS_ARRAY (the directional programs of level 3): the map is the
// layered shadow atlas, a cascade a whole layer, the layer
// sShadowArrayIndex. Level 2 draws each cascade into a map of its own, a
// single band, which the plain programs read.
//
// SDSM_ENABLE (EnvLightShadowApply_SDSM_Directional) takes cascade
// sShadowCascadeCount of the cascades computed on the GPU: the pixels
// between its two split distances (sBufferInput0) only, moved into the key
// light's view by sShadowMatrix0 and into the cascade's 0..1 map by the
// scale and offset of its 15 words (sBufferShadowCascades). The map is the
// cascade's converted layer of the shadow atlas (Sampler_sEVSMShadow0, the
// whole of layer sShadowArrayIndex, per texel the two EVSM moments of the
// warped depth 2 d - 1 as halves), which the forward shaders read as well;
// as they do, the pixel is compared with the first moment alone (the
// second's half rounding swamps the variance of depths this close), lit up
// to a bias above the occluder's warped depth and dark a band further.
//
// SHADOW_APPLY_MODULATED and SHADOW_APPLY_TILE (the light's shadows are
// modulated; the light keeps to its environment tile's entry) name the
// programs the passes choose by those flags; the light amount they write is
// the plain one (the blend state puts it in the modulated target's channel).
//
// LOCAL_ENV_LIGHT with POINT_LIGHT or SPOT_LIGHT (EnvLightShadowApply_Point,
// _Spot), drawn as the light's volume (lightvolume_vs): pixels beyond the light's range (1 / sShadowInvRadius from
// sShadowPosition, in view space) or outside a spot's cone (sShadowDirection,
// sShadowCosOuterAngle) are not drawn; the others take the darkest of the
// light's face maps (sShadowMatrix0 .. 3, a face whose matrix is zero
// skipped) that hold them. MARK_LIGHT (EnvLightShadowMark_Point, _Spot)
// only keeps the light's pixels for the stencil mark (colour writes off).
QV_PARAMETER_BLOCK(BufferShadow, 0);
QV_PARAMETER_BLOCK(BufferCamera, 1);
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sLinearDepthMap;
#if defined(MARK_LIGHT)
#elif defined(SDSM_ENABLE)
layout(binding = QV_SRV(1)) uniform usampler2DArray Sampler_sEVSMShadow0;
#elif defined(SHADOW_ATLAS_ARRAY)
layout(binding = QV_SRV(1)) uniform sampler2DArray Sampler_sEVSMShadow0;
#else
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sEVSMShadow0;
#endif
#ifdef BLEND_SHADOW
layout(binding = QV_SRV(2)) uniform sampler2D Sampler_sEVSMShadow1;
#endif
#ifdef SDSM_ENABLE
layout(std430, binding = QV_SRV_BUFFER(3)) readonly buffer sBufferInput0 { float sSplitIn[]; };
layout(std430, binding = QV_SRV_BUFFER(4)) readonly buffer sBufferShadowCascades { float sCascadeWords[]; };
#endif
#ifdef LOCAL_ENV_LIGHT
// The light's volume (lightvolume_vs) gives its clip position; the screen
// texture coordinate is that of the full-screen triangle at the same place.
layout(location = 0) in vec4 vClipPosition;
vec2 vTexCoord;
#else
layout(location = 0) in vec2 vTexCoord;
#endif
layout(location = 0) out vec4 outColor;

vec3 ViewPosition(out float depth) {
    depth = texture(Sampler_sLinearDepthMap, vTexCoord).r;
    vec2 ndc = vec2(vTexCoord.x * 2.0 - 1.0, 1.0 - vTexCoord.y * 2.0);
    // Through the projection itself: its scale is the one the scene was drawn with.
    return vec3(ndc.x * depth / sProjectionMatrix[0][0], ndc.y * depth / sProjectionMatrix[1][1], -depth);
}

#if defined(GLOBAL_ENV_LIGHT) && !defined(MARK_LIGHT)
// The slope bias of the key light's maps. A pixel is compared with the map
// after moving it off its surface, along the normal its depths give, by
// kSlopeOffset texels of the depth map or of the shadow map, whichever is
// larger at the pixel: a face the light grazes would otherwise be compared
// with its own depth over a map texel (and the quarter depth, the nearest of
// four kept at the quad's centre, stands up to a texel off the surface).
// The GPU cascades (SDSM_ENABLE) take none: even a quarter texel moved the
// contact shadow at a wall's foot.
const float kSlopeOffset = 1.5;
vec3 gSurfaceNormal = vec3(0.0);
float gDepthTexel = 0.0;

vec3 TexelViewPosition(ivec2 texel, vec2 size) {
    float d = texelFetch(Sampler_sLinearDepthMap, texel, 0).r;
    vec2 uv = (vec2(texel) + 0.5) / size;
    vec2 ndc = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    return vec3(ndc.x * d / sProjectionMatrix[0][0], ndc.y * d / sProjectionMatrix[1][1], -d);
}

// The pixel's surface normal (towards the camera) from the depth map: of
// each axis' two neighbours the one whose depth is nearer the pixel's (past
// an edge the other side is not the surface); and the view-space width of
// one depth texel at the pixel.
void SurfaceAtPixel(float depth) {
    ivec2 size = max(textureSize(Sampler_sLinearDepthMap, 0), ivec2(1));
    vec2 fsize = vec2(size);
    ivec2 c = clamp(ivec2(floor(vTexCoord * fsize)), ivec2(0), size - 1);
    vec3 p = TexelViewPosition(c, fsize);
    vec3 r = TexelViewPosition(min(c + ivec2(1, 0), size - 1), fsize) - p;
    vec3 l = p - TexelViewPosition(max(c - ivec2(1, 0), ivec2(0)), fsize);
    vec3 u = TexelViewPosition(min(c + ivec2(0, 1), size - 1), fsize) - p;
    vec3 d = p - TexelViewPosition(max(c - ivec2(0, 1), ivec2(0)), fsize);
    vec3 dx = abs(r.z) < abs(l.z) ? r : l;
    vec3 dy = abs(u.z) < abs(d.z) ? u : d;
    vec3 n = cross(dx, dy);
    float len = length(n);
    gSurfaceNormal = len > 1e-12 ? n / len : vec3(0.0);
    if (dot(gSurfaceNormal, p) > 0.0) gSurfaceNormal = -gSurfaceNormal;
    gDepthTexel = 2.0 * max(depth, 0.0) / (abs(sProjectionMatrix[0][0]) * fsize.x);
}

// The view position moved off its surface for a map whose texture x moves
// by `perUnit` per view-space unit, `width` texels wide.
vec3 SlopeOffset(vec3 view, float perUnit, float width) {
    float mapTexel = perUnit > 1e-12 && width > 0.0 ? 1.0 / (perUnit * width) : 0.0;
    return view + gSurfaceNormal * (kSlopeOffset * max(gDepthTexel, mapTexel));
}

// The same through a map matrix (rows: camera view to the map's 0..1 space).
vec3 SlopeOffsetForMatrix(vec3 view, vec4 m0, vec4 m1, vec4 m2, float width) {
    return SlopeOffset(view, length(vec3(m0.x, m1.x, m2.x)), width);
}
#endif

#if defined(SDSM_ENABLE)
// The EVSM exponent of the converted moments, and the receiver's bias and
// fade band above the occluder, in warped depth (2 d - 1).
const float kEVSMExponent = 5.0;
const float kKeyShadowBias = 2.5e-4;
const float kKeyShadowBand = 2.5e-4;

// How lit a receiver of map depth d (0..1) is by the moments of layer
// sShadowArrayIndex at uv.
float MomentLight(vec2 uv, float d) {
    ivec3 size = textureSize(Sampler_sEVSMShadow0, 0);
    ivec2 at = clamp(ivec2(floor(uv * vec2(max(size.xy, ivec2(1))))), ivec2(0), max(size.xy - 1, ivec2(0)));
    int layer = clamp(int(sShadowArrayIndex), 0, max(size.z - 1, 0));
    float moment = unpackHalf2x16(texelFetch(Sampler_sEVSMShadow0, ivec3(at, layer), 0).r).x;
    if (!(moment > 0.0)) return 1.0;
    float occluder = log(moment) / kEVSMExponent;
    return clamp(1.0 - (2.0 * d - 1.0 - occluder - kKeyShadowBias) / kKeyShadowBand, 0.0, 1.0);
}
#elif !defined(MARK_LIGHT)
// The map's depth at uv, its texel read as it is: the sampler bound with a
// depth target may compare or filter (a filtered read answered 0), and the
// test of the caller is the comparison.
float MapDepth(sampler2D map, vec2 uv) {
    ivec2 size = max(textureSize(map, 0), ivec2(1));
    return texelFetch(map, clamp(ivec2(floor(uv * vec2(size))), ivec2(0), size - 1), 0).r;
}

// The light amount of map `map` through matrix `m` (rows), -1 outside it.
float MapLight(sampler2D map, vec4 m0, vec4 m1, vec4 m2, vec4 m3, vec3 view) {
    vec4 q = view.x * m0 + view.y * m1 + view.z * m2 + m3;
    if (q.w <= 1e-6) return -1.0;
    vec3 p = q.xyz / q.w;
    if (any(lessThan(p.xy, vec2(0.0))) || any(greaterThan(p.xy, vec2(1.0))) || p.z > 1.0) return -1.0;
    vec2 size = vec2(textureSize(map, 0));
    float band = max(sShadowMapResolution, 1.0);
    float bands = max(floor(size.y / band + 0.5), 1.0);
    vec2 uv = vec2(p.x, (p.y + clamp(float(sShadowArrayIndex), 0.0, bands - 1.0)) / bands);
    return p.z <= MapDepth(map, uv) + 1e-4 ? 1.0 : 0.0;
}

#ifdef SHADOW_ATLAS_ARRAY
// A cascade of the layered atlas: the whole of layer sShadowArrayIndex.
float MapLightLayer(vec4 m0, vec4 m1, vec4 m2, vec4 m3, vec3 view) {
    vec4 q = view.x * m0 + view.y * m1 + view.z * m2 + m3;
    if (q.w <= 1e-6) return -1.0;
    vec3 p = q.xyz / q.w;
    if (any(lessThan(p.xy, vec2(0.0))) || any(greaterThan(p.xy, vec2(1.0))) || p.z > 1.0) return -1.0;
    ivec3 size = textureSize(Sampler_sEVSMShadow0, 0);
    ivec2 at = clamp(ivec2(floor(p.xy * vec2(max(size.xy, ivec2(1))))), ivec2(0), max(size.xy - 1, ivec2(0)));
    int layer = clamp(int(sShadowArrayIndex), 0, max(size.z - 1, 0));
    return p.z <= texelFetch(Sampler_sEVSMShadow0, ivec3(at, layer), 0).r + 1e-4 ? 1.0 : 0.0;
}
#endif
#endif

void main() {
#ifdef LOCAL_ENV_LIGHT
    vTexCoord = vClipPosition.xy / vClipPosition.w * vec2(0.5, -0.5) + 0.5;
#endif
    float depth;
    vec3 view = ViewPosition(depth);
#if defined(GLOBAL_ENV_LIGHT) && !defined(MARK_LIGHT)
    SurfaceAtPixel(depth);
#endif
#ifdef LOCAL_ENV_LIGHT
    vec3 toPixel = view - sShadowPosition;
    float range = sShadowInvRadius > 0.0 ? 1.0 / sShadowInvRadius : 0.0;
    if (dot(toPixel, toPixel) > range * range) discard;
#ifdef SPOT_LIGHT
    if (dot(normalize(toPixel), normalize(sShadowDirection)) < sShadowCosOuterAngle) discard;
#endif
#endif
#ifdef MARK_LIGHT
    outColor = vec4(1.0);
#else
    float lit = 1.0;
#ifdef LOCAL_ENV_LIGHT
    vec4 faces[16] = vec4[16](sShadowMatrix0[0], sShadowMatrix0[1], sShadowMatrix0[2], sShadowMatrix0[3],
                              sShadowMatrix1[0], sShadowMatrix1[1], sShadowMatrix1[2], sShadowMatrix1[3],
                              sShadowMatrix2[0], sShadowMatrix2[1], sShadowMatrix2[2], sShadowMatrix2[3],
                              sShadowMatrix3[0], sShadowMatrix3[1], sShadowMatrix3[2], sShadowMatrix3[3]);
    for (int f = 0; f < 4; ++f) {
        if (faces[4 * f + 3] == vec4(0.0)) continue;
        float l = MapLight(Sampler_sEVSMShadow0, faces[4 * f], faces[4 * f + 1], faces[4 * f + 2], faces[4 * f + 3], view);
        if (l >= 0.0) lit = min(lit, l);
    }
#elif defined(SDSM_ENABLE)
    uint j = uint(clamp(int(sShadowCascadeCount), 0, 3));
    uint at = j * 15u;
    if (j + 1u >= uint(sSplitIn.length()) || at + 15u > uint(sCascadeWords.length())) discard;
    if (depth < sSplitIn[j] || depth > sSplitIn[j + 1u]) discard;
    vec3 scale = vec3(sCascadeWords[at + 8u], sCascadeWords[at + 9u], sCascadeWords[at + 10u]);
    vec3 l = (view.x * sShadowMatrix0[0] + view.y * sShadowMatrix0[1] + view.z * sShadowMatrix0[2] + sShadowMatrix0[3]).xyz;
    vec3 offset = vec3(sCascadeWords[at + 11u], sCascadeWords[at + 12u], sCascadeWords[at + 13u]);
    vec3 p = l * scale + offset;
    if (all(greaterThanEqual(p, vec3(0.0))) && all(lessThanEqual(p, vec3(1.0)))) lit = MomentLight(p.xy, p.z);
#else
    if (sShadowMaxDepth > sShadowMinDepth && (depth < sShadowMinDepth || depth > sShadowMaxDepth)) discard;
#ifdef SHADOW_ATLAS_ARRAY
    vec3 onMap = SlopeOffsetForMatrix(view, sShadowMatrix0[0], sShadowMatrix0[1], sShadowMatrix0[2],
                                      float(textureSize(Sampler_sEVSMShadow0, 0).x));
    float l = MapLightLayer(sShadowMatrix0[0], sShadowMatrix0[1], sShadowMatrix0[2], sShadowMatrix0[3], onMap);
#else
    vec3 onMap = SlopeOffsetForMatrix(view, sShadowMatrix0[0], sShadowMatrix0[1], sShadowMatrix0[2],
                                      float(textureSize(Sampler_sEVSMShadow0, 0).x));
    float l = MapLight(Sampler_sEVSMShadow0, sShadowMatrix0[0], sShadowMatrix0[1], sShadowMatrix0[2], sShadowMatrix0[3], onMap);
#endif
    if (l >= 0.0) lit = l;
#ifdef BLEND_SHADOW
    vec3 onStatic = SlopeOffsetForMatrix(view, sShadowMatrix1[0], sShadowMatrix1[1], sShadowMatrix1[2],
                                         float(textureSize(Sampler_sEVSMShadow1, 0).x));
    float s = MapLight(Sampler_sEVSMShadow1, sShadowMatrix1[0], sShadowMatrix1[1], sShadowMatrix1[2], sShadowMatrix1[3], onStatic);
    if (s >= 0.0) lit = min(lit, s);
#endif
#ifdef FADE_SHADOW
    if (sShadowMaxDepth > 1.0) lit = mix(lit, 1.0, smoothstep(0.9 * sShadowMaxDepth, sShadowMaxDepth, depth));
#endif
#endif
    outColor = vec4(lit);
#endif
}
