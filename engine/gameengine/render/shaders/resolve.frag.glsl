// The resolves of the scene targets: MSAA_4X and MSAA_8X give the sample
// count of the multisampled variants, 2 otherwise.
//
// FX_MSAASceneResolve_<n>x and FX_MSAAResolve_<n>x (MSAA_SCENE): the
// multisampled HDR scene resolved to one sample per pixel, the box average
// of its n samples.
//
// FX_GBufferResolve and FX_MSAAGBufferResolve_<n>x: the depth buffer made
// into the linear-depth target (red: view-space depth, green: the device
// depth it came from), with the camera's planes from BufferCamera. Device
// depth d of the engine's projection is far (1 - near / z) / (far - near),
// so z = near far / (far - d (far - near)); reversed depth stores 1 - d
// (sInvertedDepth is 1 for reversed depth and -1 otherwise).
//
// The multisampled variant (MSAA_GBUFFER) resolves the sample nearest the camera into the
// linear depth, the depth buffer and the G-buffer and velocity targets (G-buffer
// words are not averaged: they hold normals and flags), and the farthest
// sample's depth into the maximum linear depth.
#if defined(MSAA_8X)
const int kSamples = 8;
#elif defined(MSAA_4X)
const int kSamples = 4;
#else
const int kSamples = 2;
#endif
#ifdef MSAA_SCENE
layout(binding = QV_SRV(0)) uniform sampler2DMS Sampler_sPostInput0;
layout(location = 0) out vec4 outColor;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < kSamples; ++i)
        sum += texelFetch(Sampler_sPostInput0, p, i);
    outColor = sum / float(kSamples);
}
#else
QV_PARAMETER_BLOCK(BufferCamera, 0);
#ifdef MSAA_GBUFFER
layout(binding = QV_SRV(0)) uniform sampler2DMS Sampler_sPostInput0;
layout(binding = QV_SRV(2)) uniform sampler2DMS Sampler_sPostInput2;
layout(binding = QV_SRV(3)) uniform sampler2DMS Sampler_sPostInput3;
layout(location = 0) out vec4 outLinearDepth;
layout(location = 1) out vec4 outLinearDepthMax;
layout(location = 2) out vec4 outGBuffer0;
layout(location = 3) out vec4 outVelocity;
#else
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(location = 0) out vec4 outLinearDepth;
#endif

float ViewDepth(float device) {
    float d = sInvertedDepth > 0.0 ? 1.0 - device : device;
    return sCameraNear * sCameraFar / max(sCameraFar - d * (sCameraFar - sCameraNear), 1e-6);
}

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
#ifdef MSAA_GBUFFER
    // The view depth grows with the device depth (with its reverse under
    // reversed depth), so the nearest and farthest samples are found on the
    // device depths, and only their two view depths are computed.
    const float toward = sInvertedDepth > 0.0 ? -1.0 : 1.0;
    int nearest = 0;
    float nearDevice = texelFetch(Sampler_sPostInput0, p, 0).r, farDevice = nearDevice;
    for (int i = 1; i < kSamples; ++i) {
        float device = texelFetch(Sampler_sPostInput0, p, i).r;
        if (toward * device < toward * nearDevice) {
            nearDevice = device;
            nearest = i;
        }
        if (toward * device > toward * farDevice) farDevice = device;
    }
    outLinearDepth = vec4(ViewDepth(nearDevice), nearDevice, 0.0, 0.0);
    outLinearDepthMax = vec4(ViewDepth(farDevice), 0.0, 0.0, 0.0);
    outGBuffer0 = texelFetch(Sampler_sPostInput2, p, nearest);
    outVelocity = texelFetch(Sampler_sPostInput3, p, nearest);
    gl_FragDepth = nearDevice;
#else
    float device = texelFetch(Sampler_sPostInput0, p, 0).r;
    outLinearDepth = vec4(ViewDepth(device), device, 0.0, 0.0);
#endif
}
#endif
