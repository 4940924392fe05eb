// The material builder: JSON descriptions made into stored property sets
// holding material data, and the listing of a stored set.
#include "gameengine/render/materials/k7materialbuilder.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/effects/k7materialkeys.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/k7materialpreshadercode.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

using json = nlohmann::json;

namespace {

// A fault with the place it was found at; caught at the set it belongs to.
struct BuildError {
    // Holds place and reason already joined, such as: set "wall.prop" key "Gloss": is not a
    // number. BuildMaterialSetsFromJson copies it to its caller unchanged.
    std::string mText;
};

// Throwing spares the readers below any error results. They carry on after a failed check as if it
// had passed, for example using a pointer they just found null, so this must never return. It may
// run only beneath BuildMaterialSetsFromJson, which holds the one catch for BuildError.
[[noreturn]] void Fail(const std::string& where, const std::string& why) { throw BuildError{where + ": " + why}; }

// Runs first in each reader. Most members are optional and fall back silently, so without this
// check a misspelt name would leave its default in place and nobody would notice. A new member has
// to be added to the list at its reader's call as well as being read.
void CheckMembers(const json& object, const std::string& where, std::initializer_list<const char*> allowed) {
    if (!object.is_object()) Fail(where, "is not an object");
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const char* name : allowed) known = known || it.key() == name;
        if (!known) Fail(where, "unknown member \"" + it.key() + "\"");
    }
}

