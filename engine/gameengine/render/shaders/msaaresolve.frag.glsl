// FX_MSAASceneResolve_<n>x and FX_MSAAResolve_<n>x: the multisampled HDR
// scene resolved to one sample per pixel, the box average of its n samples
// (MSAA_4X and MSAA_8X choose n; 2 otherwise).
#if defined(MSAA_8X)
const int kSamples = 8;
#elif defined(MSAA_4X)
const int kSamples = 4;
#else
const int kSamples = 2;
#endif
layout(binding = QV_SRV(0)) uniform sampler2DMS Sampler_sPostInput0;
layout(location = 0) out vec4 outColor;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < kSamples; ++i)
        sum += texelFetch(Sampler_sPostInput0, p, i);
    outColor = sum / float(kSamples);
}
