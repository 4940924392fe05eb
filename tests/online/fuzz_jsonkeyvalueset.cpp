// The flat key-value set over any text: a set is valid and answers its
// look-ups, or it is invalid and empty.
#include <cstddef>
#include <cstdint>

#include "gameengine/online/services/jsonkeyvalueset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const JsonKeyValueSet set(String(reinterpret_cast<const char*>(data), size));
    if (!set.IsValid() && set.GetCount() != 0) __builtin_trap();
    String text;
    int32_t number = 0;
    double real = 0.0;
    bool flag = false;
    for (const char* key : {"a", "b", ""}) {
        set.GetString(String(key), text);
        set.GetInt(String(key), number);
        set.GetDouble(String(key), real);
        set.GetBool(String(key), flag);
    }
    return 0;
}
