// Mesh "Main" of the demo materials: the stored positions decoded by the
// level's position scale and offset (BufferInstance), skinned in the vertex
// shader from the bone-matrix atlas when the batch is skinned and its
// vertices do not arrive skinned (SKINNING_ON without SKINNING_COMPUTE);
// vertices that arrive skinned (SKINNING_COMPUTE: by the CPU job or the
// compute pass) take the skinned position of the eighth coordinate stream
// instead, unorm16 over the object's skeleton box (sObjectAnimatedPosition
// scale and bias); then through the object's world rows (BufferObject) and
// the camera. With
// DIFFUSE_TEXTURE the first texture coordinates go on, through the mesh's
// first coordinate transform (offset in x and y, scale in z and w).
//
// With TOON_OUTLINE (SceneToonOutline2 and its G-buffer form) the vertex
// goes out along its world smooth normal (the second normal stream: the
// mesh's own, or its normal copied there for a mesh without one) by the
// material's outline width (main block scalar 12, world units) and then away
// from the camera by twice that, so the hull shows only beyond the mesh's
// silhouette and never over its front. The smooth normal is the same for
// every vertex at one position, so the hull of a hard-edged mesh stays
// closed at its edges and the outline goes all round the silhouette; pushed
// along the faces' own normals, a box's faces would part, and only the side
// faces turned to the camera would show, as bars beside them. A zero smooth
// normal takes the normal. Vertices that arrive skinned keep their stored
// normal.
//
// With ENL_TEXTURE (a mesh of an indirect-lighting system) the mesh's
// "enlighten" coordinates (the eighth coordinate stream) go on through the
// object's indirect-lighting transform (scale in x and y, offset in z and w)
// to the system's irradiance texture. Vertices that arrive skinned use that
// stream for their positions, so the two never meet in one program.
//
// With MESH_WORLD_POSITION (the depth passes SceneGBuffer and
// SceneForceLinearDepth, placed by this same code so the G-buffer's depth
// passes the main draw's equal test) the world position goes on alone.
//
// With MESH_LIT (the lit "Main" programs) the world position and the world
// normal go on for the lighting: the stored normal through the bone matrices
// when skinned here, then through the object's world rows.
QV_PARAMETER_BLOCK(BufferCamera, 0);
QV_PARAMETER_BLOCK(BufferObject, 1);
QV_PARAMETER_BLOCK(BufferInstance, 2);
#ifdef TOON_OUTLINE
QV_PARAMETER_BLOCK(BufferMaterialMain, 4, 16);
#endif
// The package builder reads bindings under #if conditions of the features
// only, so each skinned part repeats the condition rather than a macro of its own.
#if defined(SKINNING_ON) && !defined(SKINNING_COMPUTE)
QV_PARAMETER_BLOCK(BufferSkinning, 3);
// Three float4 texels a bone (the columns of its matrix as rows), the
// palette starting at sBoneMatrixLocation.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sBoneMatrices;
#endif

#ifdef SKINNING_COMPUTE
layout(location = QV_IN_TEXCOORD(7)) in vec4 inSkinnedPosition;
#else
layout(location = QV_IN_POSITION(0)) in vec3 inPosition;
#endif
#if defined(TOON_OUTLINE) || defined(MESH_LIT)
layout(location = QV_IN_NORMAL(0)) in vec3 inNormal;
#endif
#ifdef TOON_OUTLINE
layout(location = QV_IN_NORMAL(1)) in vec3 inSmoothNormal;
#endif
#if defined(MESH_LIT) || defined(MESH_WORLD_POSITION)
layout(location = 2) out vec3 vWorldPosition;
#endif
#ifdef MESH_LIT
layout(location = 3) out vec3 vWorldNormal;
#endif
#ifdef DIFFUSE_TEXTURE
layout(location = QV_IN_TEXCOORD(0)) in vec2 inTexCoord;
layout(location = 0) out vec2 vTexCoord;
#endif
#if defined(ENL_TEXTURE) && !defined(SKINNING_COMPUTE)
layout(location = QV_IN_TEXCOORD(7)) in vec2 inEnlightenCoord;
layout(location = 1) out vec2 vEnlightenCoord;
#endif
#if defined(SKINNING_ON) && !defined(SKINNING_COMPUTE)
layout(location = QV_IN_BLENDWEIGHT(0)) in vec4 inBlendWeights;
layout(location = QV_IN_BLENDINDICES(0)) in uvec4 inBlendIndices;
#endif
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
#ifdef MESH_LIT
    vec4 stored = vec4(inNormal, 0.0);
#if defined(SKINNING_ON) && !defined(SKINNING_COMPUTE)
#ifdef SKINNING_SINGLE
    stored.xyz = SkinBone(stored, inBlendIndices.x);
#else
    stored.xyz = SkinBone(stored, inBlendIndices.x) * inBlendWeights.x + SkinBone(stored, inBlendIndices.y) * inBlendWeights.y +
                 SkinBone(stored, inBlendIndices.z) * inBlendWeights.z + SkinBone(stored, inBlendIndices.w) * inBlendWeights.w;
#endif
#endif
    vWorldNormal = vec3(dot(stored, sWorldMatrix[0]), dot(stored, sWorldMatrix[1]), dot(stored, sWorldMatrix[2]));
#endif
#ifdef TOON_OUTLINE
    vec4 n = vec4(dot(inSmoothNormal, inSmoothNormal) > 0.0 ? inSmoothNormal : inNormal, 0.0);
    vec3 normal = vec3(dot(n, sWorldMatrix[0]), dot(n, sWorldMatrix[1]), dot(n, sWorldMatrix[2]));
    float width = BufferMaterialMainData[3].x;
    if (dot(normal, normal) > 0.0) world.xyz += normalize(normal) * width;
    vec3 away = world.xyz - sCameraPosition;
    if (dot(away, away) > 0.0) world.xyz += normalize(away) * (2.0 * width);
#endif
    gl_Position = world * sViewProjectionMatrix;
#if defined(MESH_LIT) || defined(MESH_WORLD_POSITION)
    vWorldPosition = world.xyz;
#endif
#ifdef DIFFUSE_TEXTURE
    vTexCoord = inTexCoord * sTexCoordTransform0.zw + sTexCoordTransform0.xy;
#endif
#if defined(ENL_TEXTURE) && !defined(SKINNING_COMPUTE)
    vEnlightenCoord = inEnlightenCoord * sEnlightenUVTransform.xy + sEnlightenUVTransform.zw;
#endif
}
