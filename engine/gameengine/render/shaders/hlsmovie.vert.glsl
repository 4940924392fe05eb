// SceneHLSMovieRGB ("HLS Shader"): the shared centred quad through the
// movie's world rows and the camera; its corners' coordinates address the
// video frame.
QV_PARAMETER_BLOCK(BufferCamera, 0);
QV_PARAMETER_BLOCK(BufferObject, 1);

layout(location = QV_IN_POSITION(0)) in vec2 inPosition;
layout(location = QV_IN_TEXCOORD(0)) in vec2 inTexCoord;
layout(location = 0) out vec2 vTexCoord;

void main() {
    vec4 p = vec4(inPosition, 0.0, 1.0);
    vec4 world = vec4(dot(p, sWorldMatrix[0]), dot(p, sWorldMatrix[1]), dot(p, sWorldMatrix[2]), 1.0);
    gl_Position = world * sViewProjectionMatrix;
    vTexCoord = inTexCoord;
}
