// Tunables: the registered set against the tables (tests/data/app/tunables.txt),
// binding to a key that is absent or of another type, the key-changed step
// (equal values, NaN), the change handlers' slots, and unbinding.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "app/apptest.h"
#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/resourcedirectory.h"

namespace tunables_test {
namespace {

// Tests the tunables at three levels: the registered set against a table file, one tunable bound
// to a private property set, and the engine's own tunables driven through the preferences. A test
// changes a key, calls this function to deliver the pending callbacks, and then reads the tunable
// or the record its handler left. The registration lists and the engine's tunables are global and
// outlive a test. Tests that use them therefore register again first and restore the defaults
// afterwards, and a tunable must leave its property set before either of them is destroyed.
void Flush() { PropertySet::FlushPendingCallbacks(); }

using Base = GlobalPrefsObjectBase;

// A tunable carries two links, number 0 for the global list and number 1 for its category, so it
// can stand in both lists at once. The number given to Next has to match the list being walked.
std::vector<Base*> Global() {
    std::vector<Base*> out;
    for (Base* t = Base::GetLists().mGlobal.GetHead(); t; t = LinkedList<Base, 0>::Next(t))
        out.push_back(t);
    return out;
}

// Gathers the keys into a sorted set, since the comparison with the tables is about membership and
// not about list order.
std::set<uint64_t> Category(int32_t index) {
    std::set<uint64_t> out;
    for (Base* t = Base::GetLists().mCategories[index].GetHead(); t; t = LinkedList<Base, 1>::Next(t))
        out.insert(t->GetKey().GetCRC());
    return out;
}

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
    return text;
}

// "<key> <type> <default> <category>", the default as the tables write it
// (floats in %g form).
std::string RowOf(Base* tunable) {
    PropertySet set;
    // Storing into a scratch set gives the value together with its type description, so one
    // function can print a tunable of any type. The failure texts match no table row and therefore
    // appear in the test's difference with their key.
    if (!tunable->Store(&set)) return "(not stored) " + Hex(tunable->GetKey().GetCRC());
    MetaClassDescription* type = set.GetKeyType(tunable->GetKey());
    const void* value = set.GetKeyValuePtr(tunable->GetKey());
    if (!type || !value) return "(no value) " + Hex(tunable->GetKey().GetCRC());
    std::string typeName = type->GetCleanTypeName().c_str();
    std::string shown;
    if (type == GetMetaClassDescription<float>()) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(*static_cast<const float*>(value)));
        shown = text;
    } else if (type == GetMetaClassDescription<bool>()) {
        shown = *static_cast<const bool*>(value) ? "true" : "false";
    } else if (type->GetFlags() & MetaFlag_Handle) {
        // A handle is reduced to whether it names something; the name itself is not compared.
        shown = static_cast<const HandleBase*>(value)->IsEmpty() ? "empty" : "named";
    } else {
        int32_t number = 0;
        // Whatever is left, integers and enumerations, is read as a 32-bit number from the start
        // of the value.
        std::memcpy(&number, value, sizeof number);
        shown = std::to_string(number);
        // The tables write "int" for this type; other types keep their clean type name.
        if (type == GetMetaClassDescription<int32_t>()) typeName = "int";
    }
    return Hex(tunable->GetKey().GetCRC()) + " " + typeName + " " + shown + " " +
           std::to_string(tunable->GetCategory());
}

struct Tables {
    std::set<std::string> mRows;
    std::map<int32_t, std::set<uint64_t>> mCategories;
};

