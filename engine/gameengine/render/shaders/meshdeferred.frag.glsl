// The depth passes of the demo materials' meshes, after meshmain.vert.glsl with MESH_WORLD_POSITION.
//
// SceneGBuffer (no define): the first G-buffer target holds the surface's
// world normal, rgb = n x 0.5 + 0.5, alpha 1, as the deferred lighting and
// the G-buffer resolve read it; the normal is the face's, from the screen
// derivatives of the world position, turned towards the camera (the demo's
// meshes need no normal stream for it). The second target, the velocity,
// gets no motion. Depth and the stencil class come from the draw's states.
//
// SCENE_LINEAR_DEPTH (SceneForceLinearDepth): the view depth over the
// camera's far plane in red (what the alpha meshes' linear-depth target
// holds and the colour-depth merge reads), the object's alpha in alpha.
// The view depth comes from the fragment's device depth with the camera's
// planes, as the G-buffer resolve makes the opaque linear depth.
QV_PARAMETER_BLOCK(BufferCamera, 0);
#ifdef SCENE_LINEAR_DEPTH
QV_PARAMETER_BLOCK(BufferObject, 1);
#endif
layout(location = 2) in vec3 vWorldPosition;
layout(location = 0) out vec4 outColor;
#ifndef SCENE_LINEAR_DEPTH
layout(location = 1) out vec4 outVelocity;
#endif

void main() {
#ifdef SCENE_LINEAR_DEPTH
    float device = gl_FragCoord.z;
    float d = sInvertedDepth > 0.0 ? 1.0 - device : device;
    float z = sCameraNear * sCameraFar / max(sCameraFar - d * (sCameraFar - sCameraNear), 1e-6);
    outColor = vec4(z / max(sCameraFar, 1e-6), 0.0, 0.0, sObjectAlpha);
#else
    vec3 n = cross(dFdx(vWorldPosition), dFdy(vWorldPosition));
    if (dot(n, n) > 0.0) {
        n = normalize(n);
        if (dot(n, sCameraPosition - vWorldPosition) < 0.0) n = -n;
        outColor = vec4(n * 0.5 + 0.5, 1.0);
    } else {
        outColor = vec4(0.0);
    }
    outVelocity = vec4(0.0);
#endif
}
