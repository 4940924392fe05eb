// SceneSimple, SceneSimple_Texture, SceneSimple_Texture_AlphaOnly and
// SceneText: positions through the object's world rows and the camera, the
// texture coordinates and vertex colours as given.
QV_PARAMETER_BLOCK(BufferCamera, 0);
QV_PARAMETER_BLOCK(BufferObject, 1);
QV_PARAMETER_BLOCK(BufferSimple, 2);

layout(location = QV_IN_POSITION(0)) in vec3 inPosition;
#ifdef DIFFUSE_TEXTURE
layout(location = QV_IN_TEXCOORD(0)) in vec2 inTexCoord;
layout(location = 0) out vec2 vTexCoord;
#endif
#ifdef VERTEX_COLOR
layout(location = QV_IN_COLOR(0)) in vec4 inColor;
layout(location = 1) out vec4 vColor;
#endif
out gl_PerVertex {
    vec4 gl_Position;
    float gl_ClipDistance[1];
};

void main() {
    vec4 p = vec4(inPosition, 1.0);
    vec4 world = vec4(dot(p, sWorldMatrix[0]), dot(p, sWorldMatrix[1]), dot(p, sWorldMatrix[2]), 1.0);
    gl_Position = world * sViewProjectionMatrix;
#ifdef VAR_CLIP_PLANE
    gl_ClipDistance[0] = dot(world, sClipPlane);
#else
    gl_ClipDistance[0] = 1.0;
#endif
#ifdef DIFFUSE_TEXTURE
    vTexCoord = inTexCoord;
#endif
#ifdef VERTEX_COLOR
    vColor = inColor;
#endif
}