// Returns a pointer into the parsed document, so it is valid only while that document lives. Null
// means absent; a member written as JSON null is present and goes on to fail its type check.
const json* Member(const json& object, const char* name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// The fallback covers an absent member only. A member that is there with another type is an error,
// never replaced by the fallback.
std::string Text(const json& object, const char* name, const std::string& where, const std::string& fallback = "") {
    const json* value = Member(object, name);
    if (!value) return fallback;
    if (!value->is_string()) Fail(where, std::string("\"") + name + "\" is not a string");
    return value->get<std::string>();
}

// The shared gate for whole numbers: both bounds are inclusive, and a number written with a
// fraction, even 3.0, is refused because the parser stores it as floating point.
int64_t Integer(const json& value, const std::string& where, int64_t low, int64_t high) {
    if (!value.is_number_integer()) Fail(where, "is not an integer");
    // Unsigned values are clamped before the cast, since one above INT64_MAX would otherwise turn
    // negative. 18446744073709551615 becomes 9223372036854775807, which then fails an upper bound
    // such as UINT32_MAX instead of slipping through as -1.
    const int64_t n = value.is_number_unsigned() ? int64_t(std::min<uint64_t>(value.get<uint64_t>(), INT64_MAX))
                                                 : value.get<int64_t>();
    if (n < low || n > high) Fail(where, std::to_string(n) + " is out of range");
    return n;
}

// The cast cannot lose anything because Integer has already held the value to the int32 range:
// 5000000000 fails with the member's name in the message. The fallback itself is not checked.
int32_t Int(const json& object, const char* name, const std::string& where, int32_t fallback) {
    const json* value = Member(object, name);
    return value ? int32_t(Integer(*value, where + " \"" + name + "\"", INT32_MIN, INT32_MAX)) : fallback;
}

uint32_t UInt(const json& object, const char* name, const std::string& where, uint32_t fallback) {
    const json* value = Member(object, name);
    return value ? uint32_t(Integer(*value, where + " \"" + name + "\"", 0, UINT32_MAX)) : fallback;
}

// A table value: a row name or any int32 number.
template <class NameOf>
int32_t TableValue(const json& value, const std::string& where, int32_t count, NameOf nameOf) {
    // Names are compared exactly, case included, from row 0 upwards, so the first of two equal
    // names would win.
    if (value.is_string()) {
        const std::string name = value.get<std::string>();
        for (int32_t i = 0; i < count; ++i)
            if (name == nameOf(i)) return i;
        Fail(where, "\"" + name + "\" is no name of its table");
    }
    // Numbers are not held against the row count, so a value without a row, such as -1, can still
    // be described. Code that indexes or shifts by the result has to check its range itself, as
    // BitsMember does.
    return int32_t(Integer(value, where, INT32_MIN, INT32_MAX));
}

// Turns an optional member into a row number. The member's name is added to the place, so a bad
// value is reported against that member and not just its parent object.
template <class NameOf>
int32_t TableMember(const json& object, const char* name, const std::string& where, int32_t count, NameOf nameOf,
                    int32_t fallback) {
    const json* value = Member(object, name);
    return value ? TableValue(*value, where + " \"" + name + "\"", count, nameOf) : fallback;
}

// Answers an empty string outside the table, which RowName takes as the sign to print the number
// instead. The order of the names is the stored numbering: "float" is 0 and "channels" is 4.
const char* ValueTypeName(int32_t i) {
    static const char* const kNames[kMaterialValueTypeCount] = {"float", "float2", "float3", "float4", "channels"};
    return i >= 0 && i < kMaterialValueTypeCount ? kNames[i] : "";
}
// These one-line adapters give the info tables one common shape, row number in and name out, so
// that the same table can serve reading through TableValue and listing through RowName and
// BitNames.
const char* DomainName(int32_t i) { return GetDomainInfo(i).mName; }
const char* PassName(int32_t i) { return MaterialPassTable::Get(i).mName; }
const char* BlendName(int32_t i) { return GetBlendModeInfo(i).mName; }
const char* PropertyName(int32_t i) { return GetPropertyInfo(i).mName; }
const char* TexturePropertyName(int32_t i) { return GetTexturePropertyInfo(i).mName; }
const char* TextureTypeName(int32_t i) { return GetTextureTypeInfo(i).mName; }
const char* SceneTextureName(int32_t i) { return GetSceneTextureInfo(i).mName; }
const char* ChannelName(int32_t i) { return GetChannelInfo(i).mName; }
const char* InputName(int32_t i) { return GetInputInfo(i).mName; }
const char* OptionalName(int32_t i) { return GetOptionalPropertyInfo(i).mName; }

// The position is the bit number: ReadMaterial shifts 1 by it, so "DoubleSidedNormals" gives mask
// 2 and "NoRuntimeProperties" mask 4. Reordering the names would change the flags that get stored.
constexpr const char* kDataFlagNames[] = {"", "DoubleSidedNormals", "NoRuntimeProperties"};

// Adds bits to the set and never clears one, so whatever the set held before stays. An absent
// member changes nothing, and a repeated entry has no further effect.
template <int N, class NameOf>
void BitsMember(const json& object, const char* name, const std::string& where, int32_t count, NameOf nameOf,
                BitSetBase<N>* out) {
    const json* list = Member(object, name);
    if (!list) return;
    const std::string at = where + " \"" + name + "\"";
    if (!list->is_array()) Fail(at, "is not a list");
    for (const json& entry : *list) {
        const int32_t bit = TableValue(entry, at, count, nameOf);
        // TableValue lets any int32 through, so the bit is held to the real width of the set here:
        // with N = 2, bits 0 to 63 pass and 64 fails. The width counts, not the number of named
        // rows.
        if (bit < 0 || bit >= N * 32) Fail(at, "bit " + std::to_string(bit) + " is outside the set");
        out->Set(bit);
    }
}

const json& ArrayMember(const json& object, const char* name, const std::string& where) {
    // Static because the function returns a reference: callers loop over the result directly, and
    // a local empty array would be gone by then. An absent list therefore reads just like an empty
    // one.
    static const json kEmpty = json::array();
    const json* list = Member(object, name);
    if (!list) return kEmpty;
    if (!list->is_array()) Fail(where + " \"" + name + "\"", "is not a list");
    return *list;
}

// Cuts at the last dot only: "wall.prop" gives "wall", "wall.v2.prop" gives "wall.v2", and a name
// without a dot comes back whole.
std::string Stem(const std::string& file) {
    const size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

// ---- keys --------------------------------------------------------------------

float Number(const json& value, const std::string& where) {
    if (!value.is_number()) Fail(where, "is not a number");
    // Whole numbers are accepted as well and rounded to the nearest float, so 16777217 arrives as
    // 16777216.
    return value.get<float>();
}

// Demands the exact count, which lets SetKey index the result without further checks.
std::vector<float> Numbers(const json& value, size_t count, const std::string& where) {
    if (!value.is_array() || value.size() != count) Fail(where, "is not a list of " + std::to_string(count) + " numbers");
    std::vector<float> out;
    for (const json& v : value) out.push_back(Number(v, where));
    return out;
}

// Maps a description's type name to the meta type that SetKey then branches on. A type added here
// also needs its own branch in SetKey unless it is stored as a single int32, because SetKey's last
// branch treats whatever is left that way.
MetaClassDescription* KeyType(const std::string& name) {
    if (name == "bool") return GetMetaClassDescription<bool>();
    if (name == "int") return GetMetaClassDescription<int32_t>();
    if (name == "float") return GetMetaClassDescription<float>();
    if (name == "String") return GetMetaClassDescription<String>();
    if (name == "Symbol") return GetMetaClassDescription<Symbol>();
    if (name == "Vector2") return GetMetaClassDescription<Vector2>();
    if (name == "Vector3") return GetMetaClassDescription<Vector3>();
    if (name == "Vector4") return GetMetaClassDescription<Vector4>();
    if (name == "Color") return GetMetaClassDescription<Color>();
    if (name == "Texture" || name == "Handle<K7Texture>") return GetMetaClassDescription<Handle<K7Texture>>();
    if (name == "PropertySet" || name == "Handle<PropertySet>") return GetMetaClassDescription<Handle<PropertySet>>();
    // The material keys' blend mode is described here, whether or not the
    // area's catalogue is installed.
    if (name == "BlendMode") return GetMetaClassDescription<BlendMode>();
    MetaClassDescription* found = MetaClassDescription::FindByTypeSymbol(Symbol(name.c_str()));
    // Other types are the enumeration wrappers: one int32 with named values.
    if (found && found->HasFlags(MetaFlag_EnumWrapper) && found->mSize == 4) return found;
    return nullptr;
}

// Works in two steps: first find a type name, either given or implied by the JSON kind, then check
// the value against that type and store it. The value is checked even when the type was implied,
// so a bare list holding a string still fails in Numbers.
void SetKey(PropertySet& set, const std::string& keyName, const json& entry, const std::string& where) {
    const Symbol key(keyName.c_str());
    // Starts as a copy so that the bare form and the object form share the code below. For an
    // object it is replaced by the "value" member; that pointer leads into entry, not into this
    // copy, so the assignment does not disturb its own source.
    json value = entry;
    std::string typeName;
    if (entry.is_object()) {
        CheckMembers(entry, where, {"type", "value"});
        typeName = Text(entry, "type", where);
        const json* v = Member(entry, "value");
        if (!v) Fail(where, "has no \"value\"");
        value = *v;
    } else if (entry.is_boolean()) {
        typeName = "bool";
    } else if (entry.is_number()) {
        // A bare number is a float even when written as 3. An int key needs the long form,
        // {"type": "int", "value": 3}.
        typeName = "float";
    } else if (entry.is_string()) {
        typeName = "String";
    } else if (entry.is_array() && entry.size() >= 2 && entry.size() <= 4) {
        // The length picks the type: [1, 2, 3] becomes Vector3. Four numbers always mean Vector4
        // here, so a Color has to be named with "type".
        typeName = "Vector" + std::to_string(entry.size());
    } else {
        Fail(where, "holds no value of a known kind");
    }
    MetaClassDescription* type = KeyType(typeName);
    if (!type) Fail(where, "\"" + typeName + "\" is no key type");
    bool ok = true;
    // Types are told apart by comparing description pointers, so the two spellings that KeyType
    // accepts for a texture or a set end in the same branch.
    if (type == GetMetaClassDescription<bool>()) {
        if (!value.is_boolean()) Fail(where, "is not true or false");
        ok = set.SetKeyValue(key, value.get<bool>());
    } else if (type == GetMetaClassDescription<int32_t>()) {
        ok = set.SetKeyValue(key, int32_t(Integer(value, where, INT32_MIN, INT32_MAX)));
    } else if (type == GetMetaClassDescription<float>()) {
        ok = set.SetKeyValue(key, Number(value, where));
    } else if (type == GetMetaClassDescription<String>()) {
        if (!value.is_string()) Fail(where, "is not a string");
        ok = set.SetKeyValue(key, String(value.get<std::string>().c_str()));
    } else if (type == GetMetaClassDescription<Symbol>()) {
        if (!value.is_string()) Fail(where, "is not a string");
        ok = set.SetKeyValue(key, Symbol(value.get<std::string>().c_str()));
    } else if (type == GetMetaClassDescription<Vector2>()) {
        const std::vector<float> v = Numbers(value, 2, where);
        ok = set.SetKeyValue(key, Vector2{v[0], v[1]});
    } else if (type == GetMetaClassDescription<Vector3>()) {
        const std::vector<float> v = Numbers(value, 3, where);
        ok = set.SetKeyValue(key, Vector3{v[0], v[1], v[2]});
    } else if (type == GetMetaClassDescription<Vector4>()) {
        const std::vector<float> v = Numbers(value, 4, where);
        ok = set.SetKeyValue(key, Vector4{v[0], v[1], v[2], v[3]});
    } else if (type == GetMetaClassDescription<Color>()) {
        const std::vector<float> v = Numbers(value, 4, where);
        ok = set.SetKeyValue(key, Color{v[0], v[1], v[2], v[3]});
    } else if (type == GetMetaClassDescription<Handle<K7Texture>>()) {
        if (!value.is_string()) Fail(where, "is not a texture name");
        // The handle is made from the name alone. Nothing here requires that the texture can be
        // found.
        ok = set.SetKeyValue(key, Handle<K7Texture>(Symbol(value.get<std::string>().c_str())));
    } else if (type == GetMetaClassDescription<Handle<PropertySet>>()) {
        if (!value.is_string()) Fail(where, "is not a set name");
        ok = set.SetKeyValue(key, Handle<PropertySet>(Symbol(value.get<std::string>().c_str())));
    } else {
        // Reached by BlendMode and the enumeration wrappers, whose value is carried as one int32.
        int32_t number = 0;
        if (value.is_string()) {
            const String text(value.get<std::string>().c_str());
            // The type's own FromString turns a value name into its number, so the accepted names
            // are the ones the meta type knows. The number form below skips that lookup and takes
            // any int32, named or not.
            if (Meta::PerformOperation(&number, type, nullptr, MetaOperation_FromString,
                                       const_cast<String*>(&text)) != eMetaOp_Succeed)
                Fail(where, "\"" + value.get<std::string>() + "\" is no value of " + typeName);
        } else {
            number = int32_t(Integer(value, where, INT32_MIN, INT32_MAX));
        }
        // Uses the untyped form because the variable is a plain int32 in C++, while the key has to
        // carry the enumeration's own description. The typed overload used above would store it as
        // an int.
        ok = set.SetKeyValue(key, static_cast<const void*>(&number), type, true);
    }
    if (!ok) Fail(where, "could not be stored");
}

// ---- material data -----------------------------------------------------------

// Parent sets by name for writing: a set already loaded under the name, else
// an empty stand-in whose record lives outside the handle table and goes
// with the last handle. Only the names are written.
class ParentStandIns {
public:
    Handle<PropertySet> Get(const std::string& name) {
        const Symbol symbol(name.c_str());
        Handle<PropertySet> existing;
        HandleObjectTable::FindHandle(existing, ResourceAddress(symbol));
        if (existing.GetObjectInfo() && existing.GetObjectInfo()->GetLoadedObject()) return existing;
        auto set = std::make_unique<PropertySet>();
        HandleObjectInfo* info =
            HandleObjectInfo::Create(ResourceAddress(symbol), GetMetaClassDescription<PropertySet>(), set.get());
        // eNotOwned keeps the record from deleting the set, which belongs to mSets; without it the
        // object would have two owners. eLoaded marks the object as present.
        info->SetFlags(HandleObjectInfo::eNotOwned | HandleObjectInfo::eLoaded);
        info->AdjustRefCount(1);
        Handle<PropertySet> handle;
        handle.AdoptObjectInfo(info);
        mSets.push_back(std::move(set));
        return handle;
    }

private:
    std::vector<std::unique_ptr<PropertySet>> mSets;
};

void ReadParameter(const json& j, const std::string& where, K7MaterialParameter* p) {
    CheckMembers(j, where,
                 {"name", "propertyType", "valueType", "flags", "scalarOffset", "preShaderScalarOffset", "nestedMaterial"});
    p->mName = Symbol(Text(j, "name", where).c_str());
    // In these records -1 stands for not given: no table row, no offset, no nested material. Zero
    // could not serve, as it is a valid row and a valid offset.
    p->mPropertyType = TableMember(j, "propertyType", where, kMaterialPropertyCount, PropertyName, -1);
    p->mValueType = TableMember(j, "valueType", where, kMaterialValueTypeCount, ValueTypeName, -1);
    p->mFlags = UInt(j, "flags", where, 0);
    p->mScalarOffset = Int(j, "scalarOffset", where, -1);
    p->mPreShaderScalarOffset = Int(j, "preShaderScalarOffset", where, -1);
    p->mNestedMaterialIndex = Int(j, "nestedMaterial", where, -1);
}

void ReadTexture(const json& j, const std::string& where, K7MaterialTexture* t) {
    CheckMembers(j, where,
                 {"name", "texture", "layout", "propertyType", "textureTypes", "firstParam", "paramCount", "slot",
                  "nestedMaterial"});
    t->mName = Symbol(Text(j, "name", where).c_str());
    const std::string texture = Text(j, "texture", where);
    t->mTextureName = Symbol(texture.c_str());
    // Both forms of the name are stored, derived from the one "texture" member so they cannot
    // disagree: "brick.tex" is kept as "brick.tex" and "brick".
    t->mTextureNameWithoutExtension = Symbol(Stem(texture).c_str());
    t->mLayout = Int(j, "layout", where, 0);
    t->mPropertyType =
        TableMember(j, "propertyType", where, kMaterialTexturePropertyCount, TexturePropertyName, -1);
    BitsMember(j, "textureTypes", where, kMaterialTextureTypeCount, TextureTypeName, &t->mTextureTypes);
    // The range of parameters is stored as given. It is not compared with the number of parameters
    // described.
    t->mFirstParamIndex = UInt(j, "firstParam", where, 0);
    t->mParamCount = UInt(j, "paramCount", where, 0);
    t->mTextureIndex = Int(j, "slot", where, -1);
    t->mNestedMaterialIndex = Int(j, "nestedMaterial", where, -1);
}

// An absent member leaves both outputs as they were, so the defaults of the record stand. One
// offset alone is refused; both have to be given together.
void Pair(const json& j, const char* name, const std::string& where, int32_t* a, int32_t* b) {
    const json* v = Member(j, name);
    if (!v) return;
    const std::string at = where + " \"" + name + "\"";
    if (!v->is_array() || v->size() != 2) Fail(at, "is not a list of two offsets");
    *a = int32_t(Integer((*v)[0], at, INT32_MIN, INT32_MAX));
    *b = int32_t(Integer((*v)[1], at, INT32_MIN, INT32_MAX));
}

void ReadTransform(const json& j, const std::string& where, K7MaterialTransform2D* t) {
    CheckMembers(j, where, {"prefix", "flags", "scalarOffsets", "preShaderScalarOffsets", "nestedMaterial"});
    t->mParameterPrefix = Symbol(Text(j, "prefix", where).c_str());
    t->mFlags = UInt(j, "flags", where, 0);
    Pair(j, "scalarOffsets", where, &t->mScalarOffset0, &t->mScalarOffset1);
    Pair(j, "preShaderScalarOffsets", where, &t->mPreShaderScalarOffset0, &t->mPreShaderScalarOffset1);
    t->mNestedMaterialIndex = Int(j, "nestedMaterial", where, -1);
}

// Accepts a number or a string. The string form can carry hexadecimal, which JSON numbers cannot,
// and the listing prints its CRCs in that style, so they can be pasted back.
uint64_t Crc(const json& value, const std::string& where) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    // Non-negative integers are parsed as unsigned and have already returned, so what arrives here
    // is negative and fails the lower bound of 0.
    if (value.is_number_integer()) return uint64_t(Integer(value, where, 0, INT64_MAX));
    if (!value.is_string()) Fail(where, "is not a CRC");
    const std::string text = value.get<std::string>();
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an ERANGE left over from earlier
    // code would otherwise be taken for a failure of this number.
    errno = 0;
    // Base 0 lets the prefix choose the base: "0x1F" is 31, "31" is 31, and "031" is octal, which
    // makes 25.
    const unsigned long long n = std::strtoull(text.c_str(), &end, 0);
    // The end pointer catches trailing text such as "12ab", where strtoull would quietly stop at
    // 12. A leading minus is refused because strtoull accepts it and wraps "-1" to the largest
    // value.
    if (text.empty() || *end != '\0' || errno == ERANGE || text[0] == '-') Fail(where, "\"" + text + "\" is not a CRC");
    return uint64_t(n);
}

// Fills one freshly added record, so it relies on lists and bit sets being empty on entry. Entries
// are appended in the order of the description, which is what the stored indices such as
// "nestedMaterial" and "firstParam" count by.
void ReadCompiled(const json& j, const std::string& where, K7MaterialCompiledData* c) {
    CheckMembers(j, where,
                 {"quality", "variant", "flags", "parameters", "textures", "transforms", "nestedMaterials",
                  "preShaders", "staticParameters", "textureParams", "passes", "blendModes", "materialPasses",
                  "channels", "shaderInputs", "sceneTextures", "optionalProperties", "parameterBufferSizes",
                  "preShaderBufferSize"});
    c->mMaterialQuality = Int(j, "quality", where, c->mMaterialQuality);
    c->mFlags.mFlags = UInt(j, "flags", where, 0);
    // Read after "flags" and with the last word over its bit: the bit is set or cleared whatever
    // "flags" said. A description that sets it through "flags" but leaves out "variant" ends with
    // it cleared.
    const int32_t variant = Int(j, "variant", where, 0);
    if (variant != 0 && variant != 1) Fail(where + " \"variant\"", "is neither 0 nor 1");
    if (variant) c->mFlags.Set(kMaterialCompiledVariantFlag);
    else c->mFlags.Clear(kMaterialCompiledVariantFlag);

    int n = 0;
    for (const json& e : ArrayMember(j, "parameters", where))
        ReadParameter(e, where + " parameter " + std::to_string(n++), c->mParameters.AddDefault());
    n = 0;
    for (const json& e : ArrayMember(j, "textures", where))
        ReadTexture(e, where + " texture " + std::to_string(n++), c->mTextures.AddDefault());
    n = 0;
    for (const json& e : ArrayMember(j, "transforms", where))
        ReadTransform(e, where + " transform " + std::to_string(n++), c->mTransforms.AddDefault());
    n = 0;
    for (const json& e : ArrayMember(j, "nestedMaterials", where)) {
        const std::string at = where + " nested material " + std::to_string(n++);
        if (!e.is_string()) Fail(at, "is not a set name");
        c->mNestedMaterials.AddDefault()->mhMaterial = Handle<PropertySet>(Symbol(e.get<std::string>().c_str()));
    }
    // All pre-shaders of this compiled data share one code buffer. It is gathered here and copied
    // into the record once, after the last program.
    std::vector<uint8_t> code;
    n = 0;
    for (const json& e : ArrayMember(j, "preShaders", where)) {
        const std::string at = where + " pre-shader " + std::to_string(n++);
        CheckMembers(e, at, {"valueType", "flags", "scalarOffset", "program"});
        K7MaterialPreShader* p = c->mPreShaders.AddDefault();
        p->mValueType = TableMember(e, "valueType", at, kMaterialValueTypeCount, ValueTypeName, -1);
        p->mFlags = UInt(e, "flags", at, 0);
        p->mScalarParameterOffset = Int(e, "scalarOffset", at, -1);
        std::vector<std::string> lines;
        for (const json& line : ArrayMember(e, "program", at)) {
            if (!line.is_string()) Fail(at, "has a program line that is not a string");
            lines.push_back(line.get<std::string>());
        }
        // Has to be taken before the program is assembled, while the size is still the program's
        // start. If the first program takes 24 bytes, its offset is 0 and the second one's is 24.
        // ListCompiled disassembles from these offsets.
        p->mPreShaderOffset = int32_t(code.size());
        std::string error;
        if (!AssemblePreShader(lines, &code, &error)) Fail(at, error);
    }
    // With no code at all the buffer is left as it was created, and that is not an error.
    if (!code.empty() && !c->mPreShaderBuffer.Allocate(int32_t(code.size()), code.data()))
        Fail(where, "no room for the pre-shader code");
    n = 0;
    for (const json& e : ArrayMember(j, "staticParameters", where)) {
        const std::string at = where + " static parameter " + std::to_string(n++);
        CheckMembers(e, at, {"name", "nestedMaterial"});
        K7MaterialStaticParameter* s = c->mStaticParameters.AddDefault();
        s->mName = Symbol(Text(e, "name", at).c_str());
        s->mNestedMaterialIndex = Int(e, "nestedMaterial", at, -1);
    }
    n = 0;
    for (const json& e : ArrayMember(j, "textureParams", where)) {
        const std::string at = where + " texture parameter " + std::to_string(n++);
        CheckMembers(e, at, {"paramType", "valueType", "flags", "scalarOffset"});
        K7MaterialTextureParam* t = c->mTextureParams.AddDefault();
        t->mParamType = Int(e, "paramType", at, -1);
        t->mValueType = TableMember(e, "valueType", at, kMaterialValueTypeCount, ValueTypeName, -1);
        t->mFlags = UInt(e, "flags", at, 0);
        t->mScalarOffset = Int(e, "scalarOffset", at, -1);
    }
    n = 0;
    for (const json& e : ArrayMember(j, "passes", where)) {
        const std::string at = where + " pass " + std::to_string(n++);
        CheckMembers(e, at, {"pass", "blendMode", "crc"});
        K7MaterialPassData* p = c->mPasses.AddDefault();
        // Pass and blend mode fall back to row 0 here, not to -1 as the other table members do, so
        // an entry that leaves them out still counts in the sets derived below.
        p->mPassType = TableMember(e, "pass", at, kMaterialPassCount, PassName, 0);
        p->mBlendMode = TableMember(e, "blendMode", at, kMaterialBlendModeCount, BlendName, 0);
        const json* crc = Member(e, "crc");
        p->mMaterialCrc = crc ? Crc(*crc, at + " \"crc\"") : 0;
    }
    // Tests for presence, not content: an explicit list replaces the derived one even when it is
    // empty or disagrees with the passes. Left out, the set is gathered from the passes, so blend
    // modes 0, 3 and 3 give bits 0 and 3.
    if (Member(j, "blendModes")) {
        BitsMember(j, "blendModes", where, kMaterialBlendModeCount, BlendName, &c->mMaterialBlendModes);
    } else {
        // Blend modes may be any int32, so those outside 0 to 31 are passed over here to keep the
        // bit within one word. They stay in their pass entry.
        for (const K7MaterialPassData& p : c->mPasses)
            if (p.mBlendMode >= 0 && p.mBlendMode < 32) c->mMaterialBlendModes.Set(p.mBlendMode);
    }
    // The same rule as for the blend modes, decided separately: one of the two sets may be given
    // and the other derived.
    if (Member(j, "materialPasses")) {
        BitsMember(j, "materialPasses", where, kMaterialPassCount, PassName, &c->mMaterialPasses);
    } else {
        for (const K7MaterialPassData& p : c->mPasses)
            if (p.mPassType >= 0 && p.mPassType < 32) c->mMaterialPasses.Set(p.mPassType);
    }
    BitsMember(j, "channels", where, kMaterialChannelCount, ChannelName, &c->mMaterialChannels);
    BitsMember(j, "shaderInputs", where, kMaterialInputCount, InputName, &c->mShaderInputs);
    BitsMember(j, "sceneTextures", where, kMaterialSceneTextureCount, SceneTextureName, &c->mSceneTextures);
    BitsMember(j, "optionalProperties", where, kMaterialOptionalPropertyCount, OptionalName,
               &c->mOptionalPropertyTypes);
    if (const json* sizes = Member(j, "parameterBufferSizes")) {
        const std::string at = where + " \"parameterBufferSizes\"";
        if (!sizes->is_array() || sizes->size() != 2) Fail(at, "is not a list of two sizes");
        c->mParameterBufferScalarSize[0] = uint32_t(Integer((*sizes)[0], at, 0, UINT32_MAX));
        c->mParameterBufferScalarSize[1] = uint32_t(Integer((*sizes)[1], at, 0, UINT32_MAX));
    }
    c->mPreShaderParameterBufferScalarSize = UInt(j, "preShaderBufferSize", where, 0);
    // Comes last, once every list above has its final content; entries added afterwards would not
    // have been there when the tables were built.
    c->RebuildLookupTables();
}

void ReadMaterial(const json& j, const std::string& file, const std::string& where, K7MaterialData* data) {
    CheckMembers(j, where,
                 {"name", "runtimeName", "legacyRenderTexture", "legacyBlendModeRuntime", "domain", "flags",
                  "runtimeProperties", "compiled"});
    // Missing names come from the file name: "wall.prop" gives the material "wall" and the runtime
    // set "wall_runtime.prop". An explicit name is used as written, with no ending added.
    data->mMaterialName = Symbol(Text(j, "name", where, Stem(file)).c_str());
    data->mRuntimePropertiesName = Symbol(Text(j, "runtimeName", where, Stem(file) + "_runtime.prop").c_str());
    const std::string legacyTexture = Text(j, "legacyRenderTexture", where);
    // Assigned only when text was given, so that otherwise the record keeps the value it was
    // created with. ListMaterialSet prints these two names only when they are not empty.
    if (!legacyTexture.empty()) data->mLegacyRenderTextureProperty = Symbol(legacyTexture.c_str());
    const std::string legacyBlend = Text(j, "legacyBlendModeRuntime", where);
    if (!legacyBlend.empty()) data->mLegacyBlendModeRuntimeProperty = Symbol(legacyBlend.c_str());
    data->mDomain = TableMember(j, "domain", where, kMaterialDomainCount, DomainName, -1);
    if (const json* flags = Member(j, "flags")) {
        // The two forms count differently. In a list a number is a bit position, so [1] sets mask
        // 2, while a bare number is the whole mask, so 1 sets mask 1 and replaces all the flags.
        if (flags->is_array()) {
            for (const json& f : *flags)
                data->mFlags.Set(1u << TableValue(f, where + " \"flags\"", 3, [](int32_t i) { return kDataFlagNames[i]; }));
        } else {
            data->mFlags.mFlags = uint32_t(Integer(*flags, where + " \"flags\"", 0, UINT32_MAX));
        }
    }
    int n = 0;
    for (const json& e : ArrayMember(j, "runtimeProperties", where)) {
        const std::string at = where + " runtime property " + std::to_string(n++);
        CheckMembers(e, at, {"name", "runtimeName"});
        K7MaterialRuntimeProperty* p = data->mRuntimeProperties.AddDefault();
        p->mName = Symbol(Text(e, "name", at).c_str());
        const std::string runtime = Text(e, "runtimeName", at);
        if (!runtime.empty()) p->mRuntimeName = Symbol(runtime.c_str());
    }
    // Sorting by CRC makes the stored order independent of the description's order, and it places
    // equal names side by side, which the duplicate check below depends on.
    std::sort(data->mRuntimeProperties.begin(), data->mRuntimeProperties.end(),
              [](const K7MaterialRuntimeProperty& a, const K7MaterialRuntimeProperty& b) {
                  return a.mName.GetCRC() < b.mName.GetCRC();
              });
    // Compares neighbours only, which is enough after the sort. Starting at 1 makes lists of no or
    // one entry pass without a comparison.
    for (int32_t k = 1; k < data->mRuntimeProperties.GetSize(); ++k)
        if (data->mRuntimeProperties[k].mName == data->mRuntimeProperties[k - 1].mName)
            Fail(where, "lists a runtime property twice");
    n = 0;
    for (const json& e : ArrayMember(j, "compiled", where))
        ReadCompiled(e, where + " compiled data " + std::to_string(n++), data->mCompiledData2.AddDefault());
    data->mVersion = kMaterialDataVersion;
}

// Builds one set in memory, writes it to bytes and lets the set go again, so the result holds no
// handles or engine objects. Any fault throws, and the unique_ptr then frees the half-built set.
MaterialSetFile BuildSet(const json& entry, const std::string& where, ParentStandIns& standIns) {
    CheckMembers(entry, where, {"file", "parents", "keys", "material"});
    const std::string file = Text(entry, "file", where);
    // The ending is five characters, so the minimum of six asks for at least one before it;
    // ".prop" alone is refused. The length test also has to come first, because size() - 5 would
    // wrap for a shorter name.
    if (file.size() < 6 || file.compare(file.size() - 5, 5, ".prop") != 0)
        Fail(where, "\"file\" must name a .prop file");
    if (file.find_first_of("/\\") != std::string::npos) Fail(where, "\"file\" must be a bare file name");
    // From here on messages name the set by its file. Until now only its position in the list was
    // known to be usable.
    const std::string at = "set \"" + file + "\"";
    auto set = std::make_unique<PropertySet>();
    int n = 0;
    for (const json& parent : ArrayMember(entry, "parents", at)) {
        const std::string p = at + " parent " + std::to_string(n++);
        if (!parent.is_string()) Fail(p, "is not a set name");
        Handle<PropertySet> handle = standIns.Get(parent.get<std::string>());
        if (!set->AddParent(handle)) Fail(p, "cannot be a parent");
    }
    if (const json* keys = Member(entry, "keys")) {
        if (!keys->is_object()) Fail(at + " \"keys\"", "is not an object");
        for (auto it = keys->begin(); it != keys->end(); ++it)
            SetKey(*set, it.key(), it.value(), at + " key \"" + it.key() + "\"");
    }
    if (const json* material = Member(entry, "material")) {
        K7MaterialData data;
        ReadMaterial(*material, file, at + " material", &data);
        if (!set->SetKeyValue(kMaterialPropMaterialData, data)) Fail(at, "the material data could not be stored");
    }
    MaterialSetFile out;
    out.mName = file;
    // The result is kept rather than acted on at once, so that the set is released and the pending
    // callbacks are flushed whether or not the write worked.
    const bool wrote = WritePropertySetBytes(*set, &out.mBytes);
    set.reset();
    PropertySet::FlushPendingCallbacks();
    if (!wrote) Fail(at, "could not be written");
    return out;
}

// ---- listing -----------------------------------------------------------------

class Names {
public:
    // Stored symbols carry a hash and no text, so a listing can show a name only if it was
    // registered here first. This gathers the names the engine tables know; ListMaterialSet adds
    // the caller's names on top.
    Names() {
        for (int32_t i = 0; i < kMaterialKeyCount; ++i) Add(GetMaterialKeyText(i));
        for (int32_t i = 0; i < kMaterialPropertyCount; ++i) Add(GetPropertyInfo(i).mName);
        for (const char* text : {"Material - Light Model", "Material - Normal Space", "Material - LOD Fully Rough",
                                 "Material - Double Sided Normals", "__K7MaterialData__"})
            Add(text);
        for (int32_t kind = 0; kind < 4; ++kind)
            if (const String* file = GetMaterialModuleFile(kind)) Add(file->c_str());
        Add(kLegacyMaterialModuleFile.c_str());
    }
    void Add(const char* text) {
        // Null and empty texts are skipped, so table rows without a name can be passed in
        // directly. A later text with the same hash replaces the earlier one.
        if (text && *text) mTexts[Symbol(text).GetCRC()] = text;
    }
    // Known names come out in quotes and unknown ones as a bare hash, so the two cannot be
    // confused in a listing.
    std::string Of(Symbol symbol) const {
        if (symbol.IsEmpty()) return "\"\"";
        auto it = mTexts.find(symbol.GetCRC());
        if (it != mTexts.end()) return "\"" + it->second + "\"";
        // Room for "0x", 16 digits and the terminator, 19 characters in all.
        char buffer[24];
        std::snprintf(buffer, sizeof(buffer), "0x%016" PRIx64, symbol.GetCRC());
        return buffer;
    }

private:
    std::map<uint64_t, std::string> mTexts;
};

std::string Hex(uint64_t value) {
    char buffer[24];
    std::snprintf(buffer, sizeof(buffer), "0x%" PRIx64, value);
    return buffer;
}

// Null and empty names both fall back to the number, so values without a row are still shown:
// value type 7 is listed as 7.
std::string RowName(const char* name, int32_t value) {
    return name && *name ? std::string(name) : std::to_string(value);
}

// Goes through the full width of the set, not just the named rows, so a bit without a name shows
// up as its number. An empty set gives "-", which keeps the line from ending in nothing.
template <int N, class NameOf>
std::string BitNames(const BitSetBase<N>& bits, NameOf nameOf) {
    std::string out;
    for (int32_t bit = 0; bit < N * 32; ++bit) {
        if (!bits.Test(bit)) continue;
        if (!out.empty()) out += ' ';
        out += RowName(nameOf(bit), bit);
    }
    return out.empty() ? "-" : out;
}

// Uses the type's own ToString. When there is no value, or the type cannot be turned into text,
// the type's name in brackets stands in, so one such key does not stop the listing.
std::string ValueText(PropertySet::KeyInfo* key) {
    MetaClassDescription* type = key->GetType();
    String text;
    if (type && key->GetValue() &&
        Meta::PerformOperation(key->GetValue(), type, nullptr, MetaOperation_ToString, &text) == eMetaOp_Succeed)
        return std::string(text.view());
    return "(" + (type ? std::string(type->GetCleanTypeName().view()) : std::string("no type")) + ")";
}

std::string HandleName(const HandleBase& handle, const Names& names) {
    HandleObjectInfo* info = handle.GetObjectInfo();
    return info ? names.Of(info->GetName()) : "\"\"";
}

void ListCompiled(const K7MaterialCompiledData& c, int32_t index, const Names& names, std::string& out) {
    // Formatting into this fixed buffer is kept to numbers and short table names. Names of unknown
    // length are joined to the string instead, where they cannot be cut off.
    char line[256];
    std::snprintf(line, sizeof(line), "  compiled %d: quality %d, variant %d, flags 0x%x, buffers %u %u, pre-shader inputs %u\n",
                  index, c.mMaterialQuality, c.GetVariant(), c.mFlags.mFlags, c.mParameterBufferScalarSize[0],
                  c.mParameterBufferScalarSize[1], c.mPreShaderParameterBufferScalarSize);
    out += line;
    out += "    blend modes: " + BitNames(c.mMaterialBlendModes, BlendName) + "\n";
    out += "    passes: " + BitNames(c.mMaterialPasses, PassName) + "\n";
    out += "    channels: " + BitNames(c.mMaterialChannels, ChannelName) + "\n";
    out += "    shader inputs: " + BitNames(c.mShaderInputs, InputName) + "\n";
    out += "    scene textures: " + BitNames(c.mSceneTextures, SceneTextureName) + "\n";
    out += "    optional properties: " + BitNames(c.mOptionalPropertyTypes, OptionalName) + "\n";
    for (const K7MaterialParameter& p : c.mParameters) {
        std::snprintf(line, sizeof(line), " flags 0x%x, scalar %d, pre-shader scalar %d, nested %d\n", p.mFlags,
                      p.mScalarOffset, p.mPreShaderScalarOffset, p.mNestedMaterialIndex);
        out += "    parameter " + names.Of(p.mName) + ": property " + RowName(PropertyName(p.mPropertyType), p.mPropertyType) +
               ", value " + RowName(ValueTypeName(p.mValueType), p.mValueType) + "," + line;
    }
    for (const K7MaterialTexture& t : c.mTextures) {
        std::snprintf(line, sizeof(line), ", layout %d, params %u+%u, slot %d, nested %d\n", t.mLayout,
                      t.mFirstParamIndex, t.mParamCount, t.mTextureIndex, t.mNestedMaterialIndex);
        out += "    texture " + names.Of(t.mName) + ": " + names.Of(t.mTextureName) + " (" +
               names.Of(t.mTextureNameWithoutExtension) + "), property " +
               RowName(TexturePropertyName(t.mPropertyType), t.mPropertyType) + ", types " +
               BitNames(t.mTextureTypes, TextureTypeName) + line;
    }
    for (const K7MaterialTransform2D& t : c.mTransforms) {
        std::snprintf(line, sizeof(line), ": flags 0x%x, scalars %d %d, pre-shader scalars %d %d, nested %d\n", t.mFlags,
                      t.mScalarOffset0, t.mScalarOffset1, t.mPreShaderScalarOffset0, t.mPreShaderScalarOffset1,
                      t.mNestedMaterialIndex);
        out += "    transform " + names.Of(t.mParameterPrefix) + line;
    }
    for (const K7MaterialNestedMaterial& n : c.mNestedMaterials)
        out += "    nested material " + HandleName(n.mhMaterial, names) + "\n";
    for (const K7MaterialPreShader& p : c.mPreShaders) {
        std::snprintf(line, sizeof(line), ", flags 0x%x, at %d, result scalar %d:", p.mFlags, p.mPreShaderOffset,
                      p.mScalarParameterOffset);
        out += "    pre-shader " + RowName(ValueTypeName(p.mValueType), p.mValueType) + line;
        std::vector<std::string> lines;
        std::string error;
        // The sign is tested before the conversion to size_t, which would turn -1 into a huge
        // offset. A program that fails still has the lines decoded so far printed, followed by the
        // reason, or by "no program" when no reason was given.
        const bool ok = p.mPreShaderOffset >= 0 &&
                        DisassemblePreShader(c.mPreShaderBuffer.GetData(), size_t(c.mPreShaderBuffer.GetSize()),
                                             size_t(p.mPreShaderOffset), &lines, &error);
        for (const std::string& l : lines) out += " " + l + ";";
        out += ok ? "\n" : " (" + (error.empty() ? std::string("no program") : error) + ")\n";
    }
    for (const K7MaterialStaticParameter& s : c.mStaticParameters)
        out += "    static parameter " + names.Of(s.mName) + ", nested " + std::to_string(s.mNestedMaterialIndex) + "\n";
    for (const K7MaterialTextureParam& t : c.mTextureParams) {
        // The temporary string from RowName lives until the end of the whole statement, so its
        // c_str() is still valid while snprintf reads it.
        std::snprintf(line, sizeof(line), "    texture parameter: type %d, value %s, flags 0x%x, scalar %d\n", t.mParamType,
                      RowName(ValueTypeName(t.mValueType), t.mValueType).c_str(), t.mFlags, t.mScalarOffset);
        out += line;
    }
    for (const K7MaterialPassData& p : c.mPasses)
        out += "    pass " + RowName(PassName(p.mPassType), p.mPassType) + " " +
               RowName(BlendName(p.mBlendMode), p.mBlendMode) + ": crc " + Hex(p.mMaterialCrc) + "\n";
}

}  // namespace

