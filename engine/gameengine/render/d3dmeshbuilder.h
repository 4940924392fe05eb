// The mesh builder behind tools/d3dmesh-build: an OBJ mesh turned into a
// d3dmesh of one level, a batch per material; and the listing of a stored
// mesh. The tool and the tests call it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the builder reads and writes, for the tool's --help.
const char* GetMeshBuildFormatsText();

// The d3dmesh file of the OBJ text (named `meshName`); false with the reason
// (and its line) for text it cannot use.
bool BuildMeshFromObj(const std::string& obj, const std::string& meshName, std::vector<uint8_t>* file,
                      std::string* error);

// A description of a stored mesh: its levels, batches, materials, bones and buffers.
bool ListMesh(const std::vector<uint8_t>& file, std::string* listing, std::string* error);
