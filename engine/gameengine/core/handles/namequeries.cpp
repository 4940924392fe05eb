// Small shared queries over names and handle records.
#include "gameengine/core/handles/namequeries.h"

#include "gameengine/core/handles/handleobjectinfo.h"

// Tests a name for forbidden characters and a record for a loaded object; empty text and a null
// record both give false.
bool IsValidName(const String& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c == '!' || c == '*' || c == '/' || c == '<' || c == '>' || c == '?') return false;
    return true;
}

bool HasObjectPointer(const HandleObjectInfo* info) { return info && info->GetLoadedObject() != nullptr; }
