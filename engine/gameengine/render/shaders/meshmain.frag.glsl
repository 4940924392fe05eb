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
//
// With MESH_LIT the colour is lit by the object's light group: the key
// light of BufferLightEnv (its linear colour times its diffuse intensity,
// the wrapped cosine towards sLightEnvKeyDirection, which points at the
// light) and the ambient harmonics of BufferLightAmbient (per channel the
// row (c0, c3, c1, c2) against (1, n.x, n.y, n.z)). A group with neither a
// key light nor any ambient - a scene without lights, a draw no light block
// is bound to (the default blocks are all zero) - shows the material's
// colour unlit, as before lighting; so does a zero normal.
//
// With FORWARD_LIGHTS (the levels that light an object's local lights in its
// own draw) up to four point and spot lights of the object's light choice
// add to that, from its BufferLightEnvData_Low block as the light selection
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
// With DEFERRED_LIGHTS (the level whose local lights are lit per pixel
// before the Main draws) the light of the view's deferred-lighting target
// (the unclamped one) at the fragment's pixel adds to the key light and
// ambient; where the frame did not light it, the default black 1 x 1
// texture stands in and adds nothing.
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

// The object's local lights at world position `p`, normal `n`; `count`
// the lights the block holds.
vec3 ObjectLights(vec3 p, vec3 n, out int count) {
    const float stored = sLightEnvAttenuationData[0].w;
    count = stored < 0.0 ? 4 : int(min(stored, 4.0));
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

// The light reaching a surface of world normal `n` (unit) at world
// position `p`; `lit` false when the group and the object hold no light at all.
vec3 GroupLighting(vec3 p, vec3 n, out bool lit) {
    const vec3 key = sLightEnvKeyColor * sLightEnvKeyDiffuseIntensity;
    const vec4 basis = vec4(1.0, n);
    const vec3 ambient = vec3(dot(sLightDiffuseSHR, basis), dot(sLightDiffuseSHG, basis), dot(sLightDiffuseSHB, basis));
    const vec4 weight = abs(sLightDiffuseSHR) + abs(sLightDiffuseSHG) + abs(sLightDiffuseSHB);
    lit = max(max(key.r, key.g), key.b) > 0.0 || max(max(weight.x, weight.y), max(weight.z, weight.w)) > 0.0;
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
    if (lightSize.x > 1 || lightSize.y > 1) {
        const ivec2 at = clamp(ivec2(gl_FragCoord.xy), ivec2(0), lightSize - 1);
        light += max(texelFetch(Sampler_sDeferredLight1, at, 0).rgb, vec3(0.0));
        lit = true;
    }
#endif
    return light;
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
    color.rgb += albedo * texture(Sampler_sEnlightenMap, vec3(vEnlightenCoord, 0.0)).rgb * sLightEnvEnlightenIntensity;
#endif
    outColor = color;
}
