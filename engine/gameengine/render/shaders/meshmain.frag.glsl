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
// two layers: the irradiance, then (rgb 0.5 + 0.5 d) the unit direction d
// towards its sources and (alpha) its directionality k, 1 from one way, 0
// from all round. The irradiance is scaled by f = 1 + k n . d at the key
// light's normal n: the half-Lambert 0.5 + 0.5 n . d rebalanced by 2 (mean 1
// over all normals, as the texel's irradiance) and blended with 1 by k;
// never negative, smooth where n . d crosses 0, and exactly 1 for k = 0, for
// a texel of no direction (all 0.5: d is normalized only past a short
// length), without MESH_LIT and for a zero normal, which shade as before.
//
// With MESH_LIT the colour is lit by the object's light group: the key
// light of BufferLightEnv (its linear colour times its diffuse intensity,
// the wrapped cosine towards sLightEnvKeyDirection, which points at the
// light) and the ambient harmonics of BufferLightAmbient (per channel the
// row (c0, c3, c1, c2) against (1, n.x, n.y, n.z)). A group with neither a
// key light nor any ambient, in a frame with no visible point or spot light
// (sLightEnvCount 0) - a scene without lights, a draw no light block is
// bound to (the default blocks are all zero) - shows the material's colour
// unlit, as before lighting; so does a zero normal. Once the frame has a
// local light, every level lights the fragment by what reaches it: where no
// light reaches (past every range, outside every cone, in a cell without
// lights, or a black deferred-light texel) it is dark, as the key light and
// ambient leave it.
//
// With FORWARD_LIGHTS (the levels that light an object's local lights in its
// own draw) up to four point and spot lights of the object's light choice
// add to that - as many as the draw's light-count features say the choice
// holds (ENV_LIGHTING one, ENV_LIGHT_2X two, ENV_LIGHT_3X three or four;
// none without them) - from its BufferLightEnvData_Low block as the light selection
// writes it (per light: position and 1 / range; linear colour times
// intensity with the light's weight; the spot axis with cos(outer / 2), -2
// for a point light; the cone's smooth-band reciprocal; the count, -1 when
// more lights reached the object than the four kept): colour x
// (1 - (d / r)^2)^2 x max(n . l, 0) below the range r, a spot light also
// times clamp((cos(angle to its axis) - cos(outer / 2)) x smooth, 0, 1), as
// the deferred lighting lights its pixels.
//
// With DEFERRED_SHADOWS (levels 0 to 3, whose key-light shadows and scene
// lights' shadow maps are applied into the deferred-shadow target ahead of
// the Main passes) the key light is multiplied by the target's alpha, its
// channel, at the fragment's pixel (a scene light's map writes its light
// amount into every channel); the target is cleared to white every frame,
// and where the frame does not bind it the default white texture stands in,
// so frames without shadows are unchanged.
//
// With CLUSTERED_LIGHTS (the level that lights local lights in the Main
// draws from the view's light grid) the point and spot lights of the
// fragment's cell add to that: the cell is the 32 x 32 pixel tile of its
// screen position (rows from the top) and the logarithmic depth slice of its
// view depth, as the light clustering bins them; of the cell's 256-bit light
// mask only the lights within the depth bin's lowest and highest index of
// the object's light group (the group's bins are bound) count, only those
// of the group's slot mask (sBufferLightGroupMask, when the draw's slot
// binds one: a spot light's bit in word 2 (i / 32), a point light's in the
// next) and only the frame's visible ones (sLightEnvCount). Each is lit from the lights buffer
// (BufferLightEnvData_High) as the deferred lighting lights its pixels:
// colour x (1 - (d / r)^2)^2 x max(n . l, 0), a spot light also times its
// cone, then times its shadow. A light whose entry names an atlas page has
// its map in the local shadow atlas (Sampler_sEVSMShadow0: per texel the two
// EVSM moments of the warped projected depth x = 2 d - 1 as halves): the
// block is the entry's viewport halves (offset, scale) of the page, the
// map's texture position comes from the entry's matrix halves (a spot light)
// or from the scene's fixed tetrahedral face matrices of the position seen
// from the light (a point light: the face looking most towards it, placed in
// its half of the map), and the receiver's depth is rebuilt from its
// distance w along the camera's axis with the cameras' near and far clip
// (the direction entry's last two words): d = f / (f - n) x (1 - n / w).
// The first moment, a half, holds the occluder's warped depth to about
// 1e-4 (ln(m1) / 5) while the second moment's rounding swamps the variance
// of depths so near 1, so the receiver compares with the first alone: lit
// up to a bias above it, dark a band further, four texels blended.
//
// With DEFERRED_LIGHTS (the level whose local lights are lit per pixel
// before the Main draws) the light of the view's deferred-lighting target
// (the unclamped one) at the fragment's pixel adds to the key light and
// ambient; where the frame did not light it, the default black 1 x 1
// texture stands in and adds nothing. With CLUSTERED_LIGHTS as well
// (MEDIUM_LIGHTS: the level's lights buffer, BufferLightEnvData_Medium, of
// the same layout; no local shadow atlas, as the deferred lighting reads
// none) a view the frame did not light that way - one drawn without a
// G-buffer, whose depth and normals the deferred lighting reads - lights the
// lights of the fragment's grid cell in the draw instead.
//
// With CIN_LIGHTING (an object lit by a cinematic light rig) the light of
// the group above is scaled by the rig's environment intensity
// (sLightCinLightEnvIntensity) and the rig's three lights of BufferLightCin
// add theirs: each enabled light its colour (already times the rig's
// intensity, its own intensity and dimmer) times its diffuse intensity and
// the wrapped cosine (n . l + wrap) / (1 + wrap) towards sLightCinDirection,
// which points at the light. The bounced light of ENL_TEXTURE takes the
// rig's Enlighten intensity and saturation (the colour moved from its
// luminance (0.3, 0.59, 0.11) by the saturation). At High and Medium
// (K7_TECH_HIGH, K7_TECH_MEDIUM) a rig with its traced shadows has a slot of
// the frame's rig table (sLightCinShadowSlot, 0 for none; the table,
// sBufferCinLightShadowData, holds per slot the view-space direction towards
// the key light and its trace length, then the rim light's): the key light
// (slot 0 of the block) and the rim light (slot 2) are traced from the
// fragment towards the light over the trace length in twelve steps against
// the view-space depth of the linear-depth target, and a step whose scene
// depth lies in front of it by more than a small bias and by less than the
// trace length takes the light's shadow intensity of it. A draw without the
// table or the target (a 1 x 1 default) traces nothing.
QV_PARAMETER_BLOCK(BufferObject, 1);
QV_PARAMETER_BLOCK(BufferMaterialMain, 4, 4);
#ifdef DIFFUSE_TEXTURE
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sMaterialInput0;
layout(location = 0) in vec2 vTexCoord;
#endif
#if defined(MESH_LIT) || defined(ENL_TEXTURE)
QV_PARAMETER_BLOCK(BufferLightEnv, 5);
#endif
#if defined(ENL_TEXTURE) && !defined(SKINNING_COMPUTE)
layout(binding = QV_SRV(1)) uniform sampler2DArray Sampler_sEnlightenMap;
layout(location = 1) in vec2 vEnlightenCoord;
#endif
#ifdef MESH_LIT
QV_PARAMETER_BLOCK(BufferLightAmbient, 6);
layout(location = 2) in vec3 vWorldPosition;
layout(location = 3) in vec3 vWorldNormal;
#endif
#ifdef FORWARD_LIGHTS
QV_PARAMETER_BLOCK(BufferLightEnvData_Low, 7);
#endif
#ifdef DEFERRED_SHADOWS
layout(binding = QV_SRV(2)) uniform sampler2D Sampler_sDeferredShadows;
#endif
#ifdef DEFERRED_LIGHTS
layout(binding = QV_SRV(3)) uniform sampler2D Sampler_sDeferredLight1;
#endif
#ifdef CLUSTERED_LIGHTS
QV_PARAMETER_BLOCK(BufferCamera, 0);
QV_PARAMETER_BLOCK(BufferScene, 8);
QV_PARAMETER_BLOCK(BufferLightEnvView, 9);
#ifdef MEDIUM_LIGHTS
QV_PARAMETER_BLOCK(BufferLightEnvData_Medium, 10);
#else
QV_PARAMETER_BLOCK(BufferLightEnvData_High, 10);
#endif
// Textures and buffers share the resource slots: the grid is a raw buffer
// of words, the depth bins a typed buffer of two bytes a bin.
#ifndef MEDIUM_LIGHTS
layout(binding = QV_SRV(4)) uniform usampler2DArray Sampler_sEVSMShadow0;
#endif
layout(std430, binding = QV_SRV_BUFFER(5)) readonly buffer sBufferLightGrid { uint sLightGridWords[]; };
layout(binding = QV_SRV(6)) uniform usamplerBuffer sBufferLightZBin;
layout(binding = QV_SRV(7)) uniform usamplerBuffer sBufferLightGroupMask;
#endif
#ifdef CIN_LIGHTING
QV_PARAMETER_BLOCK(BufferLightCin, 11);
#if defined(K7_TECH_HIGH) || defined(K7_TECH_MEDIUM)
#ifndef CLUSTERED_LIGHTS
QV_PARAMETER_BLOCK(BufferCamera, 0);
#endif
layout(std430, binding = QV_SRV_BUFFER(8)) readonly buffer sBufferCinLightShadowData { vec4 sCinLightShadowData[]; };
layout(binding = QV_SRV(9)) uniform sampler2D Sampler_sLinearDepthMap;
#endif
#endif
layout(location = 0) out vec4 outColor;