// Serializes into a stream with no given target, then copies the finished stream into the vector.
// Bytes are to be used only when this answers true: a failed read at the end can leave the vector
// resized but not filled.
bool WritePropertySetBytes(PropertySet& set, std::vector<uint8_t>* bytes) {
    MetaStream stream;
    bool compress = false;
    Ptr<DataStream> written;
    const bool ok = stream.BeginWrite(nullptr, &compress) &&
                    Meta::PerformOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr,
                                           MetaOperation_Serialize, &stream) == eMetaOp_Succeed;
    // Called even when writing failed, so the stream is closed on both paths; the outcome is
    // checked only afterwards.
    stream.CloseAndDetachStream(written);
    if (!ok || !written) return false;
    bytes->assign(size_t(written->GetSize()), 0);
    if (bytes->empty()) return false;
    DataStreamOp op;
    op.mpBuffer = bytes->data();
    op.mSize = uint32_t(bytes->size());
    op.mOffset = 0;
    // A read that succeeds but delivers fewer bytes than asked counts as a failure, so a truncated
    // set is never reported as written.
    if (!written->Read(op) || op.mDone != bytes->size()) return false;
    return true;
}

// The caller owns the returned set and has to delete it. ListMaterialSet shows the pattern:
// destroy the set, then flush the pending callbacks. Null means the bytes could not be opened or
// did not deserialize.
PropertySet* ReadPropertySetBytes(const std::vector<uint8_t>& bytes) {
    // The memory stream is given a writable pointer, so it works on a copy and not on the caller's
    // const bytes. Being declared first, the copy is destroyed last and outlives both streams that
    // use it.
    std::vector<uint8_t> copy(bytes);
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("material set"), copy.data(), copy.size());
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return nullptr;
    auto* set = new PropertySet();
    MetaClassDescription* type = GetMetaClassDescription<PropertySet>();
    const bool ok = Meta::SerializeObject(&stream, set, type) == eMetaOp_Succeed;
    stream.Close();
    if (!ok) {
        delete set;
        PropertySet::FlushPendingCallbacks();
        return nullptr;
    }
    return set;
}

