// Mesh "Main" of the demo material: its diffuse colour (the first three
// scalars of its main block, where the material lays a parameter that does
// not live in its base block) tinted by the object's diffuse colour, with the
// object's alpha.
QV_PARAMETER_BLOCK(BufferObject, 1);
QV_PARAMETER_BLOCK(BufferMaterialMain, 4, 4);
layout(location = 0) out vec4 outColor;

void main() {
    outColor = vec4(BufferMaterialMainData[0].rgb * sObjectDiffuseColor, sObjectAlpha);
}
