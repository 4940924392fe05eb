// Full-screen passes: clip-space positions and texture coordinates as given.
layout(location = QV_IN_POSITION(0)) in vec3 inPosition;
layout(location = QV_IN_TEXCOORD(0)) in vec2 inTexCoord;
layout(location = 0) out vec2 vTexCoord;

void main() {
    gl_Position = vec4(inPosition, 1.0);
    vTexCoord = inTexCoord;
}
