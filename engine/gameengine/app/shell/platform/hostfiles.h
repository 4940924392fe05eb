// Host files: the system files the platform reads for the machine
// identifier and the system information, under a root tests may move.
#pragma once

#include <string>

namespace HostFiles {

// "" (the real root) by default; tests point it at a fixture folder.
// Test double's entry: the engine never calls this; tests point the root at a fixture folder.
void SetRoot(const std::string& root);
// The file's place under the root ("/etc/machine-id" -> "<root>/etc/machine-id").
std::string Path(const char* absolutePath);
// The file's text without trailing blanks and line breaks; false when it
// is missing, unreadable or larger than 64 KiB.
bool ReadText(const char* absolutePath, std::string* text);

}  // namespace HostFiles