// All or nothing: the first fault empties the file list, even if earlier sets were built. The
// files pointer must not be null, while error may be. An object without "sets" succeeds with no
// files.
bool BuildMaterialSetsFromJson(const std::string& description, std::vector<MaterialSetFile>* files,
                               std::string* error) {
    files->clear();
    // Parsing is told not to throw, so broken text comes back as a discarded value. It is turned
    // into a BuildError inside the try and leaves by the same way as the other faults.
    const json root = json::parse(description, nullptr, false);
    try {
        if (root.is_discarded()) Fail("the description", "is not JSON");
        CheckMembers(root, "the description", {"sets"});
        const json& sets = ArrayMember(root, "sets", "the description");
        ParentStandIns standIns;
        std::set<std::string> seen;
        int n = 0;
        for (const json& entry : sets) {
            MaterialSetFile file = BuildSet(entry, "set " + std::to_string(n++), standIns);
            // Checked after the set is built because the name is known to be valid only then. The
            // comparison is exact, so names that differ in case count as different.
            if (!seen.insert(file.mName).second) Fail("set \"" + file.mName + "\"", "is described twice");
            files->push_back(std::move(file));
        }
    } catch (const BuildError& e) {
        files->clear();
        if (error) *error = e.mText;
        return false;
    }
    return true;
}

