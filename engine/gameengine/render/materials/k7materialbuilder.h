// The material builder of k7material-build: property sets made from a JSON
// description and written as ".prop" files (a version-6 object stream of a
// PropertySet that holds a K7MaterialData under "__K7MaterialData__"), and a
// text listing of such a file.
//
// The description:
//   {"sets": [{
//      "file": "stone.prop",                      the file's name (no folders)
//      "parents": ["module_material.prop"],       parent sets by name
//      "keys": {"Material - Light Model": {"type": "EnumK7MaterialLightModelType",
//                                          "value": "eMaterialLightModel_Default"},
//               "Material - Diffuse": [1, 0.5, 0.25],   a bare value: bool, float,
//               ...},                                    String, Vector2..4
//      "material": {                              absent: a plain property set
//        "name": "stone",                         default: the file's stem
//        "runtimeName": "stone_runtime.prop",     default: <stem>_runtime.prop
//        "legacyRenderTexture": "", "legacyBlendModeRuntime": "",
//        "domain": "Mesh",                        a domain name or number
//        "flags": ["NoRuntimeProperties"],        names or a number
//        "runtimeProperties": [{"name": "Material - Diffuse", "runtimeName": "Diffuse"}],
//        "compiled": [{
//          "quality": 0, "variant": 0, "flags": 0,
//          "parameters": [{"name", "propertyType", "valueType", "flags", "scalarOffset",
//                          "preShaderScalarOffset", "nestedMaterial"}],
//          "textures": [{"name", "texture", "layout", "propertyType", "textureTypes",
//                        "firstParam", "paramCount", "slot", "nestedMaterial"}],
//          "transforms": [{"prefix", "flags", "scalarOffsets", "preShaderScalarOffsets",
//                          "nestedMaterial"}],
//          "nestedMaterials": ["other.prop"],
//          "preShaders": [{"valueType", "flags", "scalarOffset",
//                          "program": ["input 0", "const 2", "mul"]}],
//          "staticParameters": [{"name", "nestedMaterial"}],
//          "textureParams": [{"paramType", "valueType", "flags", "scalarOffset"}],
//          "passes": [{"pass": "Main", "blendMode": "Opaque", "crc": "0x0123456789abcdef"}],
//          "blendModes", "materialPasses": names (default: those of the passes),
//          "channels", "shaderInputs", "sceneTextures", "optionalProperties": names,
//          "parameterBufferSizes": [8, 4], "preShaderBufferSize": 4}]}}]}
// Table values (domains, property, value, texture and pass types, blend
// modes, channels, inputs) take the names of the material name tables or
// numbers; value types are "float" .. "float4" and "channels". Pre-shader
// programs use the opcode names of k7materialpreshadercode.h and are laid one
// after the other in the compiled data's byte buffer. An unknown member name
// is an error.
//
// Needs the engine types registered, the handle table and the material
// tables (InitializeMaterialTables); main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PropertySet;

struct MaterialSetFile {
    std::string mName;
    std::vector<uint8_t> mBytes;
};

// Every set of the description, in order; false with the set and the fault
// in `error` (and nothing in `files`) when one cannot be made.
bool BuildMaterialSetsFromJson(const std::string& description, std::vector<MaterialSetFile>* files,
                               std::string* error);
// The stored form of a set (a version-6 object stream).
bool WritePropertySetBytes(PropertySet& set, std::vector<uint8_t>* bytes);
// A set read from its stored form, as a load reads it; null when the bytes
// do not read as a property set.
PropertySet* ReadPropertySetBytes(const std::vector<uint8_t>& bytes);
// A text listing of a stored set: its parents and keys and, when it holds
// one, its material data with every compiled data. Names the material
// tables and keys know, and the texts of `names`, are shown as text, other
// Symbols as hexadecimal.
bool ListMaterialSet(const std::vector<uint8_t>& bytes, std::string* listing, std::string* error,
                     const std::vector<std::string>& names = {});
