// CS_BokehSprites: one thread per texel of the bokeh target's size finds
// the bright out-of-focus texels of the half-resolution depth-of-field
// source (input 0: colour, signed circle of confusion in alpha) and appends
// one sprite for each to the sprite vertex buffer, counting its vertices in
// the indirect draw arguments for the rasterisation pass.
//
// A texel makes a sprite when its luminance (Rec. 709 weights) exceeds
// sBokehBrightnessThreshold, exceeds the mean of its four neighbours by
// sBokehBrightnessDeltaThreshold (an isolated highlight, not a bright
// area), and its circle's size exceeds sBokehBlurThreshold. The sprite's
// size is mix(sBokehMinSize, sBokehMaxSize, circle) of the screen height,
// its colour the full-resolution scene colour (input 1) there, scaled by
// (1 - sBokehFalloff x circle) so that the widest sprites stay faint.
//
// Word 4 of the indirect arguments counts sprites; a sprite past the
// budget (sMeshVertexCount, the buffer's sprite count) is dropped, and
// only a sprite that got a place adds its vertices to word 0, so the draw
// never reads an unwritten vertex. Without BOKEH_GS each sprite is six
// vertices (two triangles) of {position xy as half floats; colour rgb and
// the corner index as half floats}, sMeshDstVertexStride bytes apart; with
// BOKEH_GS one vertex of {centre xy, size and luminance as half floats}
// that a geometry shader expands.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

QV_PARAMETER_BLOCK(BufferPost, 0);
QV_PARAMETER_BLOCK(BufferMesh, 1);
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sPostInput1;
// The indirect arguments are a typed buffer of 32-bit words (as the clear
// writes them): an image of texels, not a storage block.
layout(r32ui, binding = QV_UAV(0)) uniform coherent uimageBuffer sBufferIndirectArgs;
layout(std430, binding = QV_UAV_BUFFER(1)) buffer sBufferVertexOut { uint sVertexWords[]; };

float Luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

void main() {
    ivec2 size = ivec2(sBokehDomainSizeX, sBokehDomainSizeY);
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (id.x >= size.x || id.y >= size.y) return;
    vec2 texel = 1.0 / vec2(size);
    vec2 uv = (vec2(id) + 0.5) * texel;
    vec4 centre = textureLod(Sampler_sPostInput0, uv, 0.0);
    float circle = abs(centre.a);
    float luminance = Luminance(centre.rgb);
    float around = 0.25 * (Luminance(textureLod(Sampler_sPostInput0, uv + vec2(texel.x, 0.0), 0.0).rgb) +
                           Luminance(textureLod(Sampler_sPostInput0, uv - vec2(texel.x, 0.0), 0.0).rgb) +
                           Luminance(textureLod(Sampler_sPostInput0, uv + vec2(0.0, texel.y), 0.0).rgb) +
                           Luminance(textureLod(Sampler_sPostInput0, uv - vec2(0.0, texel.y), 0.0).rgb));
    if (luminance <= sBokehBrightnessThreshold || luminance - around <= sBokehBrightnessDeltaThreshold ||
        circle <= sBokehBlurThreshold)
        return;
    uint sprite = imageAtomicAdd(sBufferIndirectArgs, 4, 1u);
    if (sprite >= sMeshVertexCount) return;
    float spriteSize = mix(sBokehMinSize, sBokehMaxSize, circle);
    vec3 color = textureLod(Sampler_sPostInput1, uv, 0.0).rgb * max(1.0 - sBokehFalloff * circle, 0.0);
    vec2 centreClip = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    uint strideWords = max(sMeshDstVertexStride / 4u, 1u);
#ifdef BOKEH_GS
    imageAtomicAdd(sBufferIndirectArgs, 0, 1u);
    uint at = sprite * strideWords;
    sVertexWords[at] = packHalf2x16(centreClip);
    sVertexWords[at + 1u] = packHalf2x16(vec2(spriteSize, luminance));
#else
    imageAtomicAdd(sBufferIndirectArgs, 0, 6u);
    float aspect = texel.x / texel.y;
    vec2 half_ = vec2(spriteSize * aspect, spriteSize);
    const vec2 kCorners[4] = vec2[4](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));
    const uint kOrder[6] = uint[6](0u, 1u, 2u, 0u, 2u, 3u);
    for (uint v = 0u; v < 6u; ++v) {
        uint corner = kOrder[v];
        uint at = (sprite * 6u + v) * strideWords;
        sVertexWords[at] = packHalf2x16(centreClip + kCorners[corner] * half_);
        sVertexWords[at + 1u] = packHalf2x16(color.rg);
        sVertexWords[at + 2u] = packHalf2x16(vec2(color.b, float(corner)));
    }
#endif
}
