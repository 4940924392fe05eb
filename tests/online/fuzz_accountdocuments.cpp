// The account answer's documents over any text: the "token" document and a
// credential result, each read as the account response reads them.
#include <cstddef>
#include <cstdint>

#include "gameengine/core/base/memory.h"
#include "gameengine/online/services/networkapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        Memory::InitializeAllocators();
        return true;
    }();
    (void)ready;
    const String text(reinterpret_cast<const char*>(data), size);
    String token, urlToken, cohort;
    bool hasCohort = true;
    const bool object = NetworkAPI::ParseTokenDocument(text, token, urlToken, hasCohort, cohort);
    if (!object && (hasCohort || !token.empty() || !urlToken.empty())) __builtin_trap();
    Map<String, String> fields;
    const bool result = NetworkAPI::ParseCredentialResult(text, fields);
    if (result != object || (!result && !fields.empty())) __builtin_trap();
    // What a result becomes in a request body is valid JSON text again.
    const String json = NetworkAPI::FieldsJson(fields);
    Map<String, String> again;
    if (!NetworkAPI::ParseCredentialResult(json, again) || again.size() != fields.size()) __builtin_trap();
    return 0;
}