#ifdef MESH_LIT
// The key light's shadow at this pixel: 1 unshadowed.
float KeyLightShadow() {
#ifdef DEFERRED_SHADOWS
    const ivec2 size = textureSize(Sampler_sDeferredShadows, 0);
    const ivec2 at = clamp(ivec2(gl_FragCoord.xy), ivec2(0), max(size - 1, ivec2(0)));
    return texelFetch(Sampler_sDeferredShadows, at, 0).a;
#else
    return 1.0;
#endif
}

#ifdef FORWARD_LIGHTS
// The object's lights block as float4s, in the selection's layout.
vec4 ObjectLightWord(int at) {
    if (at < 4) return sLightEnvPositionData[at];
    if (at < 8) return sLightEnvDirectionData[at - 4];
    if (at < 12) return sLightEnvAttenuationData[at - 8];
    if (at < 16) return sLightEnvShadowLayerData[at - 12];
    return sLightEnvColorData[at - 16];
}

// The most lights of the block the program's light count lights: one
// with ENV_LIGHTING, two with ENV_LIGHT_2X, all four with ENV_LIGHT_3X (the
// selection asks for three or more so); none without ENV_LIGHTING.
#if defined(ENV_LIGHT_3X)
const int kObjectLightsLit = 4;
#elif defined(ENV_LIGHT_2X)
const int kObjectLightsLit = 2;
#elif defined(ENV_LIGHTING)
const int kObjectLightsLit = 1;
#else
const int kObjectLightsLit = 0;
#endif

