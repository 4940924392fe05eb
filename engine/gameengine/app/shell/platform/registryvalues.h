// Registry values: the per-user string values the platform keeps under key
// paths ("Software\Quorvane Games\<key>\"), stored as one JSON file beside
// the legacy cipher's configuration and replaced whole on every change.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace RegistryValues {

// Key path -> value name -> value, all UTF-8.
using Values = std::map<std::string, std::map<std::string, std::string>>;

// The longest value in UTF-16 code units.
constexpr size_t kMaxValueUnits = 259;

// "$XDG_CONFIG_HOME/Quorvane/registry.json" (~/.config without it).
std::string GetDefaultPath();
// The file used from here on (tests); empty restores the default.
// Test double's entry: the engine never calls this; tests point it at a file of their own.
void SetPath(const std::string& path);
// Test double's entry: the engine never calls this; tests read the file in use.
std::string GetPath();

// The file's text: one object of key paths, each an object of string values.
// False (and `out` empty) for anything else; `error` tells what was wrong.
bool Parse(const char* text, size_t length, Values* out, std::string* error);
std::string Format(const Values& values);

// UTF-16 code units of UTF-8 text; false for text that is not UTF-8.
bool CountUtf16Units(const std::string& text, size_t* units);

// False when the value does not exist or the file cannot be read; `out`
// is then unchanged.
bool Get(const std::string& keyPath, const std::string& name, std::string* out);
// False, and nothing written, for a value over kMaxValueUnits units, text
// that is not UTF-8, or a file that cannot be written. A file that cannot
// be read as values is kept beside the new one (".corrupt").
bool Set(const std::string& keyPath, const std::string& name, const std::string& value);

}  // namespace RegistryValues