// Reads four blank-separated columns a line and skips empty lines and those starting with '#'. A
// file that cannot be opened gives empty tables, which the caller has to check for. A key or float
// that is not a number throws.
Tables ReadTables(const std::string& path) {
    Tables tables;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string key, type, value;
        int32_t category = 0;
        fields >> key >> type >> value >> category;
        // Base 16 accepts the 0x prefix. Printing the number again through Hex pads it to 16
        // digits, so a key written as 0x1f still matches the registered row.
        const uint64_t crc = std::stoull(key, nullptr, 16);
        // The text goes through float and %g just as RowOf does it, so a default written as 0.50
        // becomes 0.5 on both sides.
        if (type == "float") {
            char text[32];
            std::snprintf(text, sizeof text, "%g", double(std::stof(value)));
            value = text;
        }
        tables.mRows.insert(Hex(crc) + " " + type + " " + value + " " + std::to_string(category));
        tables.mCategories[category].insert(crc);
    }
    return tables;
}

// The entries of `a` that `b` lacks, one a line.
template <class T>
std::string Difference(const std::set<T>& a, const std::set<T>& b) {
    // Works in one direction only, so the callers ask twice with the sets swapped: once for what
    // is missing and once for what is extra.
    std::ostringstream out;
    for (const T& entry : a)
        if (!b.count(entry)) out << "\n  " << entry;
    return out.str();
}

TEST(Tunables, TheRegisteredTunablesAreTheRowsOfTheTables) {
    // The table's folder comes from the environment. Without it the test is skipped, not failed.
    const char* data = std::getenv("QV_TEST_DATA");
    if (!data) GTEST_SKIP() << "QV_TEST_DATA is not set (CTest sets it)";
    const std::string path = std::string(data) + "/app/tunables.txt";
    const Tables tables = ReadTables(path);
    // An unreadable file would otherwise show up as every registered tunable being absent from the
    // tables.
    ASSERT_FALSE(tables.mRows.empty()) << path;

    Base::RegisterAgain();  // a final shutdown of an earlier test emptied the lists
    Tunables::EnsureLinked();
    std::set<std::string> registered;
    for (Base* t : Global())
        registered.insert(RowOf(t));
    EXPECT_EQ(Difference(tables.mRows, registered), "") << "rows of the tables not registered";
    EXPECT_EQ(Difference(registered, tables.mRows), "") << "registered, not in the tables";
    // Goes over every category, including those without a row, where the list is expected to be
    // empty.
    for (int32_t c = 0; c < Base::kCategoryCount; ++c) {
        const auto found = tables.mCategories.find(c);
        const std::set<uint64_t> expected =
            found == tables.mCategories.end() ? std::set<uint64_t>() : found->second;
        const std::set<uint64_t> listed = Category(c);
        EXPECT_EQ(Difference(expected, listed), "") << "missing from category " << c;
        EXPECT_EQ(Difference(listed, expected), "") << "not of category " << c;
    }
}

TEST(Tunables, TheRenderEnumerationsAreDescribedAndStoredUnderTheirOwnTypes) {
    MetaClassDescription* jitter = GetMetaClassDescription<EnumRenderTAAJitterType>();
    // Masking and comparing with the same number demands both bits, 0x8000 and 0x8; a plain
    // nonzero test would accept either one.
    EXPECT_EQ(jitter->GetFlags() & 0x8008u, 0x8008u);
    MetaMemberDescription* value = jitter->mFirstMember;
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->mName, "mVal");
    EXPECT_EQ(value->mFlags & MetaFlag_EnumInt, MetaFlag_EnumInt);
    std::map<std::string, int32_t> names;
    for (MetaEnumDescription* v = value->mValues; v; v = v->mNext)
        names[v->mName] = v->mValue;
    EXPECT_EQ(names, (std::map<std::string, int32_t>{{"eRenderTAAJitter_None", 1},
                                                     {"eRenderTAAJitter_Uniform2x", 2},
                                                     {"eRenderTAAJitter_Hammersley4x", 3},
                                                     {"eRenderTAAJitter_Hammersley8x", 4}}));
    ASSERT_NE(value->mNextMember, nullptr);
    EXPECT_STREQ(value->mNextMember->mName, "Baseclass_EnumBase");

    restest::TempFolder folder;
    Ptr<ResourceConcreteLocation> location;
    apptest::ScopedUserFolders folders;
    ASSERT_TRUE(GameEngine::Initialize(""));
    location =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<TunablesTest>/"), folder.Folder(), false);
    PropertySet written;
    // 4 and 9 are written to disk and read back under the enumeration types. The typed lookup
    // below has to find them as those types, not as plain integers.
    written.SetKeyValue(Symbol(0xc569d4bf19dbb849ull), EnumRenderTAAJitterType(4));
    written.SetKeyValue(Symbol(0xc276ccefb65c7b80ull), EnumRenderAntialiasType(9));
    ASSERT_TRUE(PropertyFiles::WriteSet(location.get(), "enums.prop", written));
    PropertySet read;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol("enums.prop"), read));
    const EnumRenderTAAJitterType* stored =
        read.GetKeyValue<EnumRenderTAAJitterType>(Symbol(0xc569d4bf19dbb849ull));
    ASSERT_NE(stored, nullptr) << "read back under its own type";
    EXPECT_EQ(stored->mVal, 4);
    const EnumRenderAntialiasType* antialias =
        read.GetKeyValue<EnumRenderAntialiasType>(Symbol(0xc276ccefb65c7b80ull));
    ASSERT_NE(antialias, nullptr);
    EXPECT_EQ(antialias->mVal, 9);
    // The location is let go while the engine is still running, before the shutdown that follows.
    location.Clear();
    GameEngine::Shutdown();
    EngineSteps::ClearSlots();
}

