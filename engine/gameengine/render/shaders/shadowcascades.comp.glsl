// The key light's forward shadow cascades on the GPU, two dispatches.
//
// COMPUTE_DISTANCES (CS_ShadowCascades_Manual, CS_ShadowCascades_Auto): one
// thread writes the n + 1 split distances of the n = sShadowCascadeCount
// cascades into sBufferOutput0: split i of the view depths near .. far is
// lambda near (far / near)^(i / n) + (1 - lambda) (near + (far - near) i / n)
// with lambda = sShadowCascadeSplitLambda. MANUAL_DEPTH_RANGE takes near and
// far as sShadowMinDepth and sShadowMaxDepth; AUTO_DEPTH_RANGE narrows them
// to a depth range of the view (sBufferDepthRange, view units: the one an
// earlier frame's reduction found, which the band cameras on the CPU are
// narrowed to by the same clamps) when that range is not empty.
//
// Otherwise (CS_ShadowCascades) one group per cascade j turns the camera
// frustum part between splits j and j + 1 (sBufferInput0) into the
// cascade's fit in the key light's view: it moves the part's eight corners
// into light view space (sShadowMatrix0: camera view to light view, as
// rows), widens the box's depth to the shadow bounds' (their corners through
// sShadowViewMatrix, world to light view) so that every caster towards the
// light is in the map, and writes 15 words per cascade into
// sBufferShadowCascades: near, far, the light-space box (min x, y, z, max
// x, y, z), the scale and offset that take a light-space position into the
// cascade's band of the map as the map's orthographic camera draws it (x
// from the box's left, y from its top, the depth from its light-facing side,
// less the light's depth bias sShadowSDSMTexelBias) and the map's texel
// size; word 15 n holds n. The map's cameras are fitted on the CPU by the
// same steps, so the two agree.
//
// Both buffers are raw: storage buffers of floats.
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
    uint words = uint(sCascadeWords.length());
    if (at + 15u > words) return;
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
    for (int c = 0; c < 8; ++c) {
        vec3 w = vec3((c & 1) != 0 ? sShadowSceneMax.x : sShadowSceneMin.x,
                      (c & 2) != 0 ? sShadowSceneMax.y : sShadowSceneMin.y,
                      (c & 4) != 0 ? sShadowSceneMax.z : sShadowSceneMin.z);
        float z = (vec4(w, 1.0) * sShadowViewMatrix).z;
        lo.z = min(lo.z, z);
        hi.z = max(hi.z, z);
    }
    vec3 size = max(hi - lo, vec3(1e-4));
    // u = (x - lo.x) / size.x, v = (hi.y - y) / size.y, depth = (hi.z - z) / size.z.
    vec3 scale = vec3(1.0, -1.0, -1.0) / size;
    vec3 offset = vec3(-lo.x, hi.y, hi.z) / size - vec3(0.0, 0.0, sShadowSDSMTexelBias);
    float w[15] = float[15](z0, z1, lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, scale.x, scale.y, scale.z, offset.x,
                            offset.y, offset.z, sShadowMapInvResolution);
    for (uint k = 0u; k < 15u; ++k) sCascadeWords[at + k] = w[k];
    if (j == 0u && n * 15u < words) sCascadeWords[n * 15u] = float(n);
}
#endif
