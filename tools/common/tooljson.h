// The checked reading of a tool's JSON description: refusals that say
// where in the description they are, members known by name, names,
// bounded numbers, lists and output file names.
#pragma once

#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>

#include "gameengine/core/math/vector.h"

namespace tooljson {

using json = nlohmann::json;

// A refusal of the description, with where it is.
struct BadInput : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void Fail(const std::string& where, const std::string& what) {
    throw BadInput(where + ": " + what);
}

inline void CheckMembers(const json& object, const std::string& where, std::initializer_list<const char*> allowed) {
    if (!object.is_object()) Fail(where, "is not an object");
    for (const auto& [name, value] : object.items()) {
        bool known = false;
        for (const char* a : allowed)
            known = known || name == a;
        if (!known) Fail(where, "has an unknown member \"" + name + "\"");
    }
}

inline const json& Required(const json& object, const char* name, const std::string& where) {
    const auto it = object.find(name);
    if (it == object.end()) Fail(where, std::string("needs \"") + name + "\"");
    return *it;
}

inline std::string Text(const json& object, const char* name, const std::string& where) {
    const json& value = Required(object, name, where);
    if (!value.is_string() || value.get<std::string>().empty())
        Fail(where, std::string("\"") + name + "\" is not a name");
    return value.get<std::string>();
}

inline float Number(const json& value, const std::string& where) {
    if (!value.is_number()) Fail(where, "is not a number");
    const double d = value.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 1e6) Fail(where, "is out of range");
    return float(d);
}

inline Vector3 Triple(const json& value, const std::string& where) {
    if (!value.is_array() || value.size() != 3) Fail(where, "is not three numbers");
    return Vector3(Number(value[0], where), Number(value[1], where), Number(value[2], where));
}

inline const json& ArrayMember(const json& object, const char* name, const std::string& where) {
    static const json empty = json::array();
    const auto it = object.find(name);
    if (it == object.end()) return empty;
    if (!it->is_array()) Fail(where, std::string("\"") + name + "\" is not a list");
    return *it;
}

// The file name, checked for its extension and for a second use.
inline std::string FileName(const json& object, const char* extension, const std::string& where,
                            std::set<std::string>* used) {
    const std::string file = Text(object, "file", where);
    if (std::filesystem::path(file).extension() != extension || file.find('/') != std::string::npos)
        Fail(where, "\"" + file + "\" is not a file name ending in " + extension);
    if (!used->insert(file).second) Fail(where, "\"" + file + "\" is described twice");
    return file;
}

inline json Parse(const std::string& text) {
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        Fail("the description", std::string("is not JSON (") + e.what() + ")");
    }
}

// Runs a description's builder: true with its files, or false with the
// reason in *error and no files.
template <class Files, class Builder>
bool Guarded(Builder build, const std::string& text, Files* files, std::string* error) {
    try {
        *files = build(text);
        return true;
    } catch (const BadInput& e) {
        if (error) *error = e.what();
    } catch (const std::exception& e) {
        // The JSON library's own refusals of values (a number too large for its type, ...).
        if (error) *error = std::string("the description: ") + e.what();
    }
    files->clear();
    return false;
}

}  // namespace tooljson
