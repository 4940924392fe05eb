// Analytics records and the sink they are submitted to: the online services
// install the sink that logs them; without one a record is dropped.
#pragma once

#include <cstdint>

#include "gameengine/core/text/symbol.h"

// A tagged value: an integer, a float or a Symbol in a 64-bit payload.
struct AnalyticsValue {
    enum Kind : int32_t {
        eKind_Integer = 0,
        eKind_Float = 1,
        eKind_Symbol = 2,
    };

    int32_t mKind = eKind_Integer;
    uint64_t mPayload = 0;

    static AnalyticsValue FromInteger(int64_t value);
    // The float's bits in the low 32 bits of the payload.
    static AnalyticsValue FromFloat(float value);
    // Specified with no engine user named (a record's Symbol value).
    static AnalyticsValue FromSymbol(const Symbol& value);

    int64_t GetInteger() const { return int64_t(mPayload); }
    float GetFloat() const;
    Symbol GetSymbol() const { return Symbol(mPayload); }
};

struct AnalyticsRecord {
    Symbol mEventType;
    Symbol mKey;
    Symbol mSubKey;  // empty in every record the engine core makes
    AnalyticsValue mValue;

    // Hands the record to the installed sink, which logs it with the game
    // time, the bottom scene and the session.
    void Submit() const;
};

class AnalyticsSink {
public:
    virtual ~AnalyticsSink();
    virtual void Submit(const AnalyticsRecord& record) = 0;

    // The sink records go to (null: none, records are dropped). Main thread.
    static void Install(AnalyticsSink* sink);
    static AnalyticsSink* GetInstalled();
};