// The nine render enumerations convert by their exact names (one of them
// spells Dof), and to-string of a number without a name leaves the text.
TEST(Tunables, TheRenderEnumerationsConvertByTheirExactNames) {
    const struct {
        MetaClassDescription* type;
        const char* text;
        bool known;
        int32_t value;
    } cases[] = {
        {GetMetaClassDescription<EnumBokehOcclusionType>(), "eBokehOcclusionScaleOccluded", true, 2},
        {GetMetaClassDescription<EnumBokehOcclusionType>(), "eBokehOcclusionZTestAndScaleOccluded", true, 1},
        {GetMetaClassDescription<EnumBokehOcclusionType>(), "eBokehOcclusionZTest", true, 3},
        {GetMetaClassDescription<EnumBokehQualityLevel>(), "eBokehQualityLevelHigh", true, 3},
        {GetMetaClassDescription<EnumDOFQualityLevel>(), "eDofQualityLevelDisabled", true, 0},
        {GetMetaClassDescription<EnumDOFQualityLevel>(), "eDOFQualityLevelDisabled", false, 0},
        {GetMetaClassDescription<EnumDOFQualityLevel>(), "eDOFQualityLevelMedium", true, 2},
        {GetMetaClassDescription<EnumGlowQualityLevel>(), "eGlowQualityLevelOld", true, 0},
        {GetMetaClassDescription<EnumGlowQualityLevel>(), "eglowqualitylevelhigh", false, 0},
        {GetMetaClassDescription<EnumHBAODeinterleaving>(), "eHBAODeinterleaving_4x", true, 2},
        {GetMetaClassDescription<EnumHBAOPreset>(), "eHBAOPresetUltra", true, 7},
        {GetMetaClassDescription<EnumHBAOPreset>(), "eHBAOPresetXBone", true, 1},
        {GetMetaClassDescription<EnumHBAOQualityLevel>(), "eHBAOQualityLevelHighest", true, 4},
        {GetMetaClassDescription<EnumHBAOResolution>(), "eHBAOResolutionQuarter", true, 2},
        {GetMetaClassDescription<EnumRenderAntialiasType>(), "eRenderAntialias_TAA_MSAA_8x", true, 8},
        {GetMetaClassDescription<EnumRenderAntialiasType>(), "eRenderAntialias_TAA", true, 9},
        {GetMetaClassDescription<EnumRenderAntialiasType>(), "eRenderAntialias_TA", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // -5 is the value of no case in the table, so a failed conversion that wrote 0 or anything
        // else would be noticed. For "eRenderAntialias_TA" the number must still be -5 afterwards.
        int32_t value = -5;
        String text(c.text);
        const bool read = Meta::PerformOperation(&value, c.type, nullptr, MetaOperation_FromString, &text) ==
                          eMetaOp_Succeed;
        EXPECT_EQ(read, c.known);
        EXPECT_EQ(value, c.known ? c.value : -5);
        // An unknown name left no enumerator in the number, so there is nothing to turn back into
        // text.
        if (!c.known) continue;
        String back;
        EXPECT_EQ(Meta::PerformOperation(&value, c.type, nullptr, MetaOperation_ToString, &back), eMetaOp_Succeed);
        EXPECT_EQ(std::string(back.c_str()), c.text);
    }
    int32_t unnamed = 10;
    String kept("kept");
    // The text is filled beforehand, so the check after this call can tell an untouched string
    // from one that was cleared.
    EXPECT_NE(Meta::PerformOperation(&unnamed, GetMetaClassDescription<EnumRenderAntialiasType>(), nullptr,
                                     MetaOperation_ToString, &kept),
              eMetaOp_Succeed);
    EXPECT_EQ(std::string(kept.c_str()), "kept");
}

// The handlers are plain functions that receive just the value, so they count in globals, which
// the fixture sets to zero before each test.
int32_t gIntChanges = 0;
void OnInt(const int32_t*) { ++gIntChanges; }
int32_t gFloatChanges = 0;
void OnFloat(const float*) { ++gFloatChanges; }

// A tunable of the test's own, bound to a set of its own.
class TunableBinding : public ::testing::Test {
protected:
    void SetUp() override {
        gIntChanges = 0;
        gFloatChanges = 0;
    }
    // Delivers what is still pending while the property set exists; the set is a member and is
    // destroyed after this.
    void TearDown() override { Flush(); }

    PropertySet set;
};

TEST_F(TunableBinding, AnAbsentKeyKeepsTheDefaultAndTheTunableFollowsItOnceMade) {
    GlobalPrefsObject<int32_t> tunable(2, Symbol("tunables_test absent"), 5, &OnInt);
    // Binding to an absent key changes nothing but still registers the callback. That is why the
    // key created below moves the tunable from 5 to 8.
    tunable.Bind(&set);
    EXPECT_EQ(tunable.Get(), 5);
    EXPECT_EQ(gIntChanges, 0);
    set.SetKeyValue<int32_t>("tunables_test absent", 8);
    Flush();
    EXPECT_EQ(tunable.Get(), 8);
    EXPECT_EQ(gIntChanges, 1);
    // The tunable is a local and is destroyed before the fixture's set, so its callback has to go
    // first. Without this line the set would keep a callback to a dead object.
    set.RemoveAllCallbacks(&tunable);
}

TEST_F(TunableBinding, AKeyOfAnotherTypeIsIgnoredAtBindButTheCallbackIsAdded) {
    GlobalPrefsObject<int32_t> tunable(2, Symbol("tunables_test typed"), 5, &OnInt);
    set.SetKeyValue<String>("tunables_test typed", String("nine"));
    tunable.Bind(&set);
    EXPECT_EQ(tunable.Get(), 5);
    EXPECT_EQ(gIntChanges, 0);
    // The key changes from a string to a float, and neither is an int32_t, so the value stays 5
    // and the handler does not run.
    set.SetKeyValue<float>("tunables_test typed", 9.0f);
    Flush();
    EXPECT_EQ(tunable.Get(), 5) << "a value of another type is not read as the tunable's";
    // The callback added at bind has outlived both foreign types, so the first value of the right
    // type is taken up.
    set.SetKeyValue<int32_t>("tunables_test typed", 9);
    Flush();
    EXPECT_EQ(tunable.Get(), 9);
    EXPECT_EQ(gIntChanges, 1);
    set.RemoveAllCallbacks(&tunable);
}

TEST_F(TunableBinding, AValueEqualToTheTunablesRunsNoHandler) {
    GlobalPrefsObject<int32_t> tunable(2, Symbol("tunables_test equal"), 5, &OnInt);
    set.SetKeyValue<int32_t>("tunables_test equal", 5);
    tunable.Bind(&set);
    EXPECT_EQ(gIntChanges, 0) << "bound to the value it has";
    // Writing the variable directly runs no handler. The key then moves from 5 to 7, but the
    // comparison is with the tunable's current value, also 7, so the count stays 0 until the key
    // becomes 6.
    tunable.mValue = 7;  // engine code may write the variable itself
    set.SetKeyValue<int32_t>("tunables_test equal", 7);
    Flush();
    EXPECT_EQ(gIntChanges, 0) << "the key moved to the tunable's value";
    set.SetKeyValue<int32_t>("tunables_test equal", 6);
    Flush();
    EXPECT_EQ(gIntChanges, 1);
    set.RemoveAllCallbacks(&tunable);
}

TEST_F(TunableBinding, NaNAndANumberAreNotDifferentEitherWay) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    GlobalPrefsObject<float> tunable(2, Symbol("tunables_test nan"), 1.0f, &OnFloat);
    tunable.Bind(&set);
    // NaN is neither less nor greater than a number, so it does not count as a difference here,
    // although the != operator would report one.
    set.SetKeyValue<float>("tunables_test nan", nan);
    Flush();
    EXPECT_EQ(tunable.Get(), 1.0f) << "NaN on a number";
    tunable.mValue = nan;
    set.SetKeyValue<float>("tunables_test nan", 2.0f);
    Flush();
    EXPECT_TRUE(std::isnan(tunable.Get())) << "a number on NaN";
    EXPECT_EQ(gFloatChanges, 0);
    // Once a tunable holds NaN, no number arriving through its key replaces it. It takes this
    // direct write of 1 before the key's 3 is seen as a change.
    tunable.mValue = 1.0f;
    set.SetKeyValue<float>("tunables_test nan", 3.0f);
    Flush();
    EXPECT_EQ(tunable.Get(), 3.0f);
    EXPECT_EQ(gFloatChanges, 1);
    set.RemoveAllCallbacks(&tunable);

    EXPECT_FALSE(PrefsValuesDiffer(nan, nan));
    EXPECT_TRUE(PrefsValuesDiffer(true, false));
    EXPECT_TRUE(PrefsValuesDiffer(EnumHBAOPreset(2), EnumHBAOPreset(3)));
}