// The object's local lights at world position `p`, normal `n`; `count`
// the lights the block holds, of those the program lights.
vec3 ObjectLights(vec3 p, vec3 n, out int count) {
    const float stored = sLightEnvAttenuationData[0].w;
    count = stored < 0.0 ? kObjectLightsLit : min(int(min(stored, 4.0)), kObjectLightsLit);
    vec3 light = vec3(0.0);
    for (int i = 0; i < count; ++i) {
        const vec4 position = ObjectLightWord(i);
        const vec4 colour = ObjectLightWord(4 + i);
        const vec4 axis = ObjectLightWord(9 + i);
        const float smoothBand = ObjectLightWord(13 + i).x;
        if (position.w <= 0.0) continue;
        const vec3 toLight = position.xyz - p;
        const float d = length(toLight);
        const float x = d * position.w;
        if (x >= 1.0) continue;
        const vec3 l = d > 1e-6 ? toLight / d : n;
        float amount = (1.0 - x * x) * (1.0 - x * x) * max(dot(n, l), 0.0);
        if (axis.w > -1.5 && dot(axis.xyz, axis.xyz) > 0.0)
            amount *= clamp((dot(-l, normalize(axis.xyz)) - axis.w) * smoothBand, 0.0, 1.0);
        light += colour.rgb * (colour.w * amount);
    }
    return light;
}
#endif

#ifdef CLUSTERED_LIGHTS
// The EVSM exponent of the atlas's moments, and the receiver's bias and
// fade band above the occluder, in warped depth (2 d - 1).
const float kEVSMExponent = 5.0;
const float kLocalShadowBias = 2.5e-4;
const float kLocalShadowBand = 2.5e-4;

// The group's (lowest, highest) light index of the depth bin; (255, 0) empty.
uvec2 ClusterDepthBin(uint bin) {
    if (int(bin) >= textureSize(sBufferLightZBin)) return uvec2(255u, 0u);
    return texelFetch(sBufferLightZBin, int(bin)).rg;
}

