// FX_RadialBlur: the HDR scene blurred along the lines through the screen
// centre, at half resolution, for the final colour pass to mix in towards
// the edges. Eight taps step from the texel towards the centre by
// sRadialBlurScale of the distance each; the tint is applied by the final
// pass, not here.
QV_PARAMETER_BLOCK(BufferPost, 3);
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    vec2 towardsCentre = (vec2(0.5) - vTexCoord) * (sRadialBlurScale / 8.0);
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 8; ++i)
        sum += texture(Sampler_sPostInput0, vTexCoord + towardsCentre * float(i)).rgb;
    outColor = vec4(sum / 8.0, 1.0);
}