TEST_F(TunableBinding, ANewTunableGoesAtTheFrontOfItsCategoryAndTheEndOfTheGlobalList) {
    // Fills the lists before the new tunable joins them, so the end of the global list is a
    // meaningful place to check.
    Base::RegisterAgain();
    GlobalPrefsObject<bool> tunable(4, Symbol("tunables_test order"), false);
    EXPECT_EQ(Base::GetLists().mCategories[4].GetHead(), &tunable);
    EXPECT_EQ(Base::GetLists().mGlobal.GetTail(), &tunable);
    EXPECT_TRUE(tunable.IsRegistered());
    tunable.Unregister();
    EXPECT_FALSE(tunable.IsRegistered());
    // Expects category 4 to hold nothing but the test's tunable. An engine tunable added to that
    // category would make this line fail.
    EXPECT_EQ(Base::GetLists().mCategories[4].GetHead(), nullptr);
}

// The handlers reach the layers above only through their slots.
std::vector<std::string> gCalls;

// The scene-graph setting: while its key is true, a listener that starts or
// stops locking leaves the node's lock count as it was.
TEST_F(TunableBinding, TheNodeLockSettingStopsListenersFromLockingWhileOn) {
    const Symbol key(0xb438a8e4a65e3f59ull);
    Tunables::gNodeListenersLeaveTransforms.Bind(&set);
    Node node;
    NodeListener listener;
    node.AddListener(&listener);
    // The steps build on one another. The lock asked for while the setting is on is ignored and
    // the count stays 0; the same request with it off gives 1. The unlock is then ignored and
    // leaves 1, and repeated with the setting off it gives 0. An ignored request must therefore
    // not be remembered as carried out.
    const struct {
        bool setting, lock;
        uint16_t lockCount;
    } steps[] = {{true, true, 0}, {false, true, 1}, {true, false, 1}, {false, false, 0}};
    for (const auto& step : steps) {
        set.SetKeyValue(key, step.setting);
        Flush();
        listener.SetLocksTransform(step.lock);
        EXPECT_EQ(node.GetLockCount(), step.lockCount) << step.setting << " " << step.lock;
    }
    // The tunable is global and the property set belongs to this test, so the callback is removed
    // and the default restored before the set is destroyed.
    set.RemoveAllCallbacks(&Tunables::gNodeListenersLeaveTransforms);
    Tunables::gNodeListenersLeaveTransforms.RestoreDefault();
}

