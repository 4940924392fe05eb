// FX_BokehRaster's vertices: the sprite corners the sprite pass wrote
// (position in clip space; colour and the corner index 0..3), passed on
// with the corner's coordinate in the shape texture.
layout(location = QV_IN_POSITION(0)) in vec2 inPosition;
layout(location = QV_IN_COLOR(0)) in vec4 inColor;
layout(location = 0) out vec3 vColor;
layout(location = 1) out vec2 vShape;

void main() {
    gl_Position = vec4(inPosition, 0.5, 1.0);
    vColor = inColor.rgb;
    int corner = int(inColor.a + 0.5);
    vShape = vec2(corner == 1 || corner == 2 ? 1.0 : 0.0, corner >= 2 ? 1.0 : 0.0);
}
