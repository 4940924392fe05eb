// CS_EnvLightApplyDeferred and _LowRes (DEFERRED_LIGHT_LOWRES): the light of
// the visible point and spot lights at every pixel of the deferred-light
// targets (full resolution, or the quarter targets from the quarter linear
// depth and G-buffer), one thread a pixel in groups of 8 x 8.
//
// A pixel's view depth is the red channel of the linear depth; with the
// camera's projection it gives the pixel's view-space and world position.
// Its lights are those of its light-grid cell (tile: the group index
// shifted right by sLightComputeGroupToTileShift; slice as the clustering
// slices) that group 0's light mask of environment entry 0 also holds (its
// two words of each 32 lights: the spot lights', the point lights'),
// within the lowest and highest index of group 0's depth bin of the depth
// (bin = depth x sLightInvZBinCellSize / far). Each light adds
// colour x (1 - (d / r)^2)^2 x max(n . l, 0) at distance d below its
// range r (n from the G-buffer's first target, rgb x 2 - 1; a pixel
// without one takes n . l as 1), a spot light also times
// clamp((cos(angle to its axis) - cos(outer / 2)) x smooth, 0, 1).
// The light data is the lights buffer of the level (BufferLightEnvData_Medium):
// the position's three float words and the range's reciprocal in the low
// half of the fourth (negative for a spot light); a spot light's axis in
// 10:10:10 and its cone terms cos(outer / 2) and the smooth band's
// reciprocal as halves; the linear colour as three bytes and the intensity
// times the diffuse intensity as a half. Target 0 gets the light (alpha 1),
// target 1 the same light unclamped.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

QV_PARAMETER_BLOCK(BufferCamera, 0);
QV_PARAMETER_BLOCK(BufferLightEnvView, 1);
QV_PARAMETER_BLOCK(BufferLightEnvData_Medium, 2);
// Textures and buffers share the resource slots: each has its own. The
// light grid is a raw buffer of words; the depth bins (two bytes a bin) and
// the group masks (words) are typed buffers, read texel by texel.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sLinearDepthMap;
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sGBuffer0Map;
layout(std430, binding = QV_SRV_BUFFER(2)) readonly buffer sBufferLightGrid { uint sLightGridWords[]; };
layout(binding = QV_SRV(3)) uniform usamplerBuffer sBufferLightZBin;
layout(binding = QV_SRV(4)) uniform usamplerBuffer sBufferLightGroupMask;
layout(rgba8, binding = QV_UAV(0)) uniform writeonly image2D Sampler_sDeferredLight0;
layout(r11f_g11f_b10f, binding = QV_UAV(1)) uniform writeonly image2D Sampler_sDeferredLight1;

uint LightGridWord(uvec2 tile, uint slice, uint word) {
    uint tilesX = uint(sLightGridRowPitch) / 32u;
    uint tilesY = uint(sLightGridSlicePitch) / max(uint(sLightGridRowPitch), 1u);
    tile = min(tile, uvec2(max(tilesX, 1u) - 1u, max(tilesY, 1u) - 1u));
    uint at = ((slice * tilesY + tile.y) * tilesX + tile.x) * uint(sLightGridCellPitch) / 4u + word;
    return at < uint(sLightGridWords.length()) ? sLightGridWords[at] : 0u;
}

// Group 0's (lowest, highest) light index of a depth bin; (255, 0) empty.
uvec2 DepthBin(uint bin) {
    if (int(bin) >= textureSize(sBufferLightZBin)) return uvec2(255u, 0u);
    return texelFetch(sBufferLightZBin, int(bin)).rg;
}

