// ProbeElement: an element type whose meta operations record each call and
// answer what the test asks, for checking how containers walk their elements.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/meta/system/description/metatype.h"

struct ProbeElement {
    int32_t mValue = 0;

    ProbeElement() = default;
    ProbeElement(int32_t value) : mValue(value) {}
    friend bool operator==(ProbeElement a, ProbeElement b) { return a.mValue == b.mValue; }
    friend bool operator<(ProbeElement a, ProbeElement b) { return a.mValue < b.mValue; }

    struct Call {
        int32_t mId;
        int32_t mValue;
        friend bool operator==(const Call&, const Call&) = default;
    };

    // Calls made since the last Reset, in order.
    static std::vector<Call>& Calls();
    // Ops on an element holding `value` answer `result` from now on.
    static void AnswerFor(int32_t value, int32_t result);
    static void Reset();
    // The values the calls of one id were made on.
    static std::vector<int32_t> ValuesOf(int32_t id);
};

QV_META_TYPE_NAME(ProbeElement, "struct ProbeElement");

// Serialize (its value as an int32), SerializeFinish, ObjectCrc (folds the
// value into the CRC), Equivalence (equal values) and PreloadDependentResources.
template <>
struct MetaType<ProbeElement> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
