// Particle, ParticleGlow and ParticleForceLinearDepth of the engine: the
// sprite sheet's cell of the particle's frame (blended with the next
// frame's by the frame's fraction under PARTICLE_SMOOTH_ANIMATION; strips
// repeat their cell along the strip) times the particle's colour, cut at
// the bucket's alpha reference. PARTICLE_GLOW writes the glow intensity
// (the colour's brightness) with the coverage; PARTICLE_LINEAR_DEPTH the
// view depth over the far plane with the coverage scaled and biased.
// PARTICLE_MATERIAL draws a particle material's passes (ParticleMain,
// ParticleGlow, ParticleLinearDepth of the unlit particle materials): the
// material's colour (main-block scalars 0-3) tints the particle, and with
// PARTICLE_MATERIAL_TEXTURE the material's first texture (slot 0) takes the
// sheet's place (without it the sheet is white); its glow is the
// material's "Glow Intensity" (scalar 4) clamped to 0..1 times the
// colour's brightness. PARTICLE_LIT (a lit bucket's sprite draws, asked for
// by ENV_LIGHTING, and the lit particle materials) multiplies the colour by
// the light the vertex stage worked out, in the share of the particle's
// lighting value.
QV_PARAMETER_BLOCK(BufferCamera, 0);
QV_PARAMETER_BLOCK(BufferParticle, 2);
#ifdef PARTICLE_MATERIAL
QV_PARAMETER_BLOCK(BufferMaterialMain, 3, 8);
#ifdef PARTICLE_MATERIAL_TEXTURE
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sMaterialInput0;
#define PARTICLE_SHEET(uv) texture(Sampler_sMaterialInput0, uv)
#else
#define PARTICLE_SHEET(uv) vec4(1.0)
#endif
#else
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sDiffuseMap;
#define PARTICLE_SHEET(uv) texture(Sampler_sDiffuseMap, uv)
#endif

layout(location = 0) in vec4 vColor;
layout(location = 1) in vec4 vCells;
layout(location = 2) in vec2 vUV;
layout(location = 3) in vec2 vFrame;
#ifdef PARTICLE_LIT
layout(location = 4) in vec4 vLight;
#endif
layout(location = 0) out vec4 outColor;

void main() {
    // The sheet's columns and rows are integers; a (0, 0) sheet (no sprite) is one cell.
    vec2 sheet = vec2(max(floatBitsToInt(sTextureSheetParams), ivec2(1)));
    vec2 uv = vec2(fract(vUV.x), clamp(vUV.y, 0.0, 1.0));
#ifndef PARTICLE_TEXCOORD
    uv.x = clamp(vUV.x, 0.0, 1.0);
#endif
    vec4 texel = PARTICLE_SHEET((vCells.xy + uv) / sheet);
#ifdef PARTICLE_SMOOTH_ANIMATION
    texel = mix(texel, PARTICLE_SHEET((vCells.zw + uv) / sheet), vFrame.x);
#endif
    vec4 color = texel * vColor;
#ifdef PARTICLE_MATERIAL
    color *= BufferMaterialMainData[0];
#endif
#ifdef PARTICLE_LIT
    color.rgb *= mix(vec3(1.0), vLight.rgb, vLight.a);
#endif
    if (color.a <= sAlphaRef) discard;
#if defined(PARTICLE_GLOW)
    float glow = clamp(max(color.r, max(color.g, color.b)), 0.0, 1.0);
#ifdef PARTICLE_MATERIAL
    glow *= clamp(BufferMaterialMainData[1].x, 0.0, 1.0);
#endif
    outColor = vec4(glow, glow, glow, color.a);
#elif defined(PARTICLE_LINEAR_DEPTH)
    float a = clamp(color.a * sParticleLinearDepthAlphaScaleBias.x + sParticleLinearDepthAlphaScaleBias.y, 0.0, 1.0);
    outColor = vec4(abs(vFrame.y) / max(sCameraFar, 1e-6), 0.0, 0.0, a);
#else
    outColor = color;
#endif
}