void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(Sampler_sDeferredLight0);
    if (pixel.x >= size.x || pixel.y >= size.y) return;
    ivec2 depthSize = max(textureSize(Sampler_sLinearDepthMap, 0), ivec2(1));
    float z = texelFetch(Sampler_sLinearDepthMap, min(pixel * depthSize / max(size, ivec2(1)), depthSize - 1), 0).r;
    vec3 light = vec3(0.0);
    if (z > 0.0) {
        vec2 ndc = (vec2(pixel) + 0.5) / vec2(size) * vec2(2.0, -2.0) + vec2(-1.0, 1.0);
        vec3 viewPos = vec3(ndc.x * z / sProjectionMatrix[0][0], ndc.y * z / sProjectionMatrix[1][1], -z);
        vec3 world = (vec4(viewPos, 1.0) * sInvViewMatrix).xyz;
        ivec2 gSize = max(textureSize(Sampler_sGBuffer0Map, 0), ivec2(1));
        vec3 encoded = texelFetch(Sampler_sGBuffer0Map, min(pixel * gSize / max(size, ivec2(1)), gSize - 1), 0).rgb;
        vec3 n = encoded * 2.0 - 1.0;
        bool hasNormal = dot(encoded, encoded) > 0.0 && dot(n, n) > 1e-4;
        n = hasNormal ? normalize(n) : vec3(0.0);

        uvec2 tile = gl_WorkGroupID.xy >> uint(sLightComputeGroupToTileShift);
        float s = log2(z / max(sCameraFar, 1e-6)) * sLightGridDepthScale + sLightGridDepthBias;
        uint slice = uint(clamp(s, 0.0, float(sLightGridDepthSliceMax)));
        uint bins = uint(max(sLightInvZBinCellSize, 1.0));
        uint bin = uint(clamp(z * sLightInvZBinCellSize / max(sCameraFar, 1e-6), 0.0, float(bins - 1u)));
        uvec2 range = DepthBin(bin);
        for (uint w = 0u; w < 8u; ++w) {
            uint mask = LightGridWord(tile, slice, w);
            // The group's mask keeps two words per 32 lights: the spot lights', then the point lights'.
            if (int(2u * w + 1u) < textureSize(sBufferLightGroupMask))
                mask &= texelFetch(sBufferLightGroupMask, int(2u * w)).r | texelFetch(sBufferLightGroupMask, int(2u * w + 1u)).r;
            else
                mask = 0u;
            while (mask != 0u) {
                int bit = findLSB(mask);
                mask &= mask - 1u;
                uint index = w * 32u + uint(bit);
                if (index < range.x || index > range.y) continue;
                uvec4 position = sLightEnvPositionData[index];
                float inverseRange = unpackHalf2x16(position.w).x;
                bool spot = inverseRange < 0.0;
                inverseRange = abs(inverseRange);
                if (inverseRange <= 0.0) continue;
                vec3 toLight = uintBitsToFloat(position.xyz) - world;
                float d = length(toLight);
                float x = d * inverseRange;
                if (x >= 1.0) continue;
                vec3 l = d > 1e-6 ? toLight / d : vec3(0.0, 0.0, 1.0);
                float falloff = (1.0 - x * x) * (1.0 - x * x);
                float ndotl = hasNormal ? max(dot(n, l), 0.0) : 1.0;
                float cone = 1.0;
                if (spot) {
                    uvec4 direction = sLightEnvDirectionData[index];
                    vec3 axis = vec3(uvec3(direction.x, direction.x >> 10u, direction.x >> 20u) & uvec3(1023u)) /
                                    1023.0 * 2.0 - 1.0;
                    vec2 terms = unpackHalf2x16(direction.y);
                    cone = clamp((dot(-l, normalize(axis)) - terms.x) * terms.y, 0.0, 1.0);
                }
                uvec4 colour = sLightEnvColorData[index];
                vec3 rgb = vec3(uvec3(colour.x, colour.x >> 8u, colour.x >> 16u) & uvec3(255u)) / 255.0;
                float diffuse = unpackHalf2x16(colour.y).x;
                light += rgb * (diffuse * falloff * ndotl * cone);
            }
        }
    }
    imageStore(Sampler_sDeferredLight0, pixel, vec4(clamp(light, 0.0, 1.0), 1.0));
    imageStore(Sampler_sDeferredLight1, pixel, vec4(light, 1.0));
}
