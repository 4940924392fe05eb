// Particle, ParticleGlow and ParticleForceLinearDepth of the engine: the
// sprite sheet's cell of the particle's frame (blended with the next
// frame's by the frame's fraction under PARTICLE_SMOOTH_ANIMATION; strips
// repeat their cell along the strip) times the particle's colour, cut at
// the bucket's alpha reference. PARTICLE_GLOW writes the glow intensity
// (the colour's brightness) with the coverage; PARTICLE_LINEAR_DEPTH the
// view depth over the far plane with the coverage scaled and biased.
QV_PARAMETER_BLOCK(BufferCamera, 0);
QV_PARAMETER_BLOCK(BufferParticle, 2);
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sDiffuseMap;

layout(location = 0) in vec4 vColor;
layout(location = 1) in vec4 vCells;
layout(location = 2) in vec2 vUV;
layout(location = 3) in vec2 vFrame;
layout(location = 0) out vec4 outColor;

void main() {
    vec2 sheet = max(vec2(sTextureSheetParams.x, sTextureSheetParams.y), vec2(1.0));
    vec2 uv = vec2(fract(vUV.x), clamp(vUV.y, 0.0, 1.0));
#ifndef PARTICLE_TEXCOORD
    uv.x = clamp(vUV.x, 0.0, 1.0);
#endif
    vec4 texel = texture(Sampler_sDiffuseMap, (vCells.xy + uv) / sheet);
#ifdef PARTICLE_SMOOTH_ANIMATION
    texel = mix(texel, texture(Sampler_sDiffuseMap, (vCells.zw + uv) / sheet), vFrame.x);
#endif
    vec4 color = texel * vColor;
    if (color.a <= sAlphaRef) discard;
#if defined(PARTICLE_GLOW)
    float glow = clamp(max(color.r, max(color.g, color.b)), 0.0, 1.0);
    outColor = vec4(glow, glow, glow, color.a);
#elif defined(PARTICLE_LINEAR_DEPTH)
    float a = clamp(color.a * sParticleLinearDepthAlphaScaleBias.x + sParticleLinearDepthAlphaScaleBias.y, 0.0, 1.0);
    outColor = vec4(abs(vFrame.y) / max(sCameraFar, 1e-6), 0.0, 0.0, a);
#else
    outColor = color;
#endif
}
