// FX_MotionBlur: the HDR scene colour (input 0) smeared along each pixel's
// screen motion (input 1, the velocity target: how far the pixel moved
// since the last frame, in texture coordinates). Eight taps from the pixel
// back along its motion, equally weighted; a pixel that did not move keeps
// its colour exactly, so a still camera over a still scene changes nothing.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sPostInput1;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    vec2 motion = texture(Sampler_sPostInput1, vTexCoord).rg;
    vec4 own = texture(Sampler_sPostInput0, vTexCoord);
    if (dot(motion, motion) == 0.0) {
        outColor = own;
        return;
    }
    vec3 sum = own.rgb;
    for (int i = 1; i < 8; ++i)
        sum += texture(Sampler_sPostInput0, vTexCoord - motion * (float(i) / 7.0)).rgb;
    outColor = vec4(sum / 8.0, own.a);
}