// The bits of mask word `word` whose lights lie from `lowest` to `highest`.
uint ClusterIndexBits(uint word, uint lowest, uint highest) {
    const uint first = word * 32u, last = first + 31u;
    if (lowest > highest || highest < first || lowest > last) return 0u;
    const uint from = max(lowest, first) - first, to = min(highest, last) - first;
    return (0xFFFFFFFFu << from) & (0xFFFFFFFFu >> (31u - to));
}

// The eight mask words (a: 0 to 3, b: 4 to 7) moved down past their empty
// leading words, `base` the first one's word number; a.x holds the lowest
// light left, 0 when none is.
void ClusterNextWord(inout uvec4 a, inout uvec4 b, inout uint base) {
    if ((a.x | a.y | a.z | a.w) == 0u) {
        a = b;
        b = uvec4(0u);
        base += 4u;
    }
    if ((a.x | a.y) == 0u) {
        a = uvec4(a.zw, b.xy);
        b = uvec4(b.zw, 0u, 0u);
        base += 2u;
    }
    if (a.x == 0u) {
        a = uvec4(a.yzw, b.x);
        b = uvec4(b.yzw, 0u);
        base += 1u;
    }
}

// How much of light `index` reaches world position `p` of normal `n`,
// without its shadow: 0 where it does not (past its range, outside its
// cone, facing away); `spot` whether it is a spot light.
float ClusterLightAmount(uint index, vec3 p, vec3 n, out bool spot) {
    const uvec4 position = sLightEnvPositionData[index];
    float inverseRange = unpackHalf2x16(position.w).x;
    spot = inverseRange < 0.0;
    inverseRange = abs(inverseRange);
    if (!(inverseRange > 0.0)) return 0.0;
    const vec3 toLight = uintBitsToFloat(position.xyz) - p;
    const float d = length(toLight);
    const float x = d * inverseRange;
    if (!(x < 1.0)) return 0.0;
    const vec3 l = d > 1e-6 ? toLight / d : n;
    float cone = 1.0;
    if (spot) {
        const uvec4 direction = sLightEnvDirectionData[index];
        const vec3 axis =
            vec3(uvec3(direction.x, direction.x >> 10u, direction.x >> 20u) & uvec3(1023u)) / 1023.0 * 2.0 - 1.0;
        const vec2 terms = unpackHalf2x16(direction.y);
        if (dot(axis, axis) > 0.0) cone = clamp((dot(-l, normalize(axis)) - terms.x) * terms.y, 0.0, 1.0);
    }
    const float amount = (1.0 - x * x) * (1.0 - x * x) * max(dot(n, l), 0.0) * cone;
    return amount > 0.0 ? amount : 0.0;
}

#ifdef MEDIUM_LIGHTS
float LocalLightShadow(uint index, vec3 p, bool spot, vec2 size) { return 1.0; }
#else
// How lit a receiver of warped depth `receiver` is by four atlas texels:
// the occluder ln(m) / 5 against the receiver less the bias, over the band,
// is ln(m / e^(5 (receiver - bias))) / (5 band), which matters only for a
// ratio within the band below 1 (beyond, the amount is 0 or 1), where its
// logarithm is the series (r - 1) - (r - 1)^2 / 2 + (r - 1)^3 / 3 to well
// within a float's rounding; it rises with the ratio, so the amount is 0
// and 1 past the band as before. One exponential a light, none a texel.
vec4 LocalShadowTexels(uvec4 texels, float receiver) {
    const vec4 moments = vec4(unpackHalf2x16(texels.x).x, unpackHalf2x16(texels.y).x, unpackHalf2x16(texels.z).x,
                              unpackHalf2x16(texels.w).x);
    const float inverseTop = exp(-kEVSMExponent * (receiver - kLocalShadowBias));
    const vec4 u = moments * inverseTop - 1.0;
    const vec4 logRatio = u * (1.0 + u * (-0.5 + u * (1.0 / 3.0)));
    const vec4 lit = clamp(1.0 + logRatio * (1.0 / (kEVSMExponent * kLocalShadowBand)), 0.0, 1.0);
    return vec4(moments.x > 0.0 ? lit.x : 1.0, moments.y > 0.0 ? lit.y : 1.0, moments.z > 0.0 ? lit.z : 1.0,
                moments.w > 0.0 ? lit.w : 1.0);
}

