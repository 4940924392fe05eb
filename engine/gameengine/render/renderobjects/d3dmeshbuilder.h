// The mesh builder behind tools/d3dmesh-build: an OBJ mesh turned into a
// d3dmesh of one level, a batch per material; and the listing of a stored
// mesh. The tool and the tests call it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the builder reads and writes, for the tool's --help.
const char* GetMeshBuildFormatsText();

struct K7MeshData;

// The d3dmesh file of the OBJ text (named `meshName`); false with the reason
// (and its line) for text it cannot use. The mesh's effect preloads come from
// its material sets, found by name through the resource locations
// (BuildMeshEffectPreloads); what keeps a batch out goes to `messages`.
bool BuildMeshFromObj(const std::string& obj, const std::string& meshName, std::vector<uint8_t>* file,
                      std::string* error, std::vector<std::string>* messages = nullptr);

// The mesh's effect preloads, replacing any it has: for each quality level
// this platform renders at whose effect quality some batch's material has
// compiled data for, one record of every program the batch draws ask for, as
// a mesh object with its default switches (and no settings of the agent's)
// draws them: the material's passes at that quality with the static features
// the batch keys them by, each with the dynamic features of its draws. The
// materials are read through the slots' handles; a slot whose set cannot be
// had, or holds no mesh material, keeps its batches out, with a line naming
// it (`slotNames[i]`, else its name's number) in `messages`.
void BuildMeshEffectPreloads(K7MeshData* mesh, const std::vector<std::string>& slotNames,
                             std::vector<std::string>* messages);

// A description of a stored mesh: its levels, batches, materials, bones and buffers.
bool ListMesh(const std::vector<uint8_t>& file, std::string* listing, std::string* error);
