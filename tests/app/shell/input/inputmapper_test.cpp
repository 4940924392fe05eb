// Input events and input maps: the remap table's delivery, held codes, the
// code names and virtual keys, targeted events and activation order, the
// stored "imap" layout, and dispatch into scripts (handlers, "<AGENT>",
// mappings changed mid-delivery) through the input mapper script functions.
#include <lua.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/apptest.h"
#include "gameengine/app/shell/input/inputmapper.h"
#include "gameengine/core/base/memoryhooks.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/description/objowner.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "stream/containertest.h"
#include "support/goldennames.h"

namespace inputmapper_test {
namespace {

// Follows an input event from QueueEvent, through the remap table and the queue, to the mappers
// that ProcessEvents walks, and on to C++ callbacks or script functions. Queue, remap table, held
// codes and mapper lists are static, so the fixtures shut them down after each test. Activation
// takes two steps: SetActive makes a mapper pending, and the next ProcessEvents moves it into the
// active list before delivering. Callbacks leave their trace in gSeen, while scripts write to a
// Lua table named log. Other tests cover the stored file and its serializer.
std::vector<std::string> gSeen;

// Gives code and event type, so 65/0 is code 65 going down and 65/1 the same code going up.
std::string Text(const InputMapper::RawEvent& e) {
    return std::to_string(e.mInputCode) + "/" + std::to_string(e.mEventType);
}

// A plain function has no object to write to, hence the global list; a test that uses it outside
// the InputQueue fixture clears gSeen itself.
void Record(InputMapper::RawEvent& e) { gSeen.push_back(Text(e)); }

// A mapper whose every mapping records what it is handed, activated and
// brought into the active list.
struct RecordingMapper {
    InputMapper mapper;
    explicit RecordingMapper(std::initializer_list<int32_t> codes, const char* name = "rec") {
        mapper.mName = name;
        // Every code is mapped for both event types, so the mapper's own type filter hides neither
        // downs nor ups from the record.
        for (int32_t code : codes)
            mapper.AddEventWithCallback(code, InputMapper::kTypeBoth, MakeFunctionDelegate(&Record), -1);
        // This only makes the mapper pending. Tests that look at the active list call
        // ProcessEvents first.
        mapper.SetActive(true);
    }
};

class InputQueue : public ::testing::Test {
protected:
    void SetUp() override {
        gSeen.clear();
        // The table has to exist before a platform code is queued; without it such a code has no
        // targets and nothing enters the queue.
        InputMapper::CreateRemapTable();
        InputMapper::SetEventsEnabled(true);
    }
    void TearDown() override {
        InputMapper::Shutdown();
        InputMapper::DestroyRemapTable();
        InputMapper::SetEventsEnabled(false);
    }
};

TEST_F(InputQueue, PlatformCodesArriveAsTheirRemapTargetsInTableOrder) {
    // Code 514 is mapped but is no target of 0x1080, so its absence from the record shows that
    // only the listed targets arrive.
    RecordingMapper rec({816, 768, 514});
    // One platform event becomes one queued event for each of its targets, here 816 and 768, both
    // carrying the same position.
    InputMapper::QueueEvent(0x1080, 0, 0.25f, 0.5f, nullptr, -1, nullptr);
    EXPECT_EQ(InputMapper::GetQueuedCount(), 2);
    InputMapper::ProcessEvents();
    EXPECT_EQ(gSeen, (std::vector<std::string>{"816/0", "768/0"}));
    EXPECT_TRUE(InputMapper::IsKeyPressed(816));
    EXPECT_TRUE(InputMapper::IsKeyPressed(768));
    EXPECT_FALSE(InputMapper::IsKeyPressed(0x1080)) << "the platform code itself is never queued";
    Vector2 at;
    // The answer says whether the code is held, and the position is that of the event that pressed
    // it.
    EXPECT_TRUE(InputMapper::GetKeyValue(768, at));
    EXPECT_EQ(at.x, 0.25f);
    EXPECT_EQ(at.y, 0.5f);

    struct Case {
        int32_t code;
        int32_t queued;
    };
    // The counts are numbers of targets: 0x1110 has none and is dropped, 0x1100 has two. Code 65
    // is no platform code and is queued as itself.
    for (const Case& c : {Case{0x1102, 1}, Case{0x1110, 0}, Case{0x1100, 2}, Case{65, 1}}) {
        InputMapper::QueueEvent(c.code, 0, 0, 0, nullptr, -1, nullptr);
        EXPECT_EQ(InputMapper::GetQueuedCount(), c.queued) << c.code;
        // Emptying the queue after each case lets the next count start from zero.
        InputMapper::ProcessEvents();
    }
    // Code 65 is still held from the last case above, so the up of 70 has a held code it could
    // wrongly disturb.
    InputMapper::QueueEvent(70, 1, 0, 0, nullptr, -1, nullptr);
    InputMapper::ProcessEvents();
    EXPECT_TRUE(InputMapper::IsKeyPressed(65)) << "an up of a code not held changes nothing";
    EXPECT_FALSE(InputMapper::GetKeyValue(70, at));
    // The query for a code not held also clears the position, which still held 0.25 from the
    // earlier query.
    EXPECT_EQ(at.x, 0.0f);
}

TEST_F(InputQueue, DisabledEventsAreDroppedAndPendingMappersStayPending) {
    InputMapper::SetEventsEnabled(false);
    RecordingMapper rec({65});
    InputMapper::QueueEvent(65, 0, 0, 0, nullptr, -1, nullptr);
    EXPECT_EQ(InputMapper::GetQueuedCount(), 0);
    // While events are disabled this call does not even move pending mappers into the active list.
    InputMapper::ProcessEvents();
    EXPECT_TRUE(InputMapper::IsPending(&rec.mapper));
    EXPECT_EQ(InputMapper::GetFirstActive(), nullptr);
    InputMapper::SetEventsEnabled(true);
    InputMapper::ProcessEvents();
    EXPECT_EQ(InputMapper::GetFirstActive(), &rec.mapper);
    // The event sent while disabled was discarded rather than postponed, so enabling events
    // delivers nothing.
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(InputQueue, AnEventTheQueueCannotGrowForIsDroppedAndTheQueuedOnesArrive) {
    RecordingMapper rec({65});
    // The mapper joins the active list while allocation still works, before memory is refused
    // below.
    InputMapper::ProcessEvents();
    gSeen.clear();
    // From here the queue can use the room it has but cannot grow, which makes the point of
    // refusal reachable without exhausting memory.
    memory_hooks::SetThreadRefusesAllocations(true);
    int32_t queued = 0;
    bool dropped = false;
    // The limit ends the loop if no event is ever refused. A refusal shows as a count that did not
    // move after QueueEvent.
    for (int32_t i = 0; i < 4096 && !dropped; ++i) {
        InputMapper::QueueEvent(65, i % 2, 0, 0, nullptr, -1, nullptr);
        dropped = InputMapper::GetQueuedCount() == queued;
        queued = InputMapper::GetQueuedCount();
    }
    // Allocation is restored before any check, because a failing ASSERT returns at once and would
    // leave the thread refusing memory.
    memory_hooks::SetThreadRefusesAllocations(false);
    ASSERT_TRUE(dropped) << "a full queue that cannot grow takes no more";
    InputMapper::QueueEvent(65, 0, 0, 0, nullptr, -1, nullptr);
    EXPECT_EQ(InputMapper::GetQueuedCount(), queued + 1) << "with memory again the queue grows";
    InputMapper::ProcessEvents();
    // The refused event is missing, while those queued before it and the one queued after it all
    // arrive.
    EXPECT_EQ(gSeen.size(), size_t(queued + 1));
    EXPECT_EQ(InputMapper::GetQueuedCount(), 0);
    // The last event queued was a down, so 65 ends up held however many alternating events went
    // before.
    EXPECT_TRUE(InputMapper::IsKeyPressed(65));
}

TEST_F(InputQueue, TargetedEventsReachOneMapperAndMappersRunInActivationOrder) {
    RecordingMapper a({65}, "a");
    RecordingMapper b({65}, "b");
    InputMapper::ProcessEvents();
    EXPECT_EQ(InputMapper::GetFirstActive(), &a.mapper);
    EXPECT_EQ(InputMapper::GetNextActive(&a.mapper), &b.mapper);
    // QueueEvent takes the address of the caller's pointer, not just the mapper, because it sets
    // that pointer to null.
    InputMapper* target = &b.mapper;
    InputMapper::QueueEvent(65, 0, 0, 0, nullptr, -1, &target);
    EXPECT_EQ(target, nullptr) << "the caller's pointer is cleared";
    InputMapper::ProcessEvents();
    // Both mappers map 65, so an untargeted event would have left two entries.
    EXPECT_EQ(gSeen, std::vector<std::string>{"65/0"});

    // Switching off and on again loses the old place: the mapper becomes pending and is appended
    // after b at the next ProcessEvents.
    a.mapper.SetActive(false);
    a.mapper.SetActive(true);
    InputMapper::ProcessEvents();
    EXPECT_EQ(InputMapper::GetFirstActive(), &b.mapper) << "a reactivated mapper joins the tail";
    // Deactivation takes effect at once, unlike activation: no ProcessEvents is needed before the
    // head changes.
    b.mapper.SetActive(false);
    EXPECT_EQ(InputMapper::GetFirstActive(), &a.mapper);
    a.mapper.SetActive(false);
    a.mapper.SetActive(true);
    // Deactivating also has to cancel a pending activation; otherwise the next ProcessEvents would
    // bring the mapper in although it was switched off last.
    a.mapper.SetActive(false);
    InputMapper::ProcessEvents();
    EXPECT_EQ(InputMapper::GetFirstActive(), nullptr) << "a pending mapper deactivated never joins";
}

TEST_F(InputQueue, CodeNamesCarryTheirRemapSources) {
    struct Case {
        int32_t code;
        const char* name;
    };
    // The parentheses name the platform codes that remap to the code: 768 is reached from 0x1080
    // and 0x1100, hence Left Click and Xbox A. A code without sources, such as 65, gets its bare
    // name. The platform code 0x1080 is unknown here, since platform codes are named by the
    // extended lookup.
    const Case cases[] = {
        {768, "Abstract Confirm (Left Click, Xbox A)"},
        {512, "Button 0 (Xbox A)"},
        {817, "Mouse Right Button (Right Click)"},
        {9999, " - UNKNOWN - "},
        {0x1080, " - UNKNOWN - "},
        {65, "A"},
        {112, "F1"},
        {99, "NumberPad 3"},
        {1305, "3-Touches Down"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(InputMapper::GetInputCodeName(c.code).c_str()), c.name) << c.code;
    EXPECT_EQ(std::string(InputMapper::GetExtendedInputCodeName(0x1703).c_str()), "PS4 Cross");
    EXPECT_EQ(std::string(InputMapper::GetExtendedInputCodeName(0x1506).c_str()), " - UNKNOWN - ");
    EXPECT_EQ(std::string(InputMapper::GetExtendedInputCodeName(0x1913).c_str()), "NX Right SR");
    DCArray<int32_t> sources;
    InputMapper::GetRemappedSources(768, sources);
    ASSERT_EQ(sources.GetSize(), 2);
    // Sources come in the same order as in the parentheses of the name checked above.
    EXPECT_EQ(sources[0], 0x1080);
    EXPECT_EQ(sources[1], 0x1100);
    // Both the parentheses and the remapping depend on the table: without it 768 keeps its bare
    // name and 0x1080 is no longer queued.
    InputMapper::DestroyRemapTable();
    EXPECT_EQ(std::string(InputMapper::GetInputCodeName(768).c_str()), "Abstract Confirm");
    InputMapper::QueueEvent(0x1080, 0, 0, 0, nullptr, -1, nullptr);
    EXPECT_EQ(InputMapper::GetQueuedCount(), 0);
}

TEST(InputRemapTable, BitsRecordEveryPairAndTargetsOnlyBelow4096) {
    PlatformInputMapper table;
    EXPECT_TRUE(table.mName.empty());
    EXPECT_EQ(table.mMappings.GetSize(), 0);
    // Sources are checked from 0x1000 to 0x1FFF and targets from 0 to 4095, so a new table is
    // shown to have no stray bit in either range.
    for (int32_t code = 0; code < 4096; ++code) {
        ASSERT_FALSE(table.HasSource(0x1000 | code)) << code;
        ASSERT_FALSE(table.HasTarget(code)) << code;
    }

    table.AddMapping(0x1080, 816);
    // A second target for the same source is a pair of its own and does not replace the first.
    table.AddMapping(0x1080, 768);
    // Target 5000 lies beyond the target bits, so HasTarget answers false for it although the pair
    // itself is stored.
    table.AddMapping(0x1081, 5000);
    ASSERT_EQ(table.mMappings.GetSize(), 3);
    struct Case {
        int32_t code;
        bool source;
        bool target;
    };
    // Source and target are separate questions: 0x1080 is a source but no target, 816 the reverse.
    // 0x1082, next to two known sources, catches a bit set one place off.
    const Case cases[] = {
        {0x1080, true, false}, {0x1081, true, false}, {0x1082, false, false},
        {816, false, true},    {768, false, true},    {5000, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.HasSource(c.code), c.source) << c.code;
        EXPECT_EQ(table.HasTarget(c.code), c.target) << c.code;
    }
    // The pair above 4096 is kept in order with the others.
    EXPECT_EQ(table.mMappings[2].mPlatformInputCode, 0x1081);
    EXPECT_EQ(table.mMappings[2].mInputCode, 5000);

    // A copy of the pairs keeps their count, capacity and order.
    DCArray<PlatformInputMapper::EventMapping> copy(table.mMappings);
    EXPECT_EQ(copy.GetSize(), 3);
    EXPECT_EQ(copy.GetCapacity(), table.mMappings.GetCapacity());
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(copy[i].mPlatformInputCode, table.mMappings[i].mPlatformInputCode) << i;
        EXPECT_EQ(copy[i].mInputCode, table.mMappings[i].mInputCode) << i;
    }
}

TEST(InputCodes, VirtualKeysMapBothWays) {
    // The same number goes through both functions, once read as a virtual key and once as an input
    // code, so a row is not a round trip.
    struct Case {
        int32_t in;
        int32_t fromVKey;
        int32_t toVKey;
    };
    // Key 1 becomes 0x1080 and 0x1080 becomes 1 again, but not every key returns: 91 stays 91 on
    // the way in and gives 0 on the way out. 0 means no counterpart, as for 256.
    const Case cases[] = {
        {91, 91, 0},  {1, 0x1080, 0}, {0x1080, 0, 1}, {4, 770, 0}, {770, 0, 4},     {223, 192, 0},
        {65, 65, 65}, {108, 0, 0},    {16, 16, 16},   {184, 0, 0}, {222, 222, 222}, {256, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InputMapper::InputCodeFromVKey(c.in), c.fromVKey) << c.in;
        EXPECT_EQ(InputMapper::VKeyFromInputCode(c.in), c.toVKey) << c.in;
    }
}

// An imap file as the engine stores it, and one read back (false when it does not read).
containertest::Bytes ImapFile(InputMapper& mapper) {
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("menu.imap"), nullptr);
    MetaStream stream;
    // Attach takes the address of this flag, so it needs a variable even though compression is
    // off.
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::PerformOperation(&mapper, GetMetaClassDescription<InputMapper>(), nullptr,
                                     MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    // The stream is closed before the bytes are collected, so that they are the finished file; an
    // answer of 0 counts as a failure.
    EXPECT_GT(stream.Close(), 0u);
    return containertest::ReadWhole(out);
}

bool ReadImap(const containertest::Bytes& bytes, InputMapper& mapper) {
    // The const is cast away just to fit the parameter; the stream is attached for reading.
    Ptr<DataStream> source = DataStreamFactory::CreateMemoryBufferStream(
        Symbol("menu.imap"), const_cast<uint8_t*>(bytes.data()), bytes.size());
    MetaStream stream;
    bool compress = false;
    // A missing source, a refused attach and, further down, any serializer answer but success all
    // come back as false, so callers cannot tell them apart.
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return false;
    return Meta::PerformOperation(&mapper, GetMetaClassDescription<InputMapper>(), nullptr,
                                  MetaOperation_Serialize, &stream) == eMetaOp_Succeed;
}

// Streams need the engine's pages.
class InputMapFiles : public apptest::EngineCycleTest {};

TEST_F(InputMapFiles, TheImapLayoutRoundTripsMemberByMember) {
    MetaClassDescription* type = GetMetaClassDescription<InputMapper>();
    EXPECT_STREQ(type->mExtension, "imap");
    EXPECT_NE(type->FindOperation(MetaOperation_SetObjectName), nullptr);
    EXPECT_NE(type->FindOperation(MetaOperation_AddToCache), nullptr);
    EXPECT_NE(type->FindOperation(16), nullptr);
    std::vector<std::string> names;
    for (MetaMemberDescription* m = type->mFirstMember; m; m = m->mNextMember)
        names.emplace_back(m->mName);
    // Names and order are both compared, since a renamed or moved member would change the
    // described layout.
    EXPECT_EQ(names, (std::vector<std::string>{"mName", "mMappedEvents"}));
    names.clear();
    MetaClassDescription* mapping = GetMetaClassDescription<InputMapper::EventMapping>();
    std::vector<uint32_t> flags;
    for (MetaMemberDescription* m = mapping->mFirstMember; m; m = m->mNextMember) {
        names.emplace_back(m->mName);
        // Bit 0x40 alone is kept, so other flags may change without failing this test. The code
        // and event members carry it, the function name and controller override do not.
        flags.push_back(m->mFlags & 0x40);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mInputCode", "mEvent", "mScriptFunction",
                                               "mControllerIndexOverride"}));
    EXPECT_EQ(flags, (std::vector<uint32_t>{0x40, 0x40, 0, 0}));