// Light `index`'s shadow at world position `p`: 1 unshadowed (no map in the
// atlas, or the point outside it); `size` the atlas's texels.
float LocalLightShadow(uint index, vec3 p, bool spot, vec2 size) {
    const uvec4 viewport = sLightEnvShadowViewportData[index];
    const uint layer = viewport.x & 0xFFu;
    if (layer == 255u) return 1.0;
    const uvec4 direction = sLightEnvDirectionData[index];
    const float near = uintBitsToFloat(direction.z), far = uintBitsToFloat(direction.w);
    const vec4 region = vec4(unpackHalf2x16(viewport.z), unpackHalf2x16(viewport.w));
    if (!(near > 0.0) || !(far > near) || !(region.z > 0.0) || !(region.w > 0.0)) return 1.0;
    vec2 uv;
    float w;
    if (spot) {
        const uvec4 a = sLightEnvShadowMatrixData[index * 2u], b = sLightEnvShadowMatrixData[index * 2u + 1u];
        const vec4 q = vec4(p, 1.0);
        w = dot(q, vec4(unpackHalf2x16(b.z), unpackHalf2x16(b.w)));
        if (!(w > near)) return 1.0;
        uv = vec2(dot(q, vec4(unpackHalf2x16(a.x), unpackHalf2x16(a.y))),
                  dot(q, vec4(unpackHalf2x16(a.z), unpackHalf2x16(a.w)))) / w;
    } else {
        // The face looking most towards the point, through its fixed matrix
        // (a face camera at the origin) of the point seen from the light.
        const vec4 d = vec4(p - uintBitsToFloat(sLightEnvPositionData[index].xyz), 1.0);
        int face = 0;
        float best = dot(d.xyz, sTetrahedralMatrices[2].xyz);
        for (int f = 1; f < 4; ++f) {
            const float along = dot(d.xyz, sTetrahedralMatrices[f * 3 + 2].xyz);
            if (along > best) {
                best = along;
                face = f;
            }
        }
        w = dot(d, sTetrahedralMatrices[face * 3 + 2]);
        if (!(w > near)) return 1.0;
        uv = clamp(vec2(dot(d, sTetrahedralMatrices[face * 3]), dot(d, sTetrahedralMatrices[face * 3 + 1])) / w,
                   0.0, 1.0);
        // The face's part of the map (scale, then offset): the two halves
        // of the top and bottom, then of the right and left.
        const vec4 kFaceRects[4] = vec4[4](vec4(1.0, 0.5, 0.0, 0.5), vec4(1.0, 0.5, 0.0, 0.0),
                                           vec4(0.5, 1.0, 0.5, 0.0), vec4(0.5, 1.0, 0.0, 0.0));
        uv = kFaceRects[face].zw + uv * kFaceRects[face].xy;
    }
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) return 1.0;
    const float receiver = 2.0 * (far / (far - near) * (1.0 - near / w)) - 1.0;
    // Four texels of the block around the position, blended. The block's
    // texels from `low` to `high`: past its edge the outer texel stands for
    // both, which is the edge pair's outer texel at weight 1, so the two
    // texels gathered are always a pair inside the block (a block one texel
    // wide takes its texel at weight 1).
    const vec2 first = region.xy * size, extent = region.zw * size;
    const vec2 at = first + uv * extent - 0.5;
    const ivec2 low = ivec2(first), high = max(ivec2(first + extent) - 1, low);
    const ivec2 lo = clamp(ivec2(floor(at)), low, max(high - 1, low));
    const vec2 t = clamp(at - vec2(lo), 0.0, 1.0);
    const vec2 weight = vec2(high.x > low.x ? t.x : 0.0, high.y > low.y ? t.y : 0.0);
    // Gathered: (lo.x, lo.y + 1), (lo.x + 1, lo.y + 1), (lo.x + 1, lo.y), (lo.x, lo.y).
    const vec4 v = LocalShadowTexels(
        textureGather(Sampler_sEVSMShadow0, vec3((vec2(lo) + 1.0) / size, float(layer)), 0), receiver);
    return mix(mix(v.w, v.z, weight.x), mix(v.x, v.y, weight.x), weight.y);
}
#endif

