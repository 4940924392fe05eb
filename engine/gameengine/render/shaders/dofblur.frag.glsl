// The depth-of-field blurs: separable Gaussian blurs of the half-resolution
// source, one axis per pass (DOF_BLUR_H horizontal, DOF_BLUR_V vertical),
// for the near field (DOF_NEAR), the far field (DOF_FAR) or both at once
// into two targets (both defined: output 0 near, output 1 far).
//
// The horizontal pass reads the prepared source (alpha the signed circle
// of confusion); the vertical pass reads the horizontal results (alpha the
// near coverage or the far circle). Thirteen taps with weights
// exp(-k^2 / 18) step sDofNearBlurRadiusPixels / 6 (near) or
// sDofFarBlurRadius / 6 (far) texels, four texels when the term is 0.
//   near: colour = sum(w n c) / sum(w n), coverage = sum(w n) / sum(w), with
//         n the tap's near circle: the blurred foreground spreads over its
//         sharp surroundings, as an out-of-focus near object does;
//   far:  colour = sum(w f c) / sum(w f), alpha = the centre's far circle:
//         only texels that are themselves out of focus feed the far blur,
//         so a sharp subject does not bleed into its background.
// Where no tap has any weight the centre colour stays.
QV_PARAMETER_BLOCK(BufferPost, 3);
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
#if defined(DOF_BLUR_V) && defined(DOF_NEAR) && defined(DOF_FAR)
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sPostInput1;
#endif
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;
#if defined(DOF_NEAR) && defined(DOF_FAR)
layout(location = 1) out vec4 outColor1;
#endif

#ifdef DOF_BLUR_H
const vec2 kAxis = vec2(1.0, 0.0);
#else
const vec2 kAxis = vec2(0.0, 1.0);
#endif

float Weight(int k) { return exp(-float(k * k) / 18.0); }

#ifdef DOF_NEAR
vec4 BlurNear(sampler2D source) {
    vec2 texel = 1.0 / vec2(textureSize(source, 0));
    float radius = sDofNearBlurRadiusPixels > 0.0 ? sDofNearBlurRadiusPixels : 4.0;
    vec2 stepUv = kAxis * texel * (radius / 6.0);
    vec3 color = vec3(0.0);
    float weighted = 0.0, total = 0.0;
    for (int k = -6; k <= 6; ++k) {
        vec4 s = texture(source, vTexCoord + stepUv * float(k));
#ifdef DOF_BLUR_H
        float n = max(-s.a, 0.0);
#else
        float n = s.a;
#endif
        float w = Weight(k);
        color += s.rgb * (w * n);
        weighted += w * n;
        total += w;
    }
    vec3 centre = texture(source, vTexCoord).rgb;
    return vec4(weighted > 1e-5 ? color / weighted : centre, weighted / total);
}
#endif

#ifdef DOF_FAR
vec4 BlurFar(sampler2D source) {
    vec2 texel = 1.0 / vec2(textureSize(source, 0));
    float radius = sDofFarBlurRadius > 0.0 ? sDofFarBlurRadius : 4.0;
    vec2 stepUv = kAxis * texel * (radius / 6.0);
    vec3 color = vec3(0.0);
    float weighted = 0.0;
    for (int k = -6; k <= 6; ++k) {
        vec4 s = texture(source, vTexCoord + stepUv * float(k));
        float f = max(s.a, 0.0);
        float w = Weight(k);
        color += s.rgb * (w * f);
        weighted += w * f;
    }
    vec4 centre = texture(source, vTexCoord);
    return vec4(weighted > 1e-5 ? color / weighted : centre.rgb, max(centre.a, 0.0));
}
#endif

void main() {
#if defined(DOF_NEAR) && defined(DOF_FAR)
    outColor = BlurNear(Sampler_sPostInput0);
#ifdef DOF_BLUR_V
    outColor1 = BlurFar(Sampler_sPostInput1);
#else
    outColor1 = BlurFar(Sampler_sPostInput0);
#endif
#elif defined(DOF_NEAR)
    outColor = BlurNear(Sampler_sPostInput0);
#else
    outColor = BlurFar(Sampler_sPostInput0);
#endif
}