    InputMapper mapper;
    mapper.mName = "menu";
    // The two mappings differ in every field, including an override of -1 against 2, so swapped or
    // dropped fields would show.
    mapper.AddEvent(27, 0, String("OnEscape"), -1);
    mapper.AddEvent(768, 3, String("On<AGENT>Click"), 2);
    const containertest::Bytes bytes = ImapFile(mapper);
    InputMapper back;
    ASSERT_TRUE(ReadImap(bytes, back));
    EXPECT_EQ(back.mName, String("menu"));
    ASSERT_EQ(back.mMappedEvents.GetSize(), 2);
    EXPECT_EQ(back.mMappedEvents[1].mInputCode, 768);
    EXPECT_EQ(back.mMappedEvents[1].mEvent, 3);
    EXPECT_EQ(back.mMappedEvents[1].mScriptFunction, String("On<AGENT>Click"));
    EXPECT_EQ(back.mMappedEvents[1].mControllerIndexOverride, 2);
    // Writing the mapper that was read must give the same bytes again, which also covers the first
    // mapping's fields not compared above.
    EXPECT_EQ(ImapFile(back), bytes);

    // The stored fixture: the engine writes it byte for byte and reads it back.
    const char* data = std::getenv("QV_TEST_DATA");
    ASSERT_NE(data, nullptr);
    std::ifstream in(std::string(data) + "/app/menu.imap", std::ios::binary);
    ASSERT_TRUE(in.good());
    const containertest::Bytes fixture((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    // The fixture matches the mapper built above, name and both mappings included, so a change to
    // either side needs the same change on the other.
    EXPECT_EQ(bytes, fixture);
    InputMapper fromFixture;
    ASSERT_TRUE(ReadImap(fixture, fromFixture));
    EXPECT_EQ(fromFixture.mMappedEvents[0].mScriptFunction, String("OnEscape"));
    // Dropping the last six bytes ends the data early, and the reader must report that rather than
    // return a partly filled mapper as success.
    containertest::Bytes cut(fixture.begin(), fixture.end() - 6);
    InputMapper truncated;
    EXPECT_FALSE(ReadImap(cut, truncated)) << "a truncated file is refused";

    String name("renamed.imap");
    EXPECT_EQ(Meta::PerformOperation(&back, type, nullptr, MetaOperation_SetObjectName, &name),
              eMetaOp_Succeed);
    // The new name replaces the old one whole, with its extension, although this mapper was called
    // plain menu before.
    EXPECT_EQ(back.mName, name);
}

// The mapper's own serializer comes first among its operations and turns every
// answer of the member-wise serializer other than success into a failure.
TEST_F(InputMapFiles, TheMapperSerializerAnswersSuccessOnlyForASuccessfulDefault) {
    MetaClassDescription* type = GetMetaClassDescription<InputMapper>();
    // The list is compared in order, so adding or reordering an operation fails here as well as
    // removing one.
    EXPECT_EQ(golden::OperationIds(type), (std::vector<int32_t>{74, 22, 72, 16}));
    const MetaOperationDescription* serialize = nullptr;
    for (const MetaOperationDescription* r = type->mFirstOperation.load(); r; r = r->mNext)
        if (r->mId == MetaOperation_Serialize) serialize = r;
    ASSERT_NE(serialize, nullptr);
    EXPECT_EQ(serialize->mFunction, &InputMapper::MetaOperation_Serialize);

    // A hand-made member marked as not serialized makes the default serializer answer
    // eMetaOp_Invalid, an answer that is neither success nor failure.
    MetaMemberDescription skipped;
    skipped.mName = "mMapper";
    skipped.mFlags = MetaFlag_NotSerialized;
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("skip.imap"), nullptr);
    MetaStream stream;
    bool compress = false;
    ASSERT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    InputMapper mapper;
    struct Case {
        MetaMemberDescription* member;
        MetaStream* stream;
        int32_t defaultAnswer;
        int32_t mapperAnswer;
    };
    // The middle row matters most: Invalid from the default must become Fail from the mapper. The
    // other rows show that success and failure pass unchanged, the failure being forced by a null
    // stream.
    const Case cases[] = {
        {nullptr, &stream, eMetaOp_Succeed, eMetaOp_Succeed},
        {&skipped, &stream, eMetaOp_Invalid, eMetaOp_Fail},
        {nullptr, nullptr, eMetaOp_Fail, eMetaOp_Fail},
    };
    for (const Case& c : cases) {
        // Both serializers run on the same open stream, so the first row writes the mapper twice.
        // That does no harm here because just the answers are compared.
        EXPECT_EQ(Meta::DefaultSerialize(&mapper, type, c.member, c.stream), c.defaultAnswer);
        EXPECT_EQ(InputMapper::MetaOperation_Serialize(&mapper, type, c.member, c.stream), c.mapperAnswer);
    }
    stream.Close();
}

TEST(InputMaps, IndexesOutsideTheListAreRefusedAndNamesCutAtTheLastParenthesis) {
    InputMapper mapper;
    EXPECT_EQ(mapper.AddEvent(65, 0, String(), -1), 0);
    // Refused calls report on the error stream, so it is captured both to keep the output quiet
    // and to look for the message.
    testing::internal::CaptureStderr();
    // With one mapping stored, 1 is the first index past the end and -1 the first below the start.
    EXPECT_FALSE(mapper.SetEventInput(1, 66));
    EXPECT_FALSE(mapper.RemoveEvent(-1));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("outside"), std::string::npos);
    EXPECT_EQ(mapper.mMappedEvents.GetSize(), 1);
    struct Case {
        const char* in;
        const char* stored;
    };
    // Cutting at the first parenthesis would turn Foo(a(b)) into Foo. A name without parentheses
    // is stored as it stands.
    for (const Case& c : {Case{"Foo(a(b))", "Foo(a"}, Case{"OnKey(1)", "OnKey"}, Case{"Plain", "Plain"}}) {
        ASSERT_TRUE(mapper.SetEventFunction(0, String(c.in)));
        EXPECT_EQ(mapper.mMappedEvents[0].mScriptFunction, String(c.stored)) << c.in;
    }
}

// ---- dispatch into scripts, in a running engine ----------------------------------------------

// Agents of the test: a name and a weak-pointer base.
struct TestAgent : WeakPointerID {
    explicit TestAgent(const char* n) : name(n) {}
    ~TestAgent() = default;
    std::string name;
    ObjOwner data;
};

// The engine side handles these pointers as agents, yet a TestAgent is all there is behind them,
// so the services set in SetUp cast back before using them.
Agent* AsAgent(TestAgent* a) { return reinterpret_cast<Agent*>(a); }
TestAgent* FromAgent(Agent* a) { return reinterpret_cast<TestAgent*>(a); }

// Results come back as text: numbers as digits, nil as the word nil and booleans as true or false,
// which is why the tests compare strings.
std::vector<std::string> Lua(const char* text) {
    std::vector<std::string> out;
    for (const String& value : ScriptManager::RunString(text, false))
        out.emplace_back(value.c_str());
    return out;
}

class InputScripts : public apptest::EngineCycleTest {
protected:
    void SetUp() override {
        EngineCycleTest::SetUp();
        InputAgentServices& services = GetInputAgentServices();
        services.mpWeakId = [](Agent* a) -> WeakPointerID* { return FromAgent(a); };
        services.mpGetName = [](Agent* a) { return String(FromAgent(a)->name.c_str()); };
        // Both branches push exactly one value, nil or the name, so the Lua stack stays balanced
        // for the caller, and the returned text is empty when there is no agent.
        ScriptHooks::SetAgentPusher([](lua_State* L, Agent* a) {
            if (!a) {
                lua_pushnil(L);
                return String();
            }
            lua_pushstring(L, FromAgent(a)->name.c_str());
            return String(FromAgent(a)->name.c_str());
        });
        // Caching the mapper under test.imap lets script functions find it by name, while the
        // plain pointer fetched below lets C++ checks look at the same object.
        ObjCacheMgr::AddCachedObject(handle, ResourceAddress(String("test.imap")), new InputMapper(),
                                     GetMetaClassDescription<InputMapper>());
        mapper = static_cast<InputMapper*>(handle.GetObject());
        ASSERT_NE(mapper, nullptr);
        // Log appends to a global table, so order and repetition of script calls are kept for the
        // checks.
        Lua("log = {} function Log(t) table.insert(log, t) end");
    }
    void TearDown() override {
        // The mapper lists are emptied before the handle lets go of the mapper, and the services
        // are reset after both, while the engine cycle is still up.
        InputMapper::Shutdown();
        handle.Clear();
        GetInputAgentServices() = InputAgentServices();
        ScriptHooks::SetAgentPusher(nullptr);
        EngineCycleTest::TearDown();
    }
    std::vector<std::string> Log() { return Lua("return table.concat(log, ' ')"); }
    // Events are delivered first and scripts updated second, so a script thread started by an
    // event gets its update in the same call.
    void Frame() {
        InputMapper::ProcessEvents();
        ScriptManager::Update();
    }