// The point and spot lights of the fragment's grid cell at world position
// `p`, normal `n`, each times its shadow. The cell's lights are walked
// twice in index order: first to find those that reach the fragment, then
// to add those with their shadows, so that a shadow is looked up only for
// a light that lights the fragment.
vec3 ClusteredLights(vec3 p, vec3 n) {
    vec3 light = vec3(0.0);
    const uint tilesX = uint(sLightGridRowPitch) / 32u;
    const uint tilesY = uint(sLightGridSlicePitch) / max(uint(sLightGridRowPitch), 1u);
    const uint count = min(uint(sLightEnvCount), 256u);
    if (tilesX == 0u || tilesY == 0u || count == 0u) return light;
    const vec4 clip = vec4(p, 1.0) * sViewProjectionMatrix;
    const float z = -(vec4(p, 1.0) * sViewMatrix).z;
    if (!(clip.w > 0.0) || !(z > 0.0)) return light;
    const vec2 ndc = clip.xy / clip.w;
    const vec2 size = sViewportInt.z > 0 && sViewportInt.w > 0 ? vec2(sViewportInt.zw) : max(sBackbufferSize, vec2(1.0));
    const vec2 pixel = vec2((ndc.x * 0.5 + 0.5) * size.x, (0.5 - 0.5 * ndc.y) * size.y);
    const uvec2 tile = uvec2(clamp(floor(pixel / 32.0), vec2(0.0), vec2(float(tilesX - 1u), float(tilesY - 1u))));
    const float far = max(sCameraFar, 1e-6);
    const float s = log2(z / far) * sLightGridDepthScale + sLightGridDepthBias;
    const uint slice = uint(clamp(s, 0.0, float(max(sLightGridDepthSliceMax, 0))));
    const float bins = max(sLightInvZBinCellSize, 1.0);
    const uvec2 range = ClusterDepthBin(uint(clamp(z * bins / far, 0.0, bins - 1.0)));
    const uint highest = min(range.y, count - 1u);
    // The slot's light mask (16 words: spot and point lights of each 32 in
    // turn), where the draw's light group binds one.
    const bool grouped = textureSize(sBufferLightGroupMask) >= 16;
    // The cell's mask words (0 outside the grid), each of only the lights
    // of the depth bin's range, the slot and the frame's visible ones: the
    // words of the range alone are read, the others stay 0.
    const uint cell = ((slice * tilesY + tile.y) * tilesX + tile.x) * uint(sLightGridCellPitch) / 4u;
    const uint words = uint(sLightGridWords.length());
    uvec4 a = uvec4(0u), b = uvec4(0u);
    for (uint word = range.x / 32u; word <= min(highest / 32u, 7u); ++word) {
        const uint at = cell + word;
        uint mask = at < words ? sLightGridWords[at] : 0u;
        mask &= ClusterIndexBits(word, range.x, highest);
        if (grouped && mask != 0u)
            mask &= texelFetch(sBufferLightGroupMask, int(word * 2u)).r |
                    texelFetch(sBufferLightGroupMask, int(word * 2u + 1u)).r;
        a |= uvec4(equal(uvec4(word), uvec4(0u, 1u, 2u, 3u))) * mask;
        b |= uvec4(equal(uvec4(word), uvec4(4u, 5u, 6u, 7u))) * mask;
    }
    // The lights that reach the fragment.
    uvec4 reachedA = uvec4(0u), reachedB = uvec4(0u);
    uint base = 0u;
    ClusterNextWord(a, b, base);
    while (a.x != 0u) {
        const uint bit = uint(findLSB(a.x));
        a.x &= a.x - 1u;
        bool spot;
        if (ClusterLightAmount(base * 32u + bit, p, n, spot) > 0.0) {
            const uint flag = 1u << bit;
            reachedA |= uvec4(equal(uvec4(base), uvec4(0u, 1u, 2u, 3u))) * flag;
            reachedB |= uvec4(equal(uvec4(base), uvec4(4u, 5u, 6u, 7u))) * flag;
        }
        ClusterNextWord(a, b, base);
    }
    // Those, lit and shadowed.
#ifndef MEDIUM_LIGHTS
    const vec2 atlas = vec2(textureSize(Sampler_sEVSMShadow0, 0).xy);
#else
    const vec2 atlas = vec2(1.0);
#endif
    base = 0u;
    ClusterNextWord(reachedA, reachedB, base);
    while (reachedA.x != 0u) {
        const uint index = base * 32u + uint(findLSB(reachedA.x));
        reachedA.x &= reachedA.x - 1u;
        bool spot;
        const float amount = ClusterLightAmount(index, p, n, spot);
        const uvec4 colour = sLightEnvColorData[index];
        const vec3 rgb = vec3(uvec3(colour.x, colour.x >> 8u, colour.x >> 16u) & uvec3(255u)) / 255.0;
        light += rgb * (unpackHalf2x16(colour.y).x * amount * LocalLightShadow(index, p, spot, atlas));
        ClusterNextWord(reachedA, reachedB, base);
    }
    return light;
}
#endif

