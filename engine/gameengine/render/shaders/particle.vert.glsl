// Particle, ParticleGlow and ParticleForceLinearDepth of the engine: one
// particle vertex (the record the particle geometry jobs write: position,
// corner transform, age ratio and property row, the sheet frames, colour,
// and by feature the axis, the orientation and the strip coordinate) and
// its corner. The corner, turned and scaled by the corner transform and the
// orientation property's spin, is expanded toward the camera in view space;
// PARTICLE_FACING lays the quad along the projected axis, PARTICLE_FACING_3D
// across the axis and the direction to the camera in world space (streaks
// stretched by the axis's fourth value times its length, facing strips
// widened across each point pair), PARTICLE_ROTATION_3D turns the corner
// by the orientation (and, with PARTICLE_ROTATION_3D_TEXTURE, by the 3D
// rotation property). The property textures are read at (age ratio,
// property row): an offset of the position, a spin in turns, a colour
// factor and a 3D rotation. Colours are stored at half intensity.
//
// PARTICLE_LIT (the lit layouts' programs) works out the light reaching the
// particle's centre: its light group's ambient (the constant term of the
// BufferLightAmbient harmonics) and half its key light (BufferLightEnv: a
// particle faces every way), with PARTICLE_LIT_FORWARD (the levels that
// give objects a light selection) also the object's local lights of its
// BufferLightEnvData_Low block as the selection writes it (colour x
// (1 - (d / r)^2)^2 below the range, a spot light also times its cone);
// the vertex's lighting value is the share of it the particle takes.
// Without any light at all the particle is unlit.
QV_PARAMETER_BLOCK(BufferCamera, 0);
QV_PARAMETER_BLOCK(BufferObject, 1);
QV_PARAMETER_BLOCK(BufferParticle, 2);
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sParticlePositionMap;
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sParticleOrientationMap;
layout(binding = QV_SRV(2)) uniform sampler2D Sampler_sParticleColorMap;
#ifdef PARTICLE_ROTATION_3D_TEXTURE
layout(binding = QV_SRV(3)) uniform sampler2D Sampler_sParticleRotation3DMap;
#endif
#ifdef PARTICLE_LIT
QV_PARAMETER_BLOCK(BufferLightEnv, 4);
QV_PARAMETER_BLOCK(BufferLightAmbient, 5);
#ifdef PARTICLE_LIT_FORWARD
QV_PARAMETER_BLOCK(BufferLightEnvData_Low, 6);
#endif
#endif

layout(location = QV_IN_POSITION(0)) in vec4 inPosition;
layout(location = QV_IN_TANGENT(0)) in vec4 inCornerTransform;
layout(location = QV_IN_COLOR(1)) in vec4 inLife;  // age ratio, property row, frame, next frame
layout(location = QV_IN_COLOR(0)) in vec4 inColor;
#ifdef PARTICLE_FACING
layout(location = QV_IN_NORMAL(0)) in vec4 inAxis;
#endif
#ifdef PARTICLE_ROTATION_3D
layout(location = QV_IN_NORMAL(1)) in vec4 inOrientation;
#endif
#ifdef PARTICLE_TEXCOORD
layout(location = QV_IN_TEXCOORD(1)) in float inStripCoord;
#endif
#ifdef PARTICLE_LIT
layout(location = QV_IN_TEXCOORD(2)) in float inLighting;
#endif
layout(location = QV_IN_TEXCOORD(0)) in vec2 inCorner;

layout(location = 0) out vec4 vColor;
layout(location = 1) out vec4 vCells;  // the cell origins of this frame and the next, in sheet units
layout(location = 2) out vec2 vUV;     // within the cell
layout(location = 3) out vec2 vFrame;  // the frames' blend, the view depth
#ifdef PARTICLE_LIT
layout(location = 4) out vec4 vLight;  // the light reaching the particle, the share it takes
#endif
out gl_PerVertex {
    vec4 gl_Position;
};

vec3 ToWorld(vec3 p) {
    vec4 q = vec4(p, 1.0);
    return vec3(dot(q, sWorldMatrix[0]), dot(q, sWorldMatrix[1]), dot(q, sWorldMatrix[2]));
}

vec3 DirectionToWorld(vec3 d) {
    vec4 q = vec4(d, 0.0);
    return vec3(dot(q, sWorldMatrix[0]), dot(q, sWorldMatrix[1]), dot(q, sWorldMatrix[2]));
}

vec3 SafeNormalize(vec3 v, vec3 fallback) {
    float q = dot(v, v);
    return q >= 1e-20 ? v * inversesqrt(q) : fallback;
}

#ifdef PARTICLE_ROTATION_3D
vec3 Rotate(vec4 q, vec3 v) {
    vec3 t = 2.0 * cross(q.xyz, v);
    return v + q.w * t + cross(q.xyz, t);
}

vec4 Multiply(vec4 a, vec4 b) {
    return vec4(a.w * b.xyz + b.w * a.xyz + cross(a.xyz, b.xyz), a.w * b.w - dot(a.xyz, b.xyz));
}
#endif

#ifdef PARTICLE_LIT_FORWARD
// The object's lights block as float4s, in the selection's layout.
vec4 ObjectLightWord(int at) {
    if (at < 4) return sLightEnvPositionData[at];
    if (at < 8) return sLightEnvDirectionData[at - 4];
    if (at < 12) return sLightEnvAttenuationData[at - 8];
    if (at < 16) return sLightEnvShadowLayerData[at - 12];
    return sLightEnvColorData[at - 16];
}
#endif

