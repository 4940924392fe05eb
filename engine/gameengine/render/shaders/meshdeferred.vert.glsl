// The depth passes of the demo materials' meshes (SceneGBuffer and
// SceneForceLinearDepth): the vertex placed exactly as the mesh's "Main"
// program places it (the same decoding, skinning and transforms, in the same
// order, so the G-buffer's depth passes the main draw's equal test), with its
// world position passed on for the fragment's normal and depth.
//
// Stored positions are decoded by the level's position scale and offset
// (BufferInstance), skinned from the bone-matrix atlas with SKINNING_ON
// unless they arrive skinned (SKINNING_COMPUTE: the eighth coordinate stream,
// unorm16 over the object's skeleton box), then go through the object's
// world rows (BufferObject) and the camera.
QV_PARAMETER_BLOCK(BufferCamera, 0);
QV_PARAMETER_BLOCK(BufferObject, 1);
QV_PARAMETER_BLOCK(BufferInstance, 2);
// The package builder reads bindings under #if conditions of the features
// only, so each skinned part repeats the condition rather than a macro of its own.
#if defined(SKINNING_ON) && !defined(SKINNING_COMPUTE)
QV_PARAMETER_BLOCK(BufferSkinning, 3);
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sBoneMatrices;
#endif

#ifdef SKINNING_COMPUTE
layout(location = QV_IN_TEXCOORD(7)) in vec4 inSkinnedPosition;
#else
layout(location = QV_IN_POSITION(0)) in vec3 inPosition;
#endif
#if defined(SKINNING_ON) && !defined(SKINNING_COMPUTE)
layout(location = QV_IN_BLENDWEIGHT(0)) in vec4 inBlendWeights;
layout(location = QV_IN_BLENDINDICES(0)) in uvec4 inBlendIndices;
#endif
layout(location = 2) out vec3 vWorldPosition;
out gl_PerVertex {
    vec4 gl_Position;
};

#if defined(SKINNING_ON) && !defined(SKINNING_COMPUTE)
vec3 SkinBone(vec4 p, uint bone) {
    const ivec2 at = ivec2(int(sBoneMatrixLocation.x + bone * 3u), int(sBoneMatrixLocation.y));
    return vec3(dot(p, texelFetch(Sampler_sBoneMatrices, at, 0)),
                dot(p, texelFetch(Sampler_sBoneMatrices, at + ivec2(1, 0), 0)),
                dot(p, texelFetch(Sampler_sBoneMatrices, at + ivec2(2, 0), 0)));
}
#endif

void main() {
#ifdef SKINNING_COMPUTE
    vec4 p = vec4(inSkinnedPosition.xyz * sObjectAnimatedPositionScale + sObjectAnimatedPositionBias, 1.0);
#else
    vec4 p = vec4(inPosition * sMeshPositionScale + sMeshPositionOffset, 1.0);
#endif
#if defined(SKINNING_ON) && !defined(SKINNING_COMPUTE)
#ifdef SKINNING_SINGLE
    p.xyz = SkinBone(p, inBlendIndices.x);
#else
    p.xyz = SkinBone(p, inBlendIndices.x) * inBlendWeights.x + SkinBone(p, inBlendIndices.y) * inBlendWeights.y +
            SkinBone(p, inBlendIndices.z) * inBlendWeights.z + SkinBone(p, inBlendIndices.w) * inBlendWeights.w;
#endif
#endif
    vec4 world = vec4(dot(p, sWorldMatrix[0]), dot(p, sWorldMatrix[1]), dot(p, sWorldMatrix[2]), 1.0);
    gl_Position = world * sViewProjectionMatrix;
    vWorldPosition = world.xyz;
}
