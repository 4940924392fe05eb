// Mesh "Outline" (SceneToonOutline2) and "GBufferOutline"
// (SceneToonOutline2_GBuffer) of the demo materials: the hull the vertex
// shader pushed out (meshmain.vert.glsl, TOON_OUTLINE) in the material's
// outline colour (main block scalars 8..11, which the mesh's toon outline
// colour fills), opaque, times the object's alpha.
QV_PARAMETER_BLOCK(BufferObject, 1);
QV_PARAMETER_BLOCK(BufferMaterialMain, 4, 16);
layout(location = 0) out vec4 outColor;

void main() { outColor = vec4(BufferMaterialMainData[2].rgb, sObjectAlpha); }