// Runs the engine's own tunables inside a full engine cycle, with the change services replaced by
// functions that write their names to gCalls. The tests reach the tunables through the preferences
// and never bind them by hand.
class TunableHandlers : public apptest::EngineCycleTest {
protected:
    void SetUp() override {
        // Registration comes before the engine cycle starts, because an earlier test may have
        // emptied the lists and the tunables must follow the preferences once the cycle is up.
        Base::RegisterAgain();
        EngineCycleTest::SetUp();
        gCalls.clear();
        Tunables::ChangeServices services;
        services.mpRecreateRenderTargets = [] { gCalls.push_back("targets"); };
        // The flags are recorded with the call, so a case can check which refresh was asked for
        // and not just that one happened.
        services.mpRefreshScenes = [](uint32_t flags) {
            gCalls.push_back("refresh " + std::to_string(flags));
        };
        services.mpRebuildSceneLighting = [] { gCalls.push_back("lighting"); };
        services.mpRebuildTextObjects = [] { gCalls.push_back("texts"); };
        Tunables::SetChangeServices(services);
        prefs = GameEngine::GetPreferencesObject();
        ASSERT_NE(prefs, nullptr);
    }
    // A test that changes a further engine tunable needs a line here as well, or its value carries
    // over into the tests that follow.
    void TearDown() override {
        // Empty services replace the recording ones before the engine cycle ends.
        Tunables::SetChangeServices(Tunables::ChangeServices());
        EngineCycleTest::TearDown();
        // The globals outlive the cycle: back to their defaults.
        Tunables::gAntialiasType.RestoreDefault();
        Tunables::gBokehQualityLevel.RestoreDefault();
        Tunables::gBokehOcclusionType.RestoreDefault();
        Tunables::gLightingParameterBuffers.RestoreDefault();
        Tunables::gLightGroups.RestoreDefault();
        Tunables::gTextTunable.RestoreDefault();
        Tunables::gRenderRefreshSetting.RestoreDefault();
        Tunables::gTAAJitterType.RestoreDefault();
        Tunables::gRenderFlagCopied.RestoreDefault();
        // This one is a plain variable written by another tunable's handler, so it has no default
        // to restore and is set by hand.
        Tunables::gRenderFlagCopy = true;
        Tunables::gPerformanceMonitorSampleFrames.RestoreDefault();
        Tunables::gNodeListenersLeaveTransforms.RestoreDefault();
        Base::RegisterAgain();
    }

