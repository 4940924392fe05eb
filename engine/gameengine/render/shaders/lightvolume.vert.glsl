// The volume of a local light's deferred-shadow draws, through the object's
// world rows (the light's place, turned onto its direction and scaled to
// 1.05 x its range) and the camera; the clip position goes on to the pixel
// program, which finds its screen texture coordinate from it.
//
// POINT_LIGHT: the solid sphere as it is. SPOT_LIGHT: the double cylinder
// shaped into a cone round +z with a spherical cap: the first cylinder
// (z 0..1) is the cone's side from the apex to the rim, the second (z
// 2..3) the cap from the rim to the axis. The cone is widened by the
// inscribed polygon's loss (its 18 sides stand cos 10 degrees in from the
// circle), so that the faces still hold every pixel of the light's cone
// (sShadowCosOuterAngle, the cosine of its half angle). x is mirrored: the
// cylinder's faces turn outwards, the sphere's inwards, and the draws' culling
// is the sphere's.
QV_PARAMETER_BLOCK(BufferShadow, 0);
QV_PARAMETER_BLOCK(BufferCamera, 1);
QV_PARAMETER_BLOCK(BufferObject, 2);

layout(location = QV_IN_POSITION(0)) in vec3 inPosition;
layout(location = 0) out vec4 vClipPosition;

void main() {
    vec3 local = inPosition;
#ifdef SPOT_LIGHT
    const float kInscribed = 0.98480775;  // cos 10 degrees
    float c = clamp(sShadowCosOuterAngle, 0.0, 1.0);
    vec2 widened = normalize(vec2(c * kInscribed, sqrt(max(1.0 - c * c, 0.0))));
    float halfAngle = atan(widened.y, widened.x);
    vec2 ring = vec2(-inPosition.x, inPosition.y);
    if (inPosition.z < 1.5) {
        local = vec3(ring * (inPosition.z * widened.y), inPosition.z * widened.x);
    } else {
        float a = halfAngle * (1.0 - clamp(inPosition.z - 2.0, 0.0, 1.0));
        local = vec3(ring * sin(a), cos(a));
    }
#endif
    vec4 p = vec4(local, 1.0);
    vec4 world = vec4(dot(p, sWorldMatrix[0]), dot(p, sWorldMatrix[1]), dot(p, sWorldMatrix[2]), 1.0);
    gl_Position = world * sViewProjectionMatrix;
    vClipPosition = gl_Position;
}