    HandleBase handle;
    InputMapper* mapper = nullptr;
};

TEST_F(InputScripts, MappingsCallGlobalsWithTheEventTableAndTypeThreeMatchesBoth) {
    Lua("function OnA(e) Log(e.code .. ':' .. e.type .. ':' .. e.controller .. ':' .. e.agentName) end");
    EXPECT_EQ(Lua("return InputMapperAddEvent('test.imap', 65, 3, 'OnA(evt)', 7)"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(mapper->mMappedEvents[0].mScriptFunction, String("OnA(evt)"))
        << "AddEvent stores the name as given";
    // Setting the callback cuts the name to OnA, the global defined above; AddEvent had kept the
    // text with its parentheses.
    Lua("InputMapperSetCallback('test.imap', 0, 'OnA(evt)') InputMapperActivate('test.imap')");
    EXPECT_EQ(Lua("return #InputMapperGetActiveMapperNames()"), std::vector<std::string>{"0"})
        << "still pending";
    InputMapper::QueueEvent(65, 0, 0, 0, nullptr, -1, nullptr);
    Frame();
    InputMapper::QueueEvent(65, 1, 0, 0, nullptr, -1, nullptr);
    Frame();
    // The table carries the mapping's own values: type is 3 for the down and the up alike, and
    // controller is the override 7 instead of the event's -1. Nothing follows the last colon
    // because there is no agent.
    EXPECT_EQ(Log(), std::vector<std::string>{"65:3:7: 65:3:7:"});
    // Index 1 is past the single mapping and gives nil. The active name is empty because it is the
    // mapper's mName, which was never set, and not its resource name.
    EXPECT_EQ(Lua("local t = InputMapperGetEventMapping('test.imap', 0) "
                  "return t.input, t.eventType, t.callback, t.controllerOverride, "
                  "InputMapperGetEventMapping('test.imap', 1), InputMapperIsActive('test.imap'), "
                  "InputMapperGetActiveMapperNames()[1]"),
              (std::vector<std::string>{"65", "3", "OnA", "7", "nil", "true", ""}));
    Lua("InputMapperSetControllerOverride('test.imap', 0, -5) InputMapperSetControllerOverride('test.imap', "
        "9, 1)");
    // An override below -1 is stored as -1, so -5 ends up there; the call for index 9, outside the
    // list, changes nothing.
    EXPECT_EQ(mapper->mMappedEvents[0].mControllerIndexOverride, -1);
    // The optional arguments fall back to an empty callback and an override of -1.
    EXPECT_EQ(Lua("return InputMapperAddEvent('test.imap', 66), InputMapperGetNumEvents('test.imap'), "
                  "InputMapperGetCallback('test.imap', 1), InputMapperGetControllerOverride('test.imap', 1)"),
              (std::vector<std::string>{"1", "2", "", "-1"}));
    // The script function refuses codes 0 and 1306 before they reach the queue, whereas 65 below
    // is accepted.
    Lua("InputMapperQueueEvent(0, 0) InputMapperQueueEvent(1306, 0)");
    EXPECT_EQ(InputMapper::GetQueuedCount(), 0);
    Lua("InputMapperQueueEvent(65, 0)");
    EXPECT_EQ(InputMapper::GetQueuedCount(), 1);
}

// A mapper that does not load: every getter answers one nil (false for the
// activity), every setter nothing, and no mapping is made.
TEST_F(InputScripts, AMapperThatDoesNotLoadGivesNilFromEveryGetter) {
    // Counting with select tells a returned nil from no value at all: getters and
    // InputMapperAddEvent give 1, the setter 0.
    EXPECT_EQ(Lua("return select('#', InputMapperGetNumEvents('missing.imap')), "
                  "select('#', InputMapperAddEvent('missing.imap', 65)), InputMapperGetNumEvents('missing.imap'), "
                  "InputMapperAddEvent('missing.imap', 65, 0, 'OnA', 1), InputMapperGetAllEvents('missing.imap'), "
                  "InputMapperGetEventMapping('missing.imap', 0), InputMapperGetCallback('missing.imap', 0), "
                  "InputMapperGetInput('missing.imap', 0), InputMapperIsActive('missing.imap'), "
                  "select('#', InputMapperSetInput('missing.imap', 0, 66))"),
              (std::vector<std::string>{"1", "1", "nil", "nil", "nil", "nil", "nil", "nil", "false", "0"}));
    // The failed calls must not fall through to the mapper that is loaded.
    EXPECT_EQ(mapper->mMappedEvents.GetSize(), 0);
}

TEST_F(InputScripts, AgentNamesAreSubstitutedForEachEventAndOnlyPlainNamesAreCached) {
    // The space in Door Left becomes an underscore in the function name, giving OnDoor_LeftClick,
    // while e.agentName keeps the space.
    Lua("function OnDoor_LeftClick(e) Log('door:' .. e.agentName) end "
        "function OnChestClick(e) Log('chest') end "
        "function OnPlain(e) Log('plain1') end");
    mapper->AddEvent(816, 0, String("On<AGENT>Click"), -1);
    mapper->AddEvent(817, 0, String("OnPlain"), -1);
    mapper->SetActive(true);
    TestAgent door("Door Left"), chest("Chest");
    InputMapper::QueueEvent(816, 0, 0, 0, AsAgent(&door), -1, nullptr);
    InputMapper::QueueEvent(816, 0, 0, 0, AsAgent(&chest), -1, nullptr);
    InputMapper::QueueEvent(817, 0, 0, 0, nullptr, -1, nullptr);
    Frame();
    EXPECT_NE(mapper->mMappedEvents[1].mFunctionRef, 0);
    // Keeping the reference would send the chest's click to the door's function, since both agents
    // share this one mapping.
    EXPECT_EQ(mapper->mMappedEvents[0].mFunctionRef, 0) << "a substituted name is not kept";
    // Redefining the global does not reach the mapping, which still refers to the function it
    // found first, so plain1 is logged again.
    Lua("function OnPlain(e) Log('plain2') end");
    InputMapper::QueueEvent(817, 0, 0, 0, nullptr, -1, nullptr);
    Frame();
    EXPECT_EQ(Log(), std::vector<std::string>{"door:Door Left chest plain1 plain1"})
        << "the plain name stays bound to the function it found";
    // Switching the mapper off and on drops the kept reference, so the next event looks the name
    // up again and finds plain2.
    mapper->SetActive(false);
    mapper->SetActive(true);
    InputMapper::QueueEvent(817, 0, 0, 0, nullptr, -1, nullptr);
    Frame();
    EXPECT_EQ(Log(), std::vector<std::string>{"door:Door Left chest plain1 plain1 plain2"});
}

TEST_F(InputScripts, TheFirstHandlerActivatesTheLastDeactivatesAndNilChangesNothing) {
    mapper->AddEvent(65, 0, String("OnKey"), -1);
    // A handler is a table, and the mapping's function name is looked up in it and called with the
    // table as self.
    Lua("h1 = {OnKey = function(self, e) Log('h1') end} h2 = {OnKey = function(self, e) Log('h2') end}");
    Lua("InputMapperAddHandler('test.imap', nil)");
    EXPECT_FALSE(mapper->IsActive());
    Lua("InputMapperAddHandler('test.imap', h1) InputMapperAddHandler('test.imap', h2)");
    EXPECT_TRUE(mapper->IsActive());
    EXPECT_EQ(mapper->GetHandlers().size(), 2u);
    InputMapper::QueueEvent(65, 0, 0, 0, nullptr, -1, nullptr);
    Frame();
    // One event reaches both handlers, in the order they were added.
    EXPECT_EQ(Log(), std::vector<std::string>{"h1 h2"});
    Lua("InputMapperRemoveHandler('test.imap', h1)");
    EXPECT_TRUE(mapper->IsActive());
    Lua("InputMapperRemoveHandler('test.imap', h2)");
    EXPECT_FALSE(mapper->IsActive());
}

TEST_F(InputScripts, AHandlerThatDeactivatesStopsTheDeliveryToLaterMappingsAndMappers) {
    InputMapper second;
    second.AddEventWithCallback(65, 0, MakeFunctionDelegate(&Record), -1);
    gSeen.clear();
    Lua("h = {Stop = function(self, e) Log('stop') InputMapperDeactivate('test.imap') end, "
        "Later = function(self, e) Log('later') end}");
    mapper->AddEvent(65, 0, String("Stop"), -1);
    mapper->AddEvent(65, 0, String("Later"), -1);
    // Adding the first handler activates the test mapper. The ProcessEvents that follows puts it
    // in the list before the second mapper is activated, which fixes the order this test depends
    // on.
    Lua("InputMapperAddHandler('test.imap', h)");
    InputMapper::ProcessEvents();
    second.SetActive(true);
    InputMapper::ProcessEvents();
    // The handler runs as a script thread at once: deactivation happens inside the delivery.
    InputMapper::QueueEvent(65, 0, 0, 0, nullptr, -1, nullptr);
    Frame();
    // The second mapping belongs to the same mapper and handler, so its missing entry shows that
    // delivery stops between mappings too.
    EXPECT_EQ(Log(), std::vector<std::string>{"stop"});
    EXPECT_TRUE(gSeen.empty()) << "the mapper after it got nothing of that event";
    // The mapper is a local, so it is taken off the active list before it goes out of scope.
    second.SetActive(false);
}

TEST_F(InputScripts, MappingsDeletedOrAddedMidDeliveryAreWalkedSafely) {
    gSeen.clear();
    // Del removes the very mapping being delivered, which moves Next from index 1 to 0. A walk
    // that simply stepped on to index 1 would miss it.
    Lua("function Del(e) Log('del') InputMapperDeleteEvent('test.imap', 0) end "
        "function Next(e) Log('next') end "
        "function Add(e) Log('add') InputMapperAddEvent('test.imap', 65, 0, 'Next') end");
    mapper->AddEvent(65, 0, String("Del"), -1);
    // The callback belongs to mapping 0, whose script function runs first and deletes it, so the
    // callback must no longer run.
    mapper->AddEventCallback(0, MakeFunctionDelegate(&Record));
    mapper->AddEvent(65, 0, String("Next"), -1);
    mapper->SetActive(true);
    InputMapper::QueueEvent(65, 0, 0, 0, nullptr, -1, nullptr);
    Frame();
    EXPECT_EQ(Log(), std::vector<std::string>{"del next"});
    EXPECT_TRUE(gSeen.empty()) << "the removed mapping's callbacks are not run";
    ASSERT_EQ(mapper->mMappedEvents.GetSize(), 1);

    Lua("log = {}");
    mapper->ClearEvents();
    mapper->AddEvent(65, 0, String("Add"), -1);
    mapper->AddEventCallback(0, MakeFunctionDelegate(&Record));
    InputMapper::QueueEvent(65, 0, 0, 0, nullptr, -1, nullptr);
    Frame();
    // Add runs once and appends Next behind itself; the walk then meets the new mapping in the
    // same delivery instead of stopping at the old count.
    EXPECT_EQ(Log(), std::vector<std::string>{"add next"}) << "the appended mapping is reached once";
    EXPECT_EQ(gSeen, std::vector<std::string>{"65/0"}) << "the mapping that stayed keeps its callbacks";
}

TEST_F(InputScripts, TheRuntimeResetReleasesHandlersAndDeactivatesMappers) {
    Lua("h = {} InputMapperAddHandler('test.imap', h)");
    ASSERT_TRUE(mapper->IsActive());
    InputMapper::ReleaseAllScriptRefs();
    // Releasing the script references drops the handlers without the deactivation that removing
    // the last handler brings.
    EXPECT_TRUE(mapper->GetHandlers().empty());
    EXPECT_TRUE(mapper->IsActive());
    // The mapper has not been through ProcessEvents yet, and this call acts on the active list
    // alone.
    Lua("InputMapperDeactivateAll()");
    EXPECT_TRUE(mapper->IsActive()) << "a pending mapper stays pending";
    InputMapper::ProcessEvents();
    Lua("InputMapperDeactivateAll()");
    EXPECT_FALSE(mapper->IsActive());
    HandleObjectInfo* record = handle.GetObjectInfo();
    // The count is taken as a baseline, since other holders may have locks of their own.
    const int32_t locks = record->GetLockCount();
    mapper->SetActive(true);
    // The lock is taken by SetActive itself, while the mapper is still pending; deactivating gives
    // back exactly that one.
    EXPECT_EQ(record->GetLockCount(), locks + 1) << "an active mapper keeps its resource locked";
    mapper->SetActive(false);
    EXPECT_EQ(record->GetLockCount(), locks);
}

}  // namespace
}  // namespace inputmapper_test
