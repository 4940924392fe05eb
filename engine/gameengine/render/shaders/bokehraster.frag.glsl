// FX_BokehRaster: a bokeh sprite, its colour times the shape texture's
// coverage (red) at the sprite coordinate, added into the bokeh target by
// the pass's additive blend. BOKEH_ABERRATION shifts the red and blue
// lookups by sBokehAberrationOffsetsX and Y (x for red, y for blue; z
// unused) of the sprite, the chromatic fringe of a real lens. BOKEH_ZTEST:
// a sprite texel over a surface in front of the far focus plane (the scene's
// view depth there over the far plane below sDepthOfFieldFar) is dropped, so that the
// highlights of a blurred background do not spill over a sharp subject.
QV_PARAMETER_BLOCK(BufferPost, 0);
#ifdef BOKEH_ZTEST
QV_PARAMETER_BLOCK(BufferCamera, 1);
#endif
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sBokehPattern;
#ifdef BOKEH_ZTEST
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sLinearDepthMap;
#endif
layout(location = 0) in vec3 vColor;
layout(location = 1) in vec2 vShape;
layout(location = 0) out vec4 outColor;

void main() {
#ifdef BOKEH_ZTEST
    vec2 screen = gl_FragCoord.xy / vec2(sBokehDomainSizeX, sBokehDomainSizeY);
    if (texture(Sampler_sLinearDepthMap, screen).r / max(sCameraFar, 1e-6) < sDepthOfFieldFar) discard;
#endif
#ifdef BOKEH_ABERRATION
    vec2 red = vShape + vec2(sBokehAberrationOffsetsX.x, sBokehAberrationOffsetsY.x);
    vec2 blue = vShape + vec2(sBokehAberrationOffsetsX.y, sBokehAberrationOffsetsY.y);
    vec3 shape = vec3(texture(Sampler_sBokehPattern, red).r, texture(Sampler_sBokehPattern, vShape).r,
                      texture(Sampler_sBokehPattern, blue).r);
#else
    vec3 shape = vec3(texture(Sampler_sBokehPattern, vShape).r);
#endif
    outColor = vec4(vColor * shape, 1.0);
}