    PropertySet* prefs = nullptr;
};

// The node-lock key reaches the scene graph: while it is on, a listener
// neither locks nor unlocks its node.
TEST_F(TunableHandlers, TheNodeLockKeyStopsListenersChangingTheirNodesLock) {
    Node node;
    NodeListener listener;
    node.AddListener(&listener);
    prefs->SetKeyValue<bool>(Symbol(0xb438a8e4a65e3f59ull), true);
    Flush();
    listener.SetLocksTransform(true);
    EXPECT_EQ(node.GetLockCount(), 0) << "the key is on";
    prefs->SetKeyValue<bool>(Symbol(0xb438a8e4a65e3f59ull), false);
    Flush();
    listener.SetLocksTransform(true);
    EXPECT_EQ(node.GetLockCount(), 1) << "the key is off again";
    // The key is off by now, so this unlock takes effect and the listener is detached from an
    // unlocked node.
    listener.SetLocksTransform(false);
    listener.Detach();
}

TEST_F(TunableHandlers, EachChangeHandlerStartsItsSlots) {
    // Each case sets a key to a value unlike its tunable's current one, since an equal value would
    // run no handler and prove nothing. Order counts too: antialiasing must refresh before it
    // recreates the targets. In binary, 511 is the nine low bits and 72 is 64 + 8.
    const struct {
        const char* mpWhat;
        void (*mpChange)(PropertySet&);
        std::vector<std::string> mCalls;
    } kCases[] = {
        {"antialiasing",
         [](PropertySet& p) { p.SetKeyValue(Symbol(0xc276ccefb65c7b80ull), EnumRenderAntialiasType(1)); },
         {"refresh 511", "targets"}},
        {"bokeh quality",
         [](PropertySet& p) { p.SetKeyValue(Symbol(0xb452ea64050f5dadull), EnumBokehQualityLevel(1)); },
         {"targets"}},
        {"bokeh occlusion",
         [](PropertySet& p) { p.SetKeyValue(Symbol(0xa1e43599697f651dull), EnumBokehOcclusionType(1)); },
         {}},
        {"parameter buffers",
         [](PropertySet& p) { p.SetKeyValue<bool>(Symbol(0xad4349f7466b71d8ull), false); },
         {"lighting"}},
        {"light groups",
         [](PropertySet& p) { p.SetKeyValue<bool>(Symbol(0x894d9a672017d604ull), false); },
         {"refresh 72"}},
        {"text tunable",
         [](PropertySet& p) { p.SetKeyValue<bool>(Symbol(0xf0dd4baabc82ab7dull), true); },
         {"texts"}},
        {"refresh setting",
         [](PropertySet& p) { p.SetKeyValue<int32_t>(Symbol(0x0f93824e0d2ffe45ull), 3); },
         {"refresh 511"}},
        {"jitter type, no handler",
         [](PropertySet& p) { p.SetKeyValue(Symbol(0xc569d4bf19dbb849ull), EnumRenderTAAJitterType(3)); },
         {}},
    };
    for (const auto& c : kCases) {
        // Just the record is cleared between cases. The preferences keep the earlier changes, so
        // two cases must not rely on the same key.
        gCalls.clear();
        c.mpChange(*prefs);
        Flush();
        EXPECT_EQ(gCalls, c.mCalls) << c.mpWhat;
    }
    EXPECT_EQ(Tunables::gAntialiasType.Get().mVal, 1);
    EXPECT_EQ(Tunables::gTAAJitterType.Get().mVal, 3);

    // The copy starts out true, so it is switched off first and then on again; a handler that
    // never ran would fail the first check.
    prefs->SetKeyValue<bool>(Symbol(0x38245332c2272dd4ull), false);
    Flush();
    EXPECT_FALSE(Tunables::gRenderFlagCopy) << "copied into the second render flag";
    prefs->SetKeyValue<bool>(Symbol(0x38245332c2272dd4ull), true);
    Flush();
    EXPECT_TRUE(Tunables::gRenderFlagCopy);
}

