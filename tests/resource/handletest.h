// Helpers of the handle and object-cache tests: a fake location, resource
// types whose load and delete operations count and account their bytes, a
// fake cache environment and a fixture with the table and the cache.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace handletest {

// A location that holds a fixed set of names and stores nothing.
class FakeLocation : public ResourceConcreteLocation {
public:
    FakeLocation(const char* name, std::vector<std::string> names) : ResourceConcreteLocation(Symbol(name)) {
        mAddress = ResourceAddress(String("/handletest/") + name + "/");
        for (const std::string& n : names)
            mNames.insert(Symbol(n.c_str()).GetCRC());
    }
    bool GetResourceSymbols(Set<Symbol>& set, const String*) override {
        std::lock_guard<std::mutex> l(mLock);
        for (uint64_t n : mNames)
            set.insert(Symbol(n));
        return true;
    }
    const ResourceAddress& GetAddress() override { return mAddress; }
    bool HasResource(Symbol name) override {
        std::lock_guard<std::mutex> l(mLock);
        return mNames.count(name.GetCRC()) != 0;
    }
    int32_t GetResourceAccess(Symbol name) override { return HasResource(name) ? 3 : 0; }
    bool SetResourceAccess(Symbol, int32_t) override { return false; }
    bool MakeResourceWritable(Symbol) override { return false; }
    bool QueryResourceFlag(Symbol, int32_t, void*) override { return false; }
    bool GetResourceInfo(Symbol, ResourceInfo&) override { return false; }
    String GetResourceName(Symbol) override { return String(); }
    Ptr<DataStream> OpenStream(Symbol, int32_t, int32_t) override { return Ptr<DataStream>(); }
    bool DeleteResource(Symbol name) override {
        std::lock_guard<std::mutex> l(mLock);
        return mNames.erase(name.GetCRC()) != 0;
    }
    Ptr<DataStream> CreateStream(const String&, int32_t) override { return Ptr<DataStream>(); }

private:
    std::mutex mLock;
    ResourceAddress mAddress;
    std::set<uint64_t> mNames;
};

// What the test types' operations did.
struct Counters {
    std::atomic<int> loads{0};
    std::atomic<int> deletes{0};
    std::atomic<int64_t> bytes{0};  // bytes of the objects alive
    std::atomic<bool> failLoads{false};
    std::atomic<bool> emptyLoads{false};  // loads answer success without an object
    std::atomic<int> loadSleepMs{0};
    std::mutex logLock;
    std::vector<std::string> deleted;  // names of the deleted objects, in order
};
inline Counters gCounters;

// An object of a test type: its name and its size in bytes.
struct TestObject {
    std::string name;
    uint64_t size = 0;
};
struct TestRes : TestObject {};
struct TestScene : TestObject {};
struct TestTexture : TestObject {};

// Sizes by resource name; the default is 4096 bytes.
inline uint64_t SizeOf(const std::string& name) {
    const auto dot = name.find('_');
    if (dot != std::string::npos) return std::stoull(name.substr(dot + 1));
    return 4096;
}

template <class T>
int32_t TestLoad(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<ResourceLoadRequest*>(userData);
    if (!request->mpLocation) request->mpLocation = ResourceFindConcreteLocation(request->mAddress.GetName());
    if (request->mMode == eResourceLoad_Probe) {
        request->mbFound = request->mpLocation != nullptr;
        return eMetaOp_Succeed;
    }
    if (request->mMode != eResourceLoad_Load) return request->mpLocation ? eMetaOp_Succeed : eMetaOp_Fail;
    gCounters.loads.fetch_add(1);
    if (int ms = gCounters.loadSleepMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (!request->mpLocation) return eMetaOp_Fail;
    if (gCounters.emptyLoads.load()) return eMetaOp_Succeed;
    T* object = new T();
    object->name = request->mAddress.GetName().AsDebugString();
    request->mpObject = object;
    // A failing load leaves its partial object for the record to delete.
    if (gCounters.failLoads.load()) return eMetaOp_Fail;
    return eMetaOp_Succeed;
}

template <class T>
int32_t TestDestroy(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    T* o = static_cast<T*>(object);
    gCounters.deletes.fetch_add(1);
    gCounters.bytes.fetch_sub(int64_t(o->size));
    {
        std::lock_guard<std::mutex> l(gCounters.logLock);
        gCounters.deleted.push_back(o->name);
    }
    delete o;
    return eMetaOp_Succeed;
}

// Names are registered with their size so that a loaded object accounts it.
inline std::mutex gNamesLock;
inline std::vector<std::pair<uint64_t, std::string>> gNames;
inline Symbol Name(const std::string& text) {
    std::lock_guard<std::mutex> l(gNamesLock);
    gNames.emplace_back(Symbol(text.c_str()).GetCRC(), text);
    return Symbol(text.c_str());
}
inline std::string TextOf(Symbol s) {
    std::lock_guard<std::mutex> l(gNamesLock);
    for (auto& [crc, text] : gNames)
        if (crc == s.GetCRC()) return text;
    return std::string();
}

// Loads that account the object's size; sizes come from the name ("a_1000").
template <class T>
int32_t SizedLoad(void* o, MetaClassDescription* d, MetaMemberDescription* m, void* userData) {
    const int32_t result = TestLoad<T>(o, d, m, userData);
    auto* request = static_cast<ResourceLoadRequest*>(userData);
    if (result == eMetaOp_Succeed && request->mpObject && request->mMode == eResourceLoad_Load) {
        T* object = static_cast<T*>(request->mpObject);
        object->name = TextOf(request->mAddress.GetName());
        object->size = SizeOf(object->name);
        request->mBytesRead = object->size;
        gCounters.bytes.fetch_add(int64_t(object->size));
    }
    return result;
}

// Device objects report their size through the get-size operation.
inline int32_t TextureSize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    *static_cast<uint32_t*>(userData) = uint32_t(static_cast<TestTexture*>(object)->size);
    return eMetaOp_Succeed;
}