#ifdef CIN_LIGHTING
#if defined(K7_TECH_HIGH) || defined(K7_TECH_MEDIUM)
#define CIN_SHADOW_TRACE 1
#endif

#ifdef CIN_SHADOW_TRACE
// The steps of a trace, and the share of its depth a step must lie behind
// the scene by before the scene shadows it.
const int kCinTraceSteps = 12;
const float kCinTraceBias = 0.02;

// How lit world position `p` is by the light of table entry `entry` (0 the
// key light's, 1 the rim light's) of the object's slot: 1 without a slot,
// an entry, a trace length or a depth target.
float CinTracedLight(int entry, vec3 p) {
    const int slot = int(sLightCinShadowSlot + 0.5);
    const int at = slot * 2 + entry;
    if (slot <= 0 || at >= sCinLightShadowData.length()) return 1.0;
    const vec4 trace = sCinLightShadowData[at];
    const float reach = dot(trace.xyz, trace.xyz);
    const ivec2 size = textureSize(Sampler_sLinearDepthMap, 0);
    if (!(trace.w > 0.0) || !(reach > 0.0) || size.x <= 1 || size.y <= 1) return 1.0;
    const vec3 start = (vec4(p, 1.0) * sViewMatrix).xyz;
    const vec3 step = trace.xyz * inversesqrt(reach) * (trace.w / float(kCinTraceSteps));
    for (int i = 1; i <= kCinTraceSteps; ++i) {
        const vec3 q = start + step * float(i);
        const float depth = -q.z;
        if (!(depth > 1e-4)) break;
        const vec2 ndc = q.xy * vec2(sProjectionMatrix[0][0], sProjectionMatrix[1][1]) / depth;
        const vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
        if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) break;
        const float ahead = depth - texture(Sampler_sLinearDepthMap, uv).r;
        if (ahead > kCinTraceBias * depth && ahead < trace.w) return 0.0;
    }
    return 1.0;
}
#endif

// One light of the rig at normal `n`: its colour times its diffuse
// intensity and the wrapped cosine towards it; nothing when disabled.
vec3 CinLight(vec3 colour, float wrap, float diffuse, float enable, vec3 toLight, vec3 n) {
    const float length2 = dot(toLight, toLight);
    if (!(enable > 0.0) || !(length2 > 0.0)) return vec3(0.0);
    const float w = max(wrap, 0.0);
    const float facing = (dot(n, toLight * inversesqrt(length2)) + w) / (1.0 + w);
    return max(colour, vec3(0.0)) * (max(diffuse, 0.0) * max(facing, 0.0));
}

// The light of the rig's three lights at world position `p`, normal `n`;
// `present` whether any of them is enabled.
vec3 CinematicLighting(vec3 p, vec3 n, out bool present) {
    present = sLightCinEnable0 > 0.0 || sLightCinEnable1 > 0.0 || sLightCinEnable2 > 0.0;
    float key = 1.0, rim = 1.0;
#ifdef CIN_SHADOW_TRACE
    if (sLightCinShadowIntensity0 > 0.0) key = mix(1.0, CinTracedLight(0, p), sLightCinShadowIntensity0);
    if (sLightCinShadowIntensity2 > 0.0) rim = mix(1.0, CinTracedLight(1, p), sLightCinShadowIntensity2);
#endif
    return CinLight(sLightCinColor0, sLightCinWrap0, sLightCinDiffuseIntensity0, sLightCinEnable0,
                    sLightCinDirection0, n) * key +
           CinLight(sLightCinColor1, sLightCinWrap1, sLightCinDiffuseIntensity1, sLightCinEnable1,
                    sLightCinDirection1, n) +
           CinLight(sLightCinColor2, sLightCinWrap2, sLightCinDiffuseIntensity2, sLightCinEnable2,
                    sLightCinDirection2, n) * rim;
}
#endif

