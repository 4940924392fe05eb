// ProbeElement: recorded calls and scripted answers.
#include "support/probeelement.h"

#include <map>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

// A function-local static is built on first use, so it is ready even when called during static
// initialization. It lives for the whole process, and answers carry over between tests until
// Reset.
std::map<int32_t, int32_t>& Answers() {
    static std::map<int32_t, int32_t> answers;
    return answers;
}

// The call is logged before the answer is looked up, so failing calls are recorded too. Answers
// are keyed by the element's value alone: one scripted for 7 applies to each operation on an
// element holding 7. Values without an answer succeed.
int32_t Record(int32_t id, const void* object) {
    const int32_t value = static_cast<const ProbeElement*>(object)->mValue;
    ProbeElement::Calls().push_back({id, value});
    const auto it = Answers().find(value);
    return it == Answers().end() ? int32_t(eMetaOp_Succeed) : it->second;
}

// The value passes through the stream before it is recorded, so on reading, both the log and the
// scripted answer go by the value just read.
int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    static_cast<MetaStream*>(userData)->serialize_int32(static_cast<ProbeElement*>(object)->mValue);
    return Record(MetaOperation_Serialize, object);
}

int32_t Finish(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    return Record(MetaOperation_SerializeFinish, object);
}

// Multiplying first makes the result depend on order: from a state of 0, the values 1 then 2 give
// 33, while 2 then 1 give 63.
int32_t Crc(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* state = static_cast<ObjectCrcState*>(userData);
    state->mCrc = state->mCrc * 31 + uint32_t(static_cast<ProbeElement*>(object)->mValue);
    return Record(MetaOperation_ObjectCrc, object);
}

// The comparison is stored in the request whatever answer is scripted, and only the left-hand
// element is logged.
int32_t Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<EquivalenceRequest*>(userData);
    request->mbEqual =
        *static_cast<const ProbeElement*>(object) == *static_cast<const ProbeElement*>(request->mpOther);
    return Record(MetaOperation_Equivalence, object);
}

int32_t Preload(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    return Record(MetaOperation_PreloadDependentResources, object);
}

}  // namespace

std::vector<ProbeElement::Call>& ProbeElement::Calls() {
    static std::vector<Call> calls;
    return calls;
}

// A second answer for the same value replaces the first.
void ProbeElement::AnswerFor(int32_t value, int32_t result) { Answers()[value] = result; }

void ProbeElement::Reset() {
    Calls().clear();
    Answers().clear();
}

// Keeps call order and repeats, so a test can check in which order elements were visited and how
// often.
std::vector<int32_t> ProbeElement::ValuesOf(int32_t id) {
    std::vector<int32_t> values;
    for (const Call& c : Calls())
        if (c.mId == id) values.push_back(c.mValue);
    return values;
}

void MetaType<ProbeElement>::RegisterMetaClass(MetaClassDescription* d) {
    // Static, so the records outlive this call; the description goes on using its operations after
    // registration.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &Serialize},
        {MetaOperation_SerializeFinish, &Finish},
        {MetaOperation_ObjectCrc, &Crc},
        {MetaOperation_Equivalence, &Equivalence},
        {MetaOperation_PreloadDependentResources, &Preload},
    };
    d->mTypeFunctions = &MetaTypeFunctionsOf<ProbeElement>::kTable;
    d->InstallOperations(sOperations);
}