// The environment with injected heap figures: used = base + live objects.
class FakeEnvironment : public ObjCacheEnvironment {
public:
    uint64_t GetHeapBudget() override { return budget; }
    int64_t GetHeapAllocated() override { return base + gCounters.bytes.load(); }
    int32_t GetLowMemoryWarnings() override { return warnings; }
    int32_t GetMemoryPressure() override { return pressure; }
    int32_t GetFrameCount() override { return gCurrentFrame.load(); }
    double GetSeconds() override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count() + offset;
    }
    float GetScaledFrameSeconds() override { return 1.0f / 30.0f; }
    void TrimPools() override { ++trims; }

    std::atomic<uint64_t> budget{1000000};
    std::atomic<int64_t> base{0};
    std::atomic<int32_t> warnings{0};
    std::atomic<int32_t> pressure{0};
    std::atomic<int32_t> trims{0};
    double offset = 0.0;
};

// The table, a cache with the fake environment, the resource root with one
// fake location holding `names`, and the main thread.
class HandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Memory::InitializeAllocators();
        Thread::InitMainThread();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        ASSERT_TRUE(HandleObjectTable::Initialize());
        cache = new ObjCacheMgr(&env);
        gCounters.loads = 0;
        gCounters.deletes = 0;
        gCounters.bytes = 0;
        gCounters.failLoads = false;
        gCounters.emptyLoads = false;
        gCounters.loadSleepMs = 0;
        gCounters.deleted.clear();
        gCurrentFrame = 1000;
        gRenderStamp = 1;
        gPreloadBatch = 0;
    }
    void TearDown() override {
        delete cache;
        HandleObjectTable::Shutdown();
        ResourceShutdownLocations();
    }

    // A location holding these names, searched from the root.
    FakeLocation* AddLocation(const char* name, std::vector<std::string> names) {
        for (const std::string& n : names)
            Name(n);
        auto* location = new FakeLocation(name, names);
        ResourceGetRootLocation()->AddChild(Symbol(name), 0, location);
        return location;
    }

    FakeEnvironment env;
    ObjCacheMgr* cache = nullptr;
};

}  // namespace handletest

QV_META_TYPE_NAME(handletest::TestRes, "class TestRes");
QV_META_TYPE_NAME(handletest::TestScene, "class Scene");
QV_META_TYPE_NAME(handletest::TestTexture, "class TestTexture");

namespace handletest {

// Deleting the stored resource: the location deletes the name.
inline int32_t TestDeleteResource(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<ObjectStorageRequest*>(userData);
    return request->mpLocation && ResourceConcreteLocation::Of(request->mpLocation.get())
                                      ->DeleteResource(request->mAddress.GetName())
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

// The load, delete and delete-resource operations every test type carries.
template <class T>
void InstallTestOperations(MetaClassDescription* d) {
    static MetaOperationDescription ops[] = {{MetaOperation_Load, &SizedLoad<T>},
                                             {MetaOperation_Destroy, &TestDestroy<T>},
                                             {MetaOperation_Delete, &TestDeleteResource}};
    d->InstallOperations(ops);
}

}  // namespace handletest

template <>
struct MetaType<handletest::TestRes> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        handletest::InstallTestOperations<handletest::TestRes>(d);
    }
};
template <>
struct MetaType<handletest::TestScene> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        handletest::InstallTestOperations<handletest::TestScene>(d);
    }
};
template <>
struct MetaType<handletest::TestTexture> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaOperationDescription size{MetaOperation_GetSize, &handletest::TextureSize};
        handletest::InstallTestOperations<handletest::TestTexture>(d);
        d->InstallOperation(&size);
        d->AddFlags(MetaFlag_Bit200000);
    }
};

namespace handletest {

inline MetaClassDescription* ResType() { return GetMetaClassDescription<TestRes>(); }
inline MetaClassDescription* SceneType() { return GetMetaClassDescription<TestScene>(); }
inline MetaClassDescription* TextureType() { return GetMetaClassDescription<TestTexture>(); }

}  // namespace handletest
