// FX_Null: a pass that writes no colour (depth and stencil only).
void main() {}
