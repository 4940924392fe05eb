// FuzzRecord: a class with a member of each stored kind (numbers, bool,
// String, Symbol, DebugString, vector, arrays, a map, a set), read by the
// object-stream fuzz target and written by the tests that make its seeds.
#pragma once

#include <cstdint>

#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/serializedversioninfo.h"
#include "gameengine/meta/system/containers/set.h"

struct FuzzRecord {
    int32_t mNumber = 0;
    String mText;
    Symbol mName;
    bool mFlag = false;
    DCArray<String> mTexts;
    Map<int32_t, String> mTable;
    Set<Symbol> mNames;
    Vector3 mPoint{};
    DebugString mNote;
    DCArray<int32_t> mCounts;
    float mValue = 0.0f;
};

QV_META_TYPE_NAME(FuzzRecord, "struct FuzzRecord");

// The record's description, once the engine's types are registered.
inline MetaClassDescription* FuzzRecordType() {
    static MetaClassDescription* type = [] {
        Meta::RegisterEngineTypes();
        return GetMetaClassDescription<FuzzRecord>();
    }();
    return type;
}

// The record the seed streams hold: every member set.
inline FuzzRecord SampleFuzzRecord() {
    FuzzRecord r;
    r.mNumber = 42;
    r.mText = "hello";
    r.mName = Symbol("fuzz");
    r.mFlag = true;
    r.mTexts.PushBack(String("a"));
    r.mTexts.PushBack(String("bc"));
    r.mTable[1] = "one";
    r.mTable[2] = "two";
    r.mNames.insert(Symbol("x"));
    r.mPoint = Vector3{1.0f, 2.0f, 3.0f};
    r.mNote = "note";
    r.mCounts.PushBack(1);
    r.mCounts.PushBack(2);
    r.mValue = 0.25f;
    return r;
}

template <>
struct MetaType<FuzzRecord> {
    // Containers are not standard-layout, so offsets come from an instance.
    template <class M>
    static int64_t At(M FuzzRecord::*member) {
        const FuzzRecord probe;
        return reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe);
    }
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription s[11];
        using R = FuzzRecord;
        d->mTypeFunctions = &MetaTypeFunctionsOf<R>::kTable;
        d->AddMember(&s[0], "mNumber", At(&R::mNumber), 0, GetMetaClassDescription<int32_t>());
        d->AddMember(&s[1], "mText", At(&R::mText), 0, GetMetaClassDescription<String>());
        d->AddMember(&s[2], "mName", At(&R::mName), 0, GetMetaClassDescription<Symbol>());
        d->AddMember(&s[3], "mFlag", At(&R::mFlag), 0, GetMetaClassDescription<bool>());
        d->AddMember(&s[4], "mTexts", At(&R::mTexts), 0, GetMetaClassDescription<DCArray<String>>());
        d->AddMember(&s[5], "mTable", At(&R::mTable), 0, GetMetaClassDescription<Map<int32_t, String>>());
        d->AddMember(&s[6], "mNames", At(&R::mNames), 0, GetMetaClassDescription<Set<Symbol>>());
        d->AddMember(&s[7], "mPoint", At(&R::mPoint), 0, GetMetaClassDescription<Vector3>());
        d->AddMember(&s[8], "mNote", At(&R::mNote), 0, GetMetaClassDescription<DebugString>());
        d->AddMember(&s[9], "mCounts", At(&R::mCounts), 0, GetMetaClassDescription<DCArray<int32_t>>());
        d->AddMember(&s[10], "mValue", At(&R::mValue), 0, GetMetaClassDescription<float>());
    }
};
