// CS_LightClustering3D: the light grid of a camera view on the GPU, one
// group of eight threads per cell (tile x, tile y, depth slice), each
// thread one word of the cell's 256-bit light mask (lights 32 w .. 32 w + 31).
//
// A cell is a tile of 32 x 32 pixels of the view (the pass is sized as the
// view: sBackbufferSize) between two depths of its
// logarithmic slicing: slice k holds the view depths z with
// k <= log2(z / far) x sLightGridDepthScale + sLightGridDepthBias < k + 1
// (slice 0 also everything nearer, the last slice everything farther).
// Its bounds are the view-space box of the tile's frustum part between the
// two depths; a light's bit is set when its sphere (position and range)
// reaches that box. The lights are the visible point and spot lights of
// BufferLightEnvData_High, sLightEnvCount of them: the position's three
// float words, then the range's reciprocal as the low half of the fourth
// (negative for a spot light).
layout(local_size_x = 8, local_size_y = 1, local_size_z = 1) in;

QV_PARAMETER_BLOCK(BufferCamera, 0);
QV_PARAMETER_BLOCK(BufferLightEnv, 1);
QV_PARAMETER_BLOCK(BufferLightEnvView, 2);
QV_PARAMETER_BLOCK(BufferLightEnvData_High, 3);
layout(std430, binding = QV_UAV_BUFFER(0)) buffer sBufferLightGrid { uint sLightGridWords[]; };

// The view depth where slice k starts.
float SliceStart(float k) {
    return sCameraFar * exp2((k - sLightGridDepthBias) / max(sLightGridDepthScale, 1e-6));
}

void main() {
    uvec3 cell = gl_WorkGroupID;
    uint word = gl_LocalInvocationID.x;
    uint tilesX = uint(sLightGridRowPitch) / 32u;
    uint tilesY = uint(sLightGridSlicePitch) / max(uint(sLightGridRowPitch), 1u);
    if (cell.x >= tilesX || cell.y >= tilesY) return;
    uint index = (cell.z * tilesY + cell.y) * tilesX + cell.x;
    uint at = index * uint(sLightGridCellPitch) / 4u + word;
    if (at >= uint(sLightGridWords.length())) return;

    // The cell's depths and its view-space box (the view looks down -z).
    float k = float(cell.z);
    float zNear = cell.z == 0u ? sCameraNear : SliceStart(k);
    float zFar = cell.z >= uint(sLightGridDepthSliceMax) ? sCameraFar : SliceStart(k + 1.0);
    vec2 size = max(sBackbufferSize, vec2(1.0));  // the view's size in pixels
    vec2 ndcMin = vec2(float(cell.x) * 64.0 / size.x - 1.0, 1.0 - float(cell.y + 1u) * 64.0 / size.y);
    vec2 ndcMax = vec2(float(cell.x + 1u) * 64.0 / size.x - 1.0, 1.0 - float(cell.y) * 64.0 / size.y);
    vec2 unproject = vec2(1.0 / sProjectionMatrix[0][0], 1.0 / sProjectionMatrix[1][1]);
    vec2 a = ndcMin * unproject, b = ndcMax * unproject;
    vec2 lo = min(min(a * zNear, a * zFar), min(b * zNear, b * zFar));
    vec2 hi = max(max(a * zNear, a * zFar), max(b * zNear, b * zFar));
    vec3 boxMin = vec3(lo, -zFar), boxMax = vec3(hi, -zNear);

    uint bits = 0u;
    uint count = min(uint(sLightEnvCount), 256u);
    for (uint bit = 0u; bit < 32u; ++bit) {
        uint light = word * 32u + bit;
        if (light >= count) break;
        uvec4 entry = sLightEnvPositionData[light];
        float inverseRange = abs(unpackHalf2x16(entry.w).x);
        if (inverseRange <= 0.0) continue;
        float range = 1.0 / inverseRange;
        vec3 p = (vec4(uintBitsToFloat(entry.xyz), 1.0) * sViewMatrix).xyz;
        vec3 d = clamp(p, boxMin, boxMax) - p;
        if (dot(d, d) <= range * range) bits |= 1u << bit;
    }
    sLightGridWords[at] = bits;
}
