// The key light's forward shadow cascades on the GPU, two dispatches.
//
// COMPUTE_DISTANCES (CS_ShadowCascades_Manual, CS_ShadowCascades_Auto): one
// thread writes the n + 1 split distances of the n = sShadowCascadeCount
// cascades into sBufferOutput0: split i of the view depths near .. far is
// lambda near (far / near)^(i / n) + (1 - lambda) (near + (far - near) i / n)
// with lambda = sShadowCascadeSplitLambda. MANUAL_DEPTH_RANGE takes near and
// far as sShadowMinDepth and sShadowMaxDepth; AUTO_DEPTH_RANGE narrows them
// to the frame's depth range (sBufferDepthRange, view units) when that range
// is not empty.
//
// Otherwise (CS_ShadowCascades) one group per cascade j turns the camera
// frustum part between splits j and j + 1 (sBufferInput0) into the
// cascade's fit in the key light's view: it moves the part's eight corners
// into light view space (sShadowMatrix0: camera view to light view, as
// rows) and writes 15 words per cascade into sBufferShadowCascades:
// near, far, the corners' light-space box (min x, y, z, max x, y, z), the
// scale and offset that take a light-space position into the cascade's 0..1
// map (x, y, z each) and the map's texel size; word 15 n holds n.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

QV_PARAMETER_BLOCK(BufferCamera, 0);
QV_PARAMETER_BLOCK(BufferShadow, 1);
#ifdef COMPUTE_DISTANCES
#ifdef AUTO_DEPTH_RANGE
layout(binding = QV_SRV(0)) uniform samplerBuffer sBufferDepthRange;
#endif
layout(std430, binding = QV_UAV_BUFFER(0)) buffer sBufferOutput0 { float sSplitOut[]; };
#else
layout(std430, binding = QV_SRV_BUFFER(0)) readonly buffer sBufferInput0 { float sSplitIn[]; };
layout(std430, binding = QV_UAV_BUFFER(1)) buffer sBufferShadowCascades { float sCascadeWords[]; };
#endif

#ifdef COMPUTE_DISTANCES
void main() {
    int n = clamp(int(sShadowCascadeCount), 1, 4);
    float nearZ = max(sShadowMinDepth, 1e-4);
    float farZ = max(sShadowMaxDepth, nearZ + 1e-3);
#ifdef AUTO_DEPTH_RANGE
    vec2 range = texelFetch(sBufferDepthRange, 0).xy;
    if (range.x < range.y) {
        nearZ = clamp(range.x, nearZ, farZ - 1e-3);
        farZ = clamp(range.y, nearZ + 1e-3, farZ);
    }
#endif
    float lambda = clamp(sShadowCascadeSplitLambda, 0.0, 1.0);
    uint count = uint(sSplitOut.length());
    for (int i = 0; i <= n && uint(i) < count; ++i) {
        float t = float(i) / float(n);
        float logSplit = nearZ * pow(farZ / nearZ, t);
        float linearSplit = nearZ + (farZ - nearZ) * t;
        sSplitOut[i] = mix(linearSplit, logSplit, lambda);
    }
}
#else
void main() {
    uint j = gl_WorkGroupID.x;
    uint n = uint(clamp(int(sShadowCascadeCount), 1, 4));
    if (j >= n || j + 1u >= uint(sSplitIn.length())) return;
    uint at = j * 15u;
    if (at + 15u > uint(sCascadeWords.length())) return;
    float z0 = sSplitIn[j], z1 = sSplitIn[j + 1u];
    vec3 lo = vec3(1e30), hi = vec3(-1e30);
    for (int c = 0; c < 8; ++c) {
        float z = (c & 4) != 0 ? z1 : z0;
        vec2 s = vec2((c & 1) != 0 ? 1.0 : -1.0, (c & 2) != 0 ? 1.0 : -1.0);
        // The frustum's corner at view depth z, by the projection's scale.
        vec3 v = vec3(s.x * z / sProjectionMatrix[0][0], s.y * z / sProjectionMatrix[1][1], -z);
        vec3 l = (v.x * sShadowMatrix0[0] + v.y * sShadowMatrix0[1] + v.z * sShadowMatrix0[2] + sShadowMatrix0[3]).xyz;
        lo = min(lo, l);
        hi = max(hi, l);
    }
    // The scene's light-space depth reaches past the slice towards the light.
    lo.z = min(lo.z, sShadowSceneMin.z);
    hi.z = max(hi.z, sShadowSceneMax.z);
    vec3 scale = 1.0 / max(hi - lo, vec3(1e-4));
    vec3 offset = -lo * scale;
    sCascadeWords[at + 0u] = z0;
    sCascadeWords[at + 1u] = z1;
    sCascadeWords[at + 2u] = lo.x, sCascadeWords[at + 3u] = lo.y, sCascadeWords[at + 4u] = lo.z;
    sCascadeWords[at + 5u] = hi.x, sCascadeWords[at + 6u] = hi.y, sCascadeWords[at + 7u] = hi.z;
    sCascadeWords[at + 8u] = scale.x, sCascadeWords[at + 9u] = scale.y, sCascadeWords[at + 10u] = scale.z;
    sCascadeWords[at + 11u] = offset.x, sCascadeWords[at + 12u] = offset.y, sCascadeWords[at + 13u] = offset.z;
    sCascadeWords[at + 14u] = sShadowMapInvResolution;
    if (j == 0u && n * 15u < uint(sCascadeWords.length())) sCascadeWords[n * 15u] = float(n);
}
#endif