TEST_F(TunableHandlers, AfterUnbindAllTheKeysNoLongerReachTheTunablesAndTheListsAreEmpty) {
    prefs->SetKeyValue<int32_t>(Symbol(0x302275360cca0314ull), 60);
    Flush();
    EXPECT_EQ(Tunables::gPerformanceMonitorSampleFrames.Get(), 60);

    // Passing true cuts the tunables off from their keys but leaves them in the lists. The change
    // to 70 below therefore never arrives and the value stays 60.
    Base::UnbindAll(true);
    EXPECT_FALSE(Global().empty()) << "kept registered for a restart";
    prefs->SetKeyValue<int32_t>(Symbol(0x302275360cca0314ull), 70);
    Flush();
    EXPECT_EQ(Tunables::gPerformanceMonitorSampleFrames.Get(), 60);

    // The count is taken before the lists are emptied, to show that registering again brings back
    // the same number of tunables.
    const size_t registered = Global().size();
    Base::UnbindAll(false);
    EXPECT_TRUE(Global().empty());
    for (int32_t c = 0; c < Base::kCategoryCount; ++c)
        EXPECT_TRUE(Category(c).empty()) << c;
    Tunables::gPerformanceMonitorSampleFrames.RestoreDefault();
    Base::RegisterAgain();
    EXPECT_EQ(Global().size(), registered);
}

