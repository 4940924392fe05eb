// ShadowTrace: the key light's screen-space traced shadow, full-screen
// (fullscreen_vs), into the trace target: red the light amount (1 lit),
// green the ambient occlusion (1 open).
//
// The pixel's view position comes from its view-space depth
// (Sampler_sLinearDepthMap, red; with ENABLE_MSAA the farthest sample's,
// Sampler_sPostInput0) and the camera's projection scale. Sixteen steps
// march from it towards the key light (sLightEnvKeyDirection, the light's
// world direction, into view space by sViewMatrix) over the trace length
// (1 / sShadowTraceInvDeltaDistance, 2 units when that is 0); a step whose
// screen depth lies in front of it by more than a small bias and by less
// than the trace length shadows the pixel.
//
// HBAO_LOW_QUALITY, HBAO_MEDIUM_QUALITY, HBAO_HIGH_QUALITY add horizon-based
// ambient occlusion with 4, 6 or 8 directions of 4 steps each, rotated per
// pixel by the noise lookup (Sampler_sNoiseLUT, sNoiseTexSize texels wide),
// out to sRadius pixels (at most sMaxRadiusPixels) and fading with
// sNegInvRadius2; the occlusion is scaled by sAOmultiplier and sIntensity
// and fades out over sDistanceFalloff before sMaxDistance.
QV_PARAMETER_BLOCK(BufferCamera, 0);
QV_PARAMETER_BLOCK(BufferScene, 1);
QV_PARAMETER_BLOCK(BufferLightEnv, 2);
#if defined(HBAO_LOW_QUALITY) || defined(HBAO_MEDIUM_QUALITY) || defined(HBAO_HIGH_QUALITY)
#define TRACE_HBAO 1
QV_PARAMETER_BLOCK(BufferHBAO, 3);
#endif
#ifdef ENABLE_MSAA
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
#define DEPTH_MAP Sampler_sPostInput0
#else
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sLinearDepthMap;
#define DEPTH_MAP Sampler_sLinearDepthMap
#endif
#ifdef TRACE_HBAO
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sNoiseLUT;
#endif
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

vec3 ViewAt(vec2 uv) {
    float depth = texture(DEPTH_MAP, uv).r;
    vec2 ndc = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    return vec3(ndc.x * depth / sProjectionMatrix[0][0], ndc.y * depth / sProjectionMatrix[1][1], -depth);
}

// The projection's scale places view positions on the screen (as the scene was drawn).
vec2 ScreenOf(vec3 view) {
    float depth = max(-view.z, 1e-4);
    vec2 ndc = view.xy * vec2(sProjectionMatrix[0][0], sProjectionMatrix[1][1]) / depth;
    return vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
}

void main() {
    vec3 p = ViewAt(vTexCoord);
    float depth = -p.z;
    vec3 toLight = -(vec4(sLightEnvKeyDirection, 0.0) * sViewMatrix).xyz;
    float len = length(toLight);
    float lit = 1.0;
    float traceLength = sShadowTraceInvDeltaDistance > 0.0 ? 1.0 / sShadowTraceInvDeltaDistance : 2.0;
    if (len > 1e-6 && depth > 0.0) {
        toLight /= len;
        float bias = 0.01 * depth + 0.02;
        for (int i = 1; i <= 16; ++i) {
            vec3 q = p + toLight * (traceLength * float(i) / 16.0);
            vec2 uv = ScreenOf(q);
            if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) break;
            float scene = texture(DEPTH_MAP, uv).r;
            float inFront = -q.z - scene;
            if (inFront > bias && inFront < traceLength) {
                lit = 0.0;
                break;
            }
        }
    }
    float ao = 1.0;
#ifdef TRACE_HBAO
#if defined(HBAO_HIGH_QUALITY)
    const int kDirections = 8;
#elif defined(HBAO_MEDIUM_QUALITY)
    const int kDirections = 6;
#else
    const int kDirections = 4;
#endif
    if (depth > 0.0 && depth < sMaxDistance) {
        vec2 texel = sHBAOScreenParams.zw;
        vec2 noiseUV = vTexCoord * sHBAOScreenParams.xy / max(sNoiseTexSize, 1.0);
        vec3 noise = texture(Sampler_sNoiseLUT, noiseUV).rgb;
        float radius = min(sRadius / max(depth, 1e-3), sMaxRadiusPixels);
        float stepPixels = max(radius / 5.0, 1.0);
        float occlusion = 0.0;
        for (int d = 0; d < kDirections; ++d) {
            float angle = 6.2831853 * (float(d) + noise.x) / float(kDirections);
            vec2 dir = vec2(cos(angle), sin(angle));
            float horizon = sAngleBias;
            float best = 0.0;
            for (int s = 1; s <= 4; ++s) {
                vec2 uv = vTexCoord + dir * texel * stepPixels * (float(s) + noise.y);
                vec3 q = ViewAt(uv) - p;
                float dd = dot(q, q);
                float h = q.z / max(sqrt(dd), 1e-4);
                if (h > horizon) {
                    best += (h - horizon) * clamp(1.0 + dd * sNegInvRadius2, 0.0, 1.0) * (1.0 - best);
                    horizon = h;
                }
            }
            occlusion += best;
        }
        occlusion = clamp(occlusion / float(kDirections) * sAOmultiplier * sIntensity, 0.0, 1.0);
        float fade = sDistanceFalloff > 0.0 ? clamp((sMaxDistance - depth) / sDistanceFalloff, 0.0, 1.0) : 1.0;
        ao = 1.0 - occlusion * fade;
    }
#endif
    outColor = vec4(lit, ao, 1.0, 1.0);
}
