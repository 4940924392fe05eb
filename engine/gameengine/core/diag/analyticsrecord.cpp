// Analytics records and the installed sink.
#include "gameengine/core/diag/analyticsrecord.h"

#include <cstring>

namespace {

// Packs values into a tagged 64-bit payload and passes finished records to one process-wide sink,
// which the sink's own destructor clears.
AnalyticsSink* gSink = nullptr;

}  // namespace

AnalyticsValue AnalyticsValue::FromInteger(int64_t value) { return {eKind_Integer, uint64_t(value)}; }

AnalyticsValue AnalyticsValue::FromFloat(float value) {
    // Copying the bits avoids a numeric conversion: 1.0f is stored as 0x3F800000 with the upper
    // half zero, and GetFloat reverses it.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return {eKind_Float, bits};
}

AnalyticsValue AnalyticsValue::FromSymbol(const Symbol& value) { return {eKind_Symbol, value.GetCRC()}; }

float AnalyticsValue::GetFloat() const {
    const uint32_t bits = uint32_t(mPayload);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void AnalyticsRecord::Submit() const {
    if (gSink) gSink->Submit(*this);
}

AnalyticsSink::~AnalyticsSink() {
    // Destroying a sink that was already replaced leaves its successor installed.
    if (gSink == this) gSink = nullptr;
}

void AnalyticsSink::Install(AnalyticsSink* sink) { gSink = sink; }

AnalyticsSink* AnalyticsSink::GetInstalled() { return gSink; }
