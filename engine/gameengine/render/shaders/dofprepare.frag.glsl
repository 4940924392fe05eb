// FX_NewDepthOfFieldPrepareHalf: the half-resolution source of the depth of
// field. Input 0 is the merged scene (colour, linear depth in alpha as view
// depth over the far plane). Each output texel averages the 2 x 2 scene
// texels under it and stores its signed circle of confusion in alpha:
//   near = saturate((sDepthOfFieldNear - z) * sDepthOfFieldNearRamp) * sDepthOfFieldNearMax
//   far  = saturate((z - sDepthOfFieldFar) * sDepthOfFieldFarRamp) * sDepthOfFieldFarMax
//   alpha = far - near
// (the near and far planes are over the far plane and the ramps the far
// plane over the ramp distances, so both terms are in world units), with
// the nearest of the four depths deciding, so that a near edge is not lost
// to the average. Negative is in front of the focus range, positive behind.
QV_PARAMETER_BLOCK(BufferPost, 3);
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    vec2 texel = 1.0 / vec2(textureSize(Sampler_sPostInput0, 0));
    vec4 a = texture(Sampler_sPostInput0, vTexCoord + texel * vec2(-0.5, -0.5));
    vec4 b = texture(Sampler_sPostInput0, vTexCoord + texel * vec2(0.5, -0.5));
    vec4 c = texture(Sampler_sPostInput0, vTexCoord + texel * vec2(-0.5, 0.5));
    vec4 d = texture(Sampler_sPostInput0, vTexCoord + texel * vec2(0.5, 0.5));
    float z = min(min(a.a, b.a), min(c.a, d.a));
    float nearCoc = clamp((sDepthOfFieldNear - z) * sDepthOfFieldNearRamp, 0.0, 1.0) *
                    clamp(sDepthOfFieldNearMax, 0.0, 1.0);
    float farCoc = clamp((z - sDepthOfFieldFar) * sDepthOfFieldFarRamp, 0.0, 1.0) *
                   clamp(sDepthOfFieldFarMax, 0.0, 1.0);
    outColor = vec4(0.25 * (a.rgb + b.rgb + c.rgb + d.rgb), farCoc - nearCoc);
}