// Reads the bytes back into a set and prints it as text. The listing is assigned only on success;
// after a failure it keeps its old content and the reason goes to error, which may be null.
bool ListMaterialSet(const std::vector<uint8_t>& bytes, std::string* listing, std::string* error,
                     const std::vector<std::string>& knownNames) {
    std::unique_ptr<PropertySet> set(ReadPropertySetBytes(bytes));
    if (!set) {
        if (error) *error = "does not read as a property set";
        return false;
    }
    Names names;
    for (const std::string& name : knownNames) names.Add(name.c_str());
    std::string out;
    std::string parents;
    for (const PropertySet::ParentInfo& parent : set->GetParentList())
        parents += " " + HandleName(parent.mhParent, names);
    out += "parents:" + (parents.empty() ? std::string(" -") : parents) + "\n";
    for (PropertySet::KeyInfo* key = set->FirstKey(); key; key = set->NextKey(key)) {
        // The material data is left out of the plain keys because it gets its own detailed section
        // below.
        if (key->mKeyName == kMaterialPropMaterialData) continue;
        MetaClassDescription* type = key->GetType();
        out += "key " + names.Of(key->mKeyName) + " " +
               (type ? std::string(type->GetCleanTypeName().view()) : std::string("?")) + " = " + ValueText(key) + "\n";
    }
    // The pointer leads into the set, so all printing from it has to be finished before the set is
    // released further down.
    if (K7MaterialData* data = FindMaterialData(set.get(), kMaterialPropMaterialData, false)) {
        char line[160];
        std::snprintf(line, sizeof(line), ", flags 0x%x, version %d, %d compiled\n", data->mFlags.mFlags,
                      data->mVersion, data->mCompiledData2.GetSize());
        out += "material " + names.Of(data->mMaterialName) + ": domain " +
               RowName(DomainName(data->mDomain), data->mDomain) + ", runtime set " +
               names.Of(data->mRuntimePropertiesName) + line;
        if (!data->mLegacyRenderTextureProperty.IsEmpty())
            out += "  legacy render texture " + names.Of(data->mLegacyRenderTextureProperty) + "\n";
        if (!data->mLegacyBlendModeRuntimeProperty.IsEmpty())
            out += "  legacy blend mode " + names.Of(data->mLegacyBlendModeRuntimeProperty) + "\n";
        for (const K7MaterialRuntimeProperty& p : data->mRuntimeProperties)
            out += "  runtime property " + names.Of(p.mName) + " -> " + names.Of(p.mRuntimeName) + "\n";
        for (int32_t k = 0; k < data->mCompiledData2.GetSize(); ++k)
            ListCompiled(data->mCompiledData2[k], k, names, out);
    } else if (set->FindLocalKey(kMaterialPropMaterialData)) {
        out += "material: the key holds another type\n";
    }
    // By now the output holds plain text only, so the set can go. It is destroyed before the flush
    // so that callbacks its destruction leaves pending are run here too.
    set.reset();
    PropertySet::FlushPendingCallbacks();
    *listing = out;
    return true;
}