// The light reaching a surface of world normal `n` (unit) at world
// position `p`; `lit` false when neither the group, the object nor the
// frame's local lights hold any light at all.
vec3 GroupLighting(vec3 p, vec3 n, out bool lit) {
    const vec3 key = sLightEnvKeyColor * sLightEnvKeyDiffuseIntensity;
    const vec4 basis = vec4(1.0, n);
    const vec3 ambient = vec3(dot(sLightDiffuseSHR, basis), dot(sLightDiffuseSHG, basis), dot(sLightDiffuseSHB, basis));
    const vec4 weight = abs(sLightDiffuseSHR) + abs(sLightDiffuseSHG) + abs(sLightDiffuseSHB);
    lit = max(max(key.r, key.g), key.b) > 0.0 || max(max(weight.x, weight.y), max(weight.z, weight.w)) > 0.0 ||
          uint(sLightEnvCount) > 0u;
    vec3 light = max(ambient, vec3(0.0));
    const float toLight = dot(sLightEnvKeyDirection, sLightEnvKeyDirection);
    if (toLight > 0.0) {
        const float wrap = max(sLightEnvKeyWrap, 0.0);
        const float facing = (dot(n, sLightEnvKeyDirection * inversesqrt(toLight)) + wrap) / (1.0 + wrap);
        light += key * max(facing, 0.0) * KeyLightShadow();
    }
#ifdef FORWARD_LIGHTS
    int count = 0;
    light += ObjectLights(p, n, count);
    lit = lit || count > 0;
#endif
#ifdef DEFERRED_LIGHTS
    // A frame that lit the target binds more than the 1 x 1 default.
    const ivec2 lightSize = textureSize(Sampler_sDeferredLight1, 0);
    const bool deferred = lightSize.x > 1 || lightSize.y > 1;
    if (deferred) {
        const ivec2 at = clamp(ivec2(gl_FragCoord.xy), ivec2(0), lightSize - 1);
        light += max(texelFetch(Sampler_sDeferredLight1, at, 0).rgb, vec3(0.0));
        lit = true;
    }
#else
    const bool deferred = false;
#endif
#ifdef CLUSTERED_LIGHTS
    if (!deferred) light += ClusteredLights(p, n);
#endif
#ifdef CIN_LIGHTING
    bool cinematic = false;
    light = light * max(sLightCinLightEnvIntensity, 0.0) + CinematicLighting(p, n, cinematic);
    lit = lit || cinematic;
#endif
    return light;
}
#endif

#if defined(ENL_TEXTURE) && !defined(SKINNING_COMPUTE)
// Past the rounding of all 0.5 (0.007), short of a unit direction.
const float kIndirectDirectionLength = 1.0 / 32.0;

// The header's f at the fragment.
float IndirectDirectionFactor() {
#ifdef MESH_LIT
    const float length2 = dot(vWorldNormal, vWorldNormal);
    if (!(length2 > 0.0)) return 1.0;
    const vec4 stored = texture(Sampler_sEnlightenMap, vec3(vEnlightenCoord, 1.0));
    const vec3 towards = stored.rgb * 2.0 - 1.0;
    const float reach = sqrt(dot(towards, towards));
    if (!(reach > kIndirectDirectionLength)) return 1.0;
    const float k = clamp(stored.a, 0.0, 1.0);
    return max(1.0 + k * dot(vWorldNormal * inversesqrt(length2), towards / reach), 0.0);
#else
    return 1.0;
#endif
}
#endif

void main() {
    vec4 color = vec4(BufferMaterialMainData[0].rgb * sObjectDiffuseColor, sObjectAlpha);
#ifdef ALPHA_COLOR
    color.a *= BufferMaterialMainData[0].a;
#endif
#ifdef DIFFUSE_TEXTURE
    color *= texture(Sampler_sMaterialInput0, vTexCoord);
#endif
    const vec3 albedo = color.rgb;
#ifdef MESH_LIT
    const float length2 = dot(vWorldNormal, vWorldNormal);
    if (length2 > 0.0) {
        bool lit = false;
        const vec3 light = GroupLighting(vWorldPosition, vWorldNormal * inversesqrt(length2), lit);
        if (lit) color.rgb = albedo * light;
    }
#endif
#if defined(ENL_TEXTURE) && !defined(SKINNING_COMPUTE)
    vec3 bounced = texture(Sampler_sEnlightenMap, vec3(vEnlightenCoord, 0.0)).rgb * sLightEnvEnlightenIntensity *
                   IndirectDirectionFactor();
#ifdef CIN_LIGHTING
    const float grey = dot(bounced, vec3(0.3, 0.59, 0.11));
    bounced = max(mix(vec3(grey), bounced, sLightCinEnlightenSaturation), vec3(0.0)) * sLightCinEnlightenIntensity;
#endif
    color.rgb += albedo * bounced;
#endif
    outColor = color;
}
