// The render objects' debug text: where the drawing code would print it.
#pragma once

// Does nothing: the mesh drawing code calls it where it would print debug text.
void NullDebugPrint(const void* object, const char* format, ...);
