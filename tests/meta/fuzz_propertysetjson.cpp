// Property sets: libFuzzer target for PropertySet::ReadJSON's reader (the
// YAJL adapter's callbacks building keys and embedded sets). Built and run
// by scripts/fuzz.sh from the documents in tests/data/meta/fuzzpropsetjson.
#include <cstddef>
#include <cstdint>

#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool sRegistered = [] {
        Meta::RegisterEngineTypes();
        return true;
    }();
    (void)sRegistered;
    PropertySet set;
    PropertySet::ReadJSONText(&set, reinterpret_cast<const char*>(data), size);
    // Whatever was read is looked up and its queued changes flushed.
    set.GetNumKeys(true);
    for (PropertySet::KeyInfo* k = set.FirstKey(); k; k = set.NextKey(k))
        if (PropertySet* embedded = set.GetKeyPropertySetValue(k->mKeyName, false)) embedded->GetKeyCount();
    PropertySet::FlushPendingCallbacks();
    return 0;
}
