// Property-set tests: a fixture that leaves no queued set behind, a callback
// that logs its calls and runs an action, and value and stream helpers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "support/memorymetastream.h"
#include "support/templocation.h"

namespace propset_test {

// Logs "<name>" (and the int32 value when the key holds one) at each call,
// then runs its action. Equal to another of the same name.
struct LogCallback : FunctionBase {
    std::string name;
    void* object;
    std::vector<std::string>* log;
    std::function<void()> action;

    LogCallback(std::string n, std::vector<std::string>* l, std::function<void()> a = {}, void* o = nullptr)
        : name(std::move(n)), object(o), log(l), action(std::move(a)) {}
    bool IsEqual(const FunctionBase* other) const override {
        const auto* c = dynamic_cast<const LogCallback*>(other);
        return c && c->name == name;
    }
    void* GetObject() const override { return object; }
    void Invoke1(void* value, MetaClassDescription* type) override {
        std::string entry = name;
        if (value && type == GetMetaClassDescription<int32_t>())
            entry += "=" + std::to_string(*static_cast<int32_t*>(value));
        log->push_back(entry);
        // The action may delete this callback; run a copy.
        if (std::function<void()> act = action) act();
    }
};

class PropertySetTest : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        PropertySet::SetAlwaysSet(false);
    }
    void TearDown() override {
        PropertySet::FlushPendingCallbacks();
        PropertySet::SetAlwaysSet(false);
        EXPECT_EQ(PropertySet::GetQueuedCount(), 0);
    }

    LogCallback* Watch(PropertySet& set, Symbol key, const std::string& name,
                       std::function<void()> action = {}, void* object = nullptr) {
        auto* callback = new LogCallback(name, &mLog, std::move(action), object);
        set.AddKeyCallback(key, callback);
        return callback;
    }
    // The calls logged since the last look.
    std::vector<std::string> Calls() {
        std::vector<std::string> out;
        out.swap(mLog);
        return out;
    }

    std::vector<std::string> mLog;
};

// The handle table and the main thread's identity that named sets need.
// Ends before the resource locations do: records hold their locations.
class HandleTableScope {
public:
    // With releaseLoads the scope ends what its test loaded from resources
    // (a test that adds objects it owns itself leaves it off).
    explicit HandleTableScope(bool releaseLoads = false) : mbReleaseLoads(releaseLoads) {
        Meta::RegisterEngineTypes();
        Thread::InitMainThread();
        EXPECT_TRUE(HandleObjectTable::Initialize());
        HandleObjectInfo::CreateEmptyInfo();
    }
    ~HandleTableScope() {
        PropertySet::FlushPendingCallbacks();
        // The loaded objects go with the table, and the records the table
        // alone holds, as the object cache lets them go when the engine
        // shuts down; the table's shutdown by itself frees neither.
        if (mbReleaseLoads) {
            HandleObjectTable::UnloadAll();
            HandleObjectTable::ForEach(
                [](HandleObjectInfo*, void*) -> int32_t { return HandleObjectTable::eVisit_Remove; }, nullptr);
        }
        HandleObjectTable::Shutdown();
        HandleObjectInfo::ReleaseEmptyInfo();
    }
    HandleTableScope(const HandleTableScope&) = delete;
    HandleTableScope& operator=(const HandleTableScope&) = delete;

private:
    bool mbReleaseLoads;
};

// Writes or reads a set through its description's serialize operation.
inline int32_t Serialize(PropertySet& set, MetaStream& stream) {
    return Meta::PerformOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr,
                                  MetaOperation_Serialize, &stream);
}

// Sets stored as resources in a temporary folder, found by name through the
// handle table.
class PropertySetFileTest : public TempLocationTest {
protected:
    void SetUp() override {
        TempLocationTest::SetUp();
        mTable.emplace(true);
    }
    void TearDown() override {
        mTable.reset();
        TempLocationTest::TearDown();
    }

    // The file of a whole stream holding the set.
    static MemoryMetaStream::Bytes FileOf(PropertySet& set) {
        Ptr<DataStream> bytes = MakeMemoryStream({});
        MetaStream stream;
        bool compress = false;
        EXPECT_TRUE(stream.Attach(bytes, MetaStream::eMode_Write, &compress));
        EXPECT_EQ(Serialize(set, stream), eMetaOp_Succeed);
        EXPECT_GT(stream.Close(), 0u);
        return ReadAll(bytes);
    }
    void Store(const char* name, PropertySet& set) { WriteResource(name, FileOf(set)); }
    static Handle<PropertySet> Named(const char* name) { return Handle<PropertySet>(Symbol(name)); }

    std::optional<HandleTableScope> mTable;
};

inline int32_t IntOf(PropertySet& set, Symbol key) {
    const int32_t* v = set.GetKeyValue<int32_t>(key);
    return v ? *v : -1;
}

// The ways a test makes a set's callbacks run: a queued flush, immediate
// callbacks, every callback, those of one target, those of a set of targets.
enum class Way { kFlush, kImmediate, kAllCallbacks, kForTarget, kForTargets };

inline const char* NameOf(Way way) {
    switch (way) {
        case Way::kFlush:
            return "flush";
        case Way::kImmediate:
            return "immediate";
        case Way::kAllCallbacks:
            return "all callbacks";
        case Way::kForTarget:
            return "for a target";
        case Way::kForTargets:
            return "for targets";
    }
    return "?";
}

}  // namespace propset_test