#ifdef PARTICLE_LIT
// The light reaching a particle at world position `p`; white when neither
// its group nor its selection holds any light.
vec3 ParticleLight(vec3 p) {
    const vec3 ambient = vec3(sLightDiffuseSHR.x, sLightDiffuseSHG.x, sLightDiffuseSHB.x);
    const vec3 key = sLightEnvKeyColor * sLightEnvKeyDiffuseIntensity;
    bool lit = max(max(key.r, key.g), key.b) > 0.0 || max(max(abs(ambient.r), abs(ambient.g)), abs(ambient.b)) > 0.0;
    vec3 light = max(ambient, vec3(0.0)) + key * 0.5;
#ifdef PARTICLE_LIT_FORWARD
    const float stored = sLightEnvAttenuationData[0].w;
    const int count = stored < 0.0 ? 4 : int(min(stored, 4.0));
    for (int i = 0; i < count; ++i) {
        const vec4 position = ObjectLightWord(i);
        const vec4 colour = ObjectLightWord(4 + i);
        const vec4 axis = ObjectLightWord(9 + i);
        const float smoothBand = ObjectLightWord(13 + i).x;
        if (position.w <= 0.0) continue;
        lit = true;
        const vec3 toLight = position.xyz - p;
        const float d = length(toLight);
        const float x = d * position.w;
        if (x >= 1.0) continue;
        float amount = (1.0 - x * x) * (1.0 - x * x);
        if (axis.w > -1.5 && dot(axis.xyz, axis.xyz) > 0.0 && d > 1e-6)
            amount *= clamp((dot(-toLight / d, normalize(axis.xyz)) - axis.w) * smoothBand, 0.0, 1.0);
        light += colour.rgb * (colour.w * amount);
    }
#endif
    return lit ? light : vec3(1.0);
}
#endif

vec2 Cell(float frame, vec2 sheet) {
    float f = max(floor(frame + 0.001), 0.0);
    float row = floor(f / sheet.x);
    return vec2(f - row * sheet.x, mod(row, sheet.y));
}

void main() {
    vec2 life = vec2(clamp(inLife.x, 0.0, 1.0), inLife.y);
    vec3 p = inPosition.xyz + textureLod(Sampler_sParticlePositionMap, life, 0.0).xyz;
    float spin = textureLod(Sampler_sParticleOrientationMap, life, 0.0).x * 6.2831853;
    vec2 c = inCorner - vec2(sParticlePivotParams.x, sParticlePivotParams.y);
    vec2 o = vec2(inCornerTransform.x * c.x + inCornerTransform.y * c.y,
                  inCornerTransform.z * c.x + inCornerTransform.w * c.y);
    float s = sin(spin), k = cos(spin);
    o = vec2(k * o.x - s * o.y, s * o.x + k * o.y);
    vec3 world = ToWorld(p);
#ifdef PARTICLE_LIT
    vLight = vec4(ParticleLight(world), clamp(inLighting, 0.0, 1.0));
#endif
    vec4 view;
#if defined(PARTICLE_FACING) && defined(PARTICLE_FACING_3D)
    vec3 axis = DirectionToWorld(inAxis.xyz);
    vec3 along = SafeNormalize(axis, vec3(0.0, 1.0, 0.0));
    vec3 toCamera = SafeNormalize(sCameraPosition - world, vec3(0.0, 0.0, 1.0));
    vec3 side = SafeNormalize(cross(along, toCamera), vec3(1.0, 0.0, 0.0));
#ifdef PARTICLE_TEXCOORD
    // A facing strip: each point pair is widened across the strip.
    world += side * (c.y * length(inCornerTransform.yw));
#else
    world += side * o.x + along * (o.y + c.y * inAxis.w * length(axis));
#endif
    view = vec4(world, 1.0) * sViewMatrix;
#elif defined(PARTICLE_FACING)
    view = vec4(world, 1.0) * sViewMatrix;
    vec2 a = (vec4(DirectionToWorld(inAxis.xyz), 0.0) * sViewMatrix).xy;
    float l = length(a);
    a = l > 1e-6 ? a / l : vec2(0.0, 1.0);
    view.xy += vec2(a.y, -a.x) * o.x + a * o.y;
#elif defined(PARTICLE_ROTATION_3D)
    vec4 q = inOrientation;
#ifdef PARTICLE_ROTATION_3D_TEXTURE
    vec4 r = textureLod(Sampler_sParticleRotation3DMap, life, 0.0) * 2.0 - 1.0;
    if (dot(r, r) > 1e-6) q = Multiply(q, normalize(r));
#endif
    world += DirectionToWorld(Rotate(q, vec3(o, 0.0)));
    view = vec4(world, 1.0) * sViewMatrix;
#else
    view = vec4(world, 1.0) * sViewMatrix;
    view.xy += o;
#endif
    gl_Position = view * sProjectionMatrix;

    // The sheet's columns and rows are integers; a (0, 0) sheet (no sprite) is one cell.
    vec2 sheet = vec2(max(floatBitsToInt(sTextureSheetParams), ivec2(1)));
    vUV = vec2(inCorner.x * 0.5 + 0.5, 0.5 - inCorner.y * 0.5);
#ifdef PARTICLE_TEXCOORD
    vUV.x = inStripCoord;
#endif
    vCells = vec4(Cell(inLife.z, sheet), Cell(inLife.w, sheet));
    vFrame = vec2(fract(inLife.z), view.z);
    vColor = clamp(inColor * 2.0, 0.0, 1.0) * textureLod(Sampler_sParticleColorMap, life, 0.0);
}