// An overlay handle follows its key; unbound, it lets the record go, since
// the handle table ends with the engine cycle.
TEST_F(TunableHandlers, AnOverlayHandleFollowsItsKeyAndLetsItsRecordGoWhenUnbound) {
    const Handle<K7OverlayData> loading(Symbol("tunables_test_loading.overlay"));
    ASSERT_FALSE(loading.IsEmpty());
    prefs->SetKeyValue(Symbol(0x7527a2463575f5c1ull), loading);
    Flush();
    // Compares the records themselves, not their names: the tunable must refer to the very record
    // the key was given.
    EXPECT_EQ(Tunables::gLoadingScreenOverlay.Get().GetObjectInfo(), loading.GetObjectInfo());
    EXPECT_TRUE(Tunables::gSaveIndicatorOverlay.Get().IsEmpty());
    EXPECT_FALSE(PrefsValuesDiffer(Tunables::gLoadingScreenOverlay.Get(), loading));
    EXPECT_TRUE(PrefsValuesDiffer(Tunables::gSaveIndicatorOverlay.Get(), loading));

    Base::UnbindAll(true);
    // Unbinding empties a handle, whereas the integer tunable of the previous test kept its 60.
    EXPECT_TRUE(Tunables::gLoadingScreenOverlay.Get().IsEmpty());
    Base::RegisterAgain();
}

// An overlay handle counts as changed only when it names another resource:
// two records of one name are the same overlay.
TEST_F(TunableHandlers, OverlayHandlesOfOneNameCountAsTheSameValue) {
    auto record = [](const char* name) {
        // A record is created directly on each call, so asking twice for one name gives two
        // records. The assertion below guards that premise, without which the cases would compare
        // a record with itself.
        return HandleObjectInfo::Create(ResourceAddress(String(name)), nullptr, nullptr);
    };
    const Handle<K7OverlayData> first(record("tunables_test_same.overlay"));
    const Handle<K7OverlayData> second(record("tunables_test_same.overlay"));
    const Handle<K7OverlayData> other(record("tunables_test_other.overlay"));
    const Handle<K7OverlayData> unnamed(record(""));
    const Handle<K7OverlayData> unnamedToo(record(""));
    const Handle<K7OverlayData> empty;
    ASSERT_NE(first.GetObjectInfo(), second.GetObjectInfo());
    // Names decide when there are any. Two records without a name have nothing to match on and
    // count as different, while two empty handles, having no record at all, count as equal. Empty
    // against named is tried from both sides.
    const struct {
        const Handle<K7OverlayData>* a;
        const Handle<K7OverlayData>* b;
        bool differ;
        const char* what;
    } cases[] = {
        {&first, &first, false, "one record"},
        {&first, &second, false, "two records of one name"},
        {&first, &other, true, "two names"},
        {&unnamed, &unnamedToo, true, "two records without a name"},
        {&empty, &empty, false, "both empty"},
        {&empty, &first, true, "empty and named"},
        {&first, &empty, true, "named and empty"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrefsValuesDiffer(*c.a, *c.b), c.differ) << c.what;
}

}  // namespace
}  // namespace tunables_test
