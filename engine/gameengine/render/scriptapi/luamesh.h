// The mesh and material script functions: vertex counts, material slots and
// their alpha modes, material pass checksums, the global mesh LOD scale.
#pragma once

namespace LuaMesh {

// Binds the family's names over their stubs; once (RenderEngine::Install).
void BindScriptFunctions();

}  // namespace LuaMesh
