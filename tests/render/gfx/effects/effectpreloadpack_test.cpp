// Shader preload packs: the recorder's entries, the bytes written and read
// back, light groups, the packs the reader refuses, and playback through a
// stand-in for the effect cache and the frame: the quality rules, misses,
// the budget and the one wait on the combined jobs.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/render/gfx/effects/effectpreloadpack.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/stream/datastreamfactory.h"
#include "render/preloadpacktest.h"
#include "render/rendertargetstest.h"
#include "render/rendertest.h"
#include "stream/resourcetest.h"

namespace effectpreloadpack_test {

using preloadpacktest::Bytes;
using preloadpacktest::CacheDouble;
using preloadpacktest::Features;
using rendertargetstest::ConfiguredTargets;
using rendertargetstest::ScopedDeviceFlags;

// Fixture that wires the preload code to test doubles. K7EffectPreloadTarget hands entries to
// mCache instead of a real effect cache, the trace hook collects text lines in mTraces, and mLog
// captures the render log. Tests either record through Add or play bytes through Play, then look
// at what reached mCache, mTraces and mLog.
class PackTest : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        // The scheduler is a member, so it already exists when SetUp runs. A failed assertion here
        // ends SetUp and the test body is not run.
        ASSERT_TRUE(mScheduler.ok);
        InitializeAddressInterning();
        InitializeEffectTypes();
        SetEffectTraceHook(&PackTest::OnTrace, this);
        K7EffectPreloadTarget::Set(&mCache);
        mpRecorder = K7EffectPreload::Create();
    }
    // The recorder goes first, while the target and the hook it may use are still in place. The
    // target and hook are then cleared because both point into this fixture, whose members are
    // destroyed right after TearDown.
    void TearDown() override {
        K7EffectPreload::Destroy();
        K7EffectPreloadTarget::Set(nullptr);
        SetEffectTraceHook(nullptr, nullptr);
    }
    // The user pointer is the fixture passed to SetEffectTraceHook. The line is copied into a
    // std::string, so the caller's buffer need not outlive the call.
    static void OnTrace(const char* line, void* user) { static_cast<PackTest*>(user)->mTraces.push_back(line); }
    // Counts the trace lines that start with the prefix. With a start position of 0, rfind can
    // match at index 0 only, which makes it a starts-with test. The comparison adds 1 or 0.
    int Traced(const std::string& prefix) const {
        int n = 0;
        for (const std::string& t : mTraces)
            n += t.rfind(prefix, 0) == 0;
        return n;
    }
    // Gives the first line with the prefix, so a test that plays more than once has to clear
    // mTraces in between. The "(none)" text makes a failed comparison readable instead of showing
    // an empty string.
    std::string TraceStarting(const std::string& prefix) const {
        for (const std::string& t : mTraces)
            if (t.rfind(prefix, 0) == 0) return t;
        return "(none)";
    }

    // A stream over bytes kept by the test.
    Ptr<DataStream> Stream(const std::string& bytes, const char* name = "test.k7fxpreloadpack") {
        // The stream is made from a pointer into the stored string, so that string must not move
        // while streams are in use. A deque keeps its elements in place on push_back; a vector
        // could relocate them, and short strings would take their characters along.
        mBlocks.push_back(bytes);
        std::string& b = mBlocks.back();
        return DataStreamFactory::CreateBufferStream(ResourceAddress(Symbol(name)), b.data(), b.size());
    }
    // Reads the whole stream from offset 0 in one call, then trims the result to the count that
    // was read, so a short read shows up as a shorter string. An empty stream makes no Read call.
    static std::string ReadAll(const Ptr<DataStream>& stream) {
        std::string bytes(size_t(stream->GetSize()), '\0');
        DataStreamCursor cursor(stream, 0, nullptr);
        uint32_t done = 0;
        EXPECT_TRUE(bytes.empty() || cursor.Read(bytes.data(), uint32_t(bytes.size()), &done));
        bytes.resize(done);
        return bytes;
    }
    // Plays bytes as a pack named "pack", by default at time 0, priority 1 and blocking. The
    // stream is a temporary that lives until the full expression ends, so it outlasts the PlayPack
    // call that gets its raw pointer.
    bool Play(const std::string& bytes, float time = 0, int32_t priority = 1, bool blocking = true) {
        return K7EffectPreload::PlayPack("pack", Stream(bytes).get(), time, priority, blocking);
    }
    // Records into this test's recorder. The result tells whether the recorder changed: true for a
    // new entry or an earlier time, false for an entry it already holds at the same or an earlier
    // time.
    bool Add(int32_t type, const K7EffectFeatures& f, uint64_t key, const K7RenderStateBlock& pass,
             const GFXPlatformVertexLayout* layout, float time) {
        return K7EffectPreload::AddEntry(mpRecorder, type, f, key, pass, layout, time);
    }

    ConfiguredTargets mTargets;  // High current
    // Declared before mCache and therefore destroyed after it, so job handles kept by the cache
    // double are released while the scheduler still exists.
    jobtest::ScopedScheduler mScheduler{2, 2};
    rendertest::RenderLogCapture mLog;
    CacheDouble mCache;
    // Made by Create in SetUp and released by Destroy in TearDown; the tests use the pointer but
    // must not delete it.
    K7EffectPreload* mpRecorder = nullptr;
    std::vector<std::string> mTraces;
    std::deque<std::string> mBlocks;
};

// Builds a layout whose fields follow from three numbers, so that layouts with different arguments
// differ. MakeLayout(2, 3, 2) has header words 2 and 4, buffer entries 12 and 16, and a third
// attribute with format 5, buffer 0 and offset 16. With attributes there must be at least one
// buffer, because the buffer index is a remainder by that count.
GFXPlatformVertexLayout MakeLayout(uint32_t indexFormat, uint32_t attributes, uint32_t buffers) {
    GFXPlatformVertexLayout l;
    l.mHeaderWord0 = indexFormat;
    l.mHeaderWord1 = indexFormat * 2;
    l.mAttributeCount = attributes;
    l.mBufferCount = buffers;
    for (uint32_t b = 0; b < buffers; ++b)
        l.mBufferEntries[b] = 12 + 4 * b;
    for (uint32_t a = 0; a < attributes; ++a)
        l.mAttributes[a] = {int32_t(a), int32_t(3 + a), 1, int32_t(a), int32_t(a % buffers), int32_t(8 * a)};
    return l;
}

// Sets the first three words, the ones a pack entry stores. The others keep the value they have in
// a new block.
K7RenderStateBlock Pass(uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    K7RenderStateBlock s;
    s.mData[0] = a;
    s.mData[1] = b;
    s.mData[2] = c;
    return s;
}

// ---- names ------------------------------------------------------------------------------

TEST_F(PackTest, PackNamesOfScenes) {
    // Quality -1 asks for the level named by the scene's own suffix, and falls back to the current
    // one, High in this fixture. Forest_Low.scene is cut to Forest_Low, and its suffix gives
    // _PC_Low while staying in the name. The other out-of-range values, -3, 5 and 7, give None
    // without looking at the name.
    struct Case {
        const char* name;
        int32_t quality;
        bool tool;
        const char* expected;
    } const cases[] = {
        {"Diner.scene", 0, false, "Diner_PC_High.k7fxpreloadpack"},
        {"Forest_Low.scene", -1, false, "Forest_Low_PC_Low.k7fxpreloadpack"},
        {"Forest.scene", -1, false, "Forest_PC_High.k7fxpreloadpack"},  // the current quality
        {"Diner.scene", 2, true, "Diner_PC_Low+_Tool.k7fxpreloadpack"},
        {"Diner.scene", 5, false, "Diner_PC_None.k7fxpreloadpack"},
        {"Diner.scene", -3, false, "Diner_PC_None.k7fxpreloadpack"},
        {"Diner.scene", 7, false, "Diner_PC_None.k7fxpreloadpack"},
        // Everything from the first '.' on goes.
        {"a.b.c", 0, false, "a_PC_High.k7fxpreloadpack"},
        // A suffix counts only when the whole text after the last '_' names
        // a level.
        {"Dock_Mid", -1, false, "Dock_Mid_PC_Mid.k7fxpreloadpack"},
        {"Dock_Middle", -1, false, "Dock_Middle_PC_High.k7fxpreloadpack"},
        {"Cellar_Lowest", -1, false, "Cellar_Lowest_PC_Lowest.k7fxpreloadpack"},
        {"Cellar_Low+", -1, false, "Cellar_Low+_PC_Low+.k7fxpreloadpack"},
    };
    for (const Case& c : cases) {
        // MakePackName rewrites the string in place, so each case starts from a fresh copy, and
        // the failure message prints the original from the table.
        String name(c.name);
        K7EffectPreload::MakePackName(name, c.quality, 2, c.tool);
        EXPECT_STREQ(name.c_str(), c.expected) << c.name << " at " << c.quality;
    }
}

// ---- recording ---------------------------------------------------------------------------

TEST_F(PackTest, AnEqualEntryKeepsTheSmallerTimeAndChangesOnlyThen) {
    const GFXPlatformVertexLayout layout = MakeLayout(1, 2, 1);
    const K7EffectFeatures f = Features({3, 60});
    EXPECT_TRUE(Add(9, f, 5, Pass(1), &layout, 3.0f));
    struct Case {
        float time;
        // Traced from a stored time of 3: 5 is later, 3 is equal and neither changes anything; 1
        // is earlier and replaces it; 2 is now later than 1; 0 replaces it again. An equal time
        // must not report a change.
        bool changed;
    } const times[] = {{5.0f, false}, {3.0f, false}, {1.0f, true}, {2.0f, false}, {0.0f, true}};
    for (const Case& c : times)
        EXPECT_EQ(Add(9, f, 5, Pass(1), &layout, c.time), c.changed) << c.time;
    ASSERT_EQ(mpRecorder->mEntries.size(), 1u);
    EXPECT_EQ(mpRecorder->mEntries[0].mTime, 0.0f);

    // The layout is the cache's shared copy from the start.
    EXPECT_EQ(mpRecorder->mEntries[0].mpLayout, mCache.FindOrCreateVertexLayout(layout));
    // The set holds the address of the cache's copy, not that of the local layout, which would
    // dangle once the caller's variable is gone.
    EXPECT_EQ(mpRecorder->mLayouts, (std::set<const GFXPlatformVertexLayout*>{&mCache.mLayouts[0]}));

    // Any other field makes another entry.
    const GFXPlatformVertexLayout other = MakeLayout(2, 1, 1);
    // The seven calls below each vary one part of the first entry: type, fewer features, more
    // features, user value, the third pass word, another layout, and no layout. A field left out
    // of the comparison would turn one of them into a false duplicate.
    EXPECT_TRUE(Add(10, f, 5, Pass(1), &layout, 3.0f));
    EXPECT_TRUE(Add(9, Features({3}), 5, Pass(1), &layout, 3.0f));
    EXPECT_TRUE(Add(9, Features({3, 60, 70}), 5, Pass(1), &layout, 3.0f));
    EXPECT_TRUE(Add(9, f, 6, Pass(1), &layout, 3.0f));
    EXPECT_TRUE(Add(9, f, 5, Pass(1, 0, 2), &layout, 3.0f));
    EXPECT_TRUE(Add(9, f, 5, Pass(1), &other, 3.0f));
    EXPECT_TRUE(Add(9, f, 5, Pass(1), nullptr, 3.0f));
    // The first entry and the seven variants make eight. A null layout is not entered in the set,
    // so only the two real ones are counted.
    EXPECT_EQ(mpRecorder->mEntries.size(), 8u);
    EXPECT_EQ(mpRecorder->mLayouts.size(), 2u);
}

TEST_F(PackTest, TheIndexFindsEveryEntryAmongThousands) {
    // Types run from 0 to 218 and the user value goes up by one after each round of 219, while
    // Pass(i) differs for every i. All 3000 entries are therefore distinct, and many share a type
    // or a user value.
    for (uint32_t i = 0; i < 3000; ++i)
        ASSERT_TRUE(Add(int32_t(i % 219), {}, i / 219, Pass(i), nullptr, float(i)));
    // Repeats every seventh entry at its own time. A look-up that missed one would append it and
    // return true.
    for (uint32_t i = 0; i < 3000; i += 7)
        EXPECT_FALSE(Add(int32_t(i % 219), {}, i / 219, Pass(i), nullptr, float(i))) << i;
    // This is entry 5 of the loop, stored at time 5. The earlier time is written into the existing
    // entry, so the count stays at 3000.
    EXPECT_TRUE(Add(5, {}, 0, Pass(5), nullptr, -1.0f)) << "an earlier time";
    EXPECT_EQ(mpRecorder->mEntries.size(), 3000u);

    // Entries put in from outside are indexed before the next look-up.
    mpRecorder->mEntries.push_back(K7EffectPreloadEntry{});
    // The entry pushed above went around AddEntry, so the index has to notice that the vector
    // grew. A default entry has the type kEffectTypeCount and time 0, so this Add must find it and
    // report no change.
    EXPECT_FALSE(Add(kEffectTypeCount, {}, 0, K7RenderStateBlock{}, nullptr, 0.0f));
    mpRecorder->mEntries.clear();
    // The same entry was last stored at time -1. Had the index kept anything after clear(), a time
    // of 0 would count as later and the call would return false.
    EXPECT_TRUE(Add(5, {}, 0, Pass(5), nullptr, 0.0f)) << "an emptied recorder holds nothing";
}

// ---- writing and reading -----------------------------------------------------------------

TEST_F(PackTest, TheWrittenPackIsSortedByTimeWithLayoutsNumberedInPointerOrderAndReadsBackEqual) {
    const GFXPlatformVertexLayout a = MakeLayout(1, 2, 1), b = MakeLayout(2, 3, 2);
    ASSERT_TRUE(Add(20, Features({1, 70}), 0x1122334455667788ull, Pass(4, 5, 6), &a, 3.0f));
    ASSERT_TRUE(Add(21, Features({}), 0, Pass(7), nullptr, 1.0f));
    ASSERT_TRUE(Add(22, Features({83}), 9, Pass(8), &b, 2.0f));
    // Equal to the first entry but earlier, so it lowers that entry's time from 3 to 0.5 and adds
    // nothing. Three entries remain, and by time their types run 20, 21, 22.
    ASSERT_TRUE(Add(20, Features({1, 70}), 0x1122334455667788ull, Pass(4, 5, 6), &a, 0.5f));

    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(ResourceAddress("memory:pack"), nullptr);
    K7EffectPreload::GetPackCode().mpWritePack(mpRecorder, out.get());
    // The writer also stamps the magic into the recorder's header word.
    EXPECT_EQ(mpRecorder->mHeaderWord, kEffectPreloadPackMagic);
    const std::string bytes = ReadAll(out);

    // The layouts in the set's order, which is the pointers' order.
    std::vector<const GFXPlatformVertexLayout*> order(mpRecorder->mLayouts.begin(), mpRecorder->mLayouts.end());
    // The set is ordered by the addresses of the shared copies, which can differ from run to run.
    // The test therefore works out the layout numbers instead of fixing them. Exactly two layouts
    // must exist, because the lambda below calls every pointer other than the first number 1.
    ASSERT_EQ(order.size(), 2u);
    auto number = [&](const GFXPlatformVertexLayout* l) { return int32_t(l == order[0] ? 0 : 1); };
    Bytes expected = preloadpacktest::Header(3, 2, 0);
    for (const GFXPlatformVertexLayout* l : order) {
        // A layout record has four head words, with mHeaderWord1 after the two counts, then one
        // word per buffer and six per attribute. Layout b, with 3 attributes and 2 buffers, takes
        // 4 + 2 + 18 = 24 words.
        expected.U32(l->mHeaderWord0).U32(l->mAttributeCount).U32(l->mBufferCount).U32(l->mHeaderWord1);
        for (uint32_t i = 0; i < l->mBufferCount; ++i)
            expected.U32(l->mBufferEntries[i]);
        for (uint32_t i = 0; i < l->mAttributeCount; ++i) {
            const GFXPlatformAttributeParams& p = l->mAttributes[i];
            expected.I32(p.mAttribute).I32(p.mFormat).I32(p.mReserved).I32(p.mAttributeIndex);
            expected.I32(p.mBufferIndex).I32(p.mBufferOffset);
        }
    }
    // Asking the cache for equal contents returns the same shared pointers that the recorder
    // holds, which gives the numbers the entries must carry.
    const GFXPlatformVertexLayout* sharedA = mCache.FindOrCreateVertexLayout(a);
    const GFXPlatformVertexLayout* sharedB = mCache.FindOrCreateVertexLayout(b);
    // An entry record is the type, the features, the user value, three pass words, the layout
    // number and the time. An entry without a layout stores -1, as the second one does.
    expected.I32(20).Features(Features({1, 70})).U64(0x1122334455667788ull).U32(4).U32(5).U32(6);
    expected.I32(number(sharedA)).F32(0.5f);
    expected.I32(21).Features({}).U64(0).U32(7).U32(0).U32(0).I32(-1).F32(1.0f);
    expected.I32(22).Features(Features({83})).U64(9).U32(8).U32(0).U32(0).I32(number(sharedB)).F32(2.0f);
    EXPECT_EQ(bytes, expected.mText) << "no light groups follow";
    EXPECT_EQ(mpRecorder->mEntries[0].mEffectType, 20) << "the recorder's own order is kept";

    K7EffectPreloadPack pack;
    ASSERT_TRUE(K7EffectPreload::ReadPack(out.get(), &pack));
    EXPECT_EQ(pack.mMagic, kEffectPreloadPackMagic);
    EXPECT_EQ(pack.mEntryCount, 3u);
    EXPECT_EQ(pack.mLayoutCount, 2u);
    EXPECT_EQ(pack.mLightGroupCount, 0u);
    ASSERT_EQ(pack.mLayouts.size(), 2u);
    // The pack holds its own layout values, not the shared pointers, so the two sides are compared
    // by their platform key.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(GFXPlatform::GetVertexLayoutKey(0, pack.mLayouts[i]), GFXPlatform::GetVertexLayoutKey(0, *order[i]));
    ASSERT_EQ(pack.mEntries.size(), 3u);
    const int32_t types[] = {20, 21, 22};
    const float times[] = {0.5f, 1.0f, 2.0f};
    const int32_t layouts[] = {number(sharedA), -1, number(sharedB)};
    for (size_t i = 0; i < 3; ++i) {
        // The file stores only a number for the layout. The pointer stays null after reading and
        // is filled in during playback, so code that uses a pack fresh from ReadPack has to go by
        // mLayoutIndex.
        const K7EffectPreloadPackEntry& e = pack.mEntries[i];
        EXPECT_EQ(e.mEffectType, types[i]);
        EXPECT_EQ(e.mTime, times[i]);
        EXPECT_EQ(e.mLayoutIndex, layouts[i]);
        EXPECT_EQ(e.mpLayout, nullptr) << "resolved only when played";
    }
    EXPECT_EQ(pack.mEntries[0].mFeatures, Features({1, 70}));
    EXPECT_EQ(pack.mEntries[0].mUserValue, 0x1122334455667788ull);
    EXPECT_EQ(pack.mEntries[0].mState, Pass(4, 5, 6));
    EXPECT_TRUE(pack.mLightGroups.empty());
    EXPECT_TRUE(mLog.Lines().empty());
}

TEST_F(PackTest, LightGroupsAreReadAndARepeatedNameAddsToItsGroup) {
    // The 3 counts group records, not distinct names. Each record is a 64-bit name CRC and an
    // entry count, followed by entries of type, features and user value; they carry no pass data,
    // layout or time.
    Bytes b = preloadpacktest::Header(0, 0, 3);
    b.U64(Symbol("key").GetCRC()).U32(2);
    b.I32(8).Features(Features({1})).U64(11);
    b.I32(9).Features(Features({2})).U64(12);
    b.U64(Symbol("fill").GetCRC()).U32(0);
    b.U64(Symbol("key").GetCRC()).U32(1);
    b.I32(10).Features(Features({3})).U64(13);
    K7EffectPreloadPack pack;
    ASSERT_TRUE(DecodeEffectPreloadPack(reinterpret_cast<const uint8_t*>(b.mText.data()), b.mText.size(), &pack,
                                        "groups"));
    // Checked before the look-ups below, because operator[] would add an empty group for a missing
    // name and hide the loss. Of the three records, the two named "key" merge into one group of 2
    // + 1 = 3 entries, in reading order.
    ASSERT_EQ(pack.mLightGroups.size(), 2u);
    const std::vector<K7EffectPreloadEntryLight>& key = pack.mLightGroups[Symbol("key")];
    ASSERT_EQ(key.size(), 3u);
    EXPECT_EQ(key[0].mEffectType, 8);
    EXPECT_EQ(key[1].mFeatures, Features({2}));
    EXPECT_EQ(key[2].mUserValue, 13u);
    EXPECT_TRUE(pack.mLightGroups[Symbol("fill")].empty());

    // What is read, the writer writes again.
    const std::vector<uint8_t> again = EncodeEffectPreloadPack({}, {}, pack.mLightGroups);
    K7EffectPreloadPack reread;
    ASSERT_TRUE(DecodeEffectPreloadPack(again.data(), again.size(), &reread, "again"));
    EXPECT_EQ(reread.mLightGroups.size(), 2u);
    EXPECT_EQ(reread.mLightGroups[Symbol("key")].size(), 3u);
}

TEST_F(PackTest, AWrongMagicIsAMismatchAndNothingPlays) {
    // The header promises one entry and zero bytes follow it, so this is not just a header with
    // nothing behind it. Only the fourth argument, the magic, is set to a foreign value here.
    const std::string bytes = preloadpacktest::Header(1, 0, 0, 0x12345678u).mText + std::string(44, '\0');
    K7EffectPreloadPack pack;
    EXPECT_FALSE(K7EffectPreload::ReadPack(Stream(bytes).get(), &pack));
    EXPECT_TRUE(pack.mEntries.empty());
    EXPECT_TRUE(pack.mLayouts.empty());
    char line[128];
    // The message prints both values as signed decimals, so the expected magic shows as a negative
    // number because its top bit is set.
    std::snprintf(line, sizeof line, "K7EffectPreload: Magic Mismatch! Found %d Expected %d\n", 0x12345678,
                  int32_t(0x87E10AD4u));
    EXPECT_EQ(Traced(line), 1) << "Found 305419896 Expected -2015294764";
    EXPECT_EQ(mLog.Count("refused the preload pack"), 1);

    // The first read has already left a trace line. Clearing makes the checks below speak only of
    // the Play call, which must stop before its opening "Preloading" line.
    mTraces.clear();
    EXPECT_FALSE(Play(bytes));
    EXPECT_TRUE(mCache.mStarted.empty());
    EXPECT_EQ(Traced("K7EffectPreload: Preloading"), 0) << "stopped at the read";
    EXPECT_FALSE(Play("AD4")) << "shorter than a header";
}

TEST_F(PackTest, PacksWhoseCountsTheBytesCannotHoldAreRefusedWithOneLine) {
    for (const preloadpacktest::RefusedPack& refused : preloadpacktest::RefusedPacks()) {
        // Cleared for each pack so that the single line demanded below comes from this read alone.
        mLog.Clear();
        K7EffectPreloadPack pack;
        EXPECT_FALSE(K7EffectPreload::ReadPack(Stream(refused.mBytes, refused.mName).get(), &pack)) << refused.mName;
        // A refused pack must leave nothing half-filled behind: the three containers are empty and
        // the stored entry count is back to 0, even if some records were readable.
        EXPECT_TRUE(pack.mEntries.empty() && pack.mLayouts.empty() && pack.mLightGroups.empty()) << refused.mName;
        EXPECT_EQ(pack.mEntryCount, 0u) << refused.mName;
        const std::vector<std::string> lines = mLog.Lines();
        ASSERT_EQ(lines.size(), 1u) << refused.mName;
        // The line has to contain the address of the stream, which is built from the case's name,
        // so the log tells which pack was refused.
        EXPECT_NE(lines[0].find(ResourceAddress(Symbol(refused.mName)).ToString().c_str()), std::string::npos)
            << lines[0];

        EXPECT_FALSE(K7EffectPreload::PlayPack("refused", Stream(refused.mBytes).get(), 0, 1, true));
        EXPECT_TRUE(mCache.mStarted.empty()) << refused.mName << ": nothing is preloaded";
    }
    // The same words with what they promise are taken.
    EXPECT_TRUE(Play(preloadpacktest::GoodPack()));
    // The good pack has three entries. Playing it at the end shows that the refusals left the
    // player and the cache double usable.
    EXPECT_EQ(mCache.mStarted.size(), 3u);
}

TEST_F(PackTest, AnEntryNamingALayoutThePackLacksRefusesThePackAndIsNamed) {
    // Six entries over two layouts: the bad number at the front, inside the
    // records checked four at a time, and among the last two.
    struct Case {
        // Two layouts allow the numbers 0 and 1, plus -1 for none. The cases try the first number
        // too high, the first too low, and both ends of the 32-bit range.
        uint32_t at;
        int32_t layout;
    } const cases[] = {{0, 2}, {3, -2}, {2, INT32_MIN}, {4, INT32_MAX}, {5, 2}, {5, -2}};
    for (const Case& c : cases) {
        Bytes b = preloadpacktest::Header(6, 2, 0);
        preloadpacktest::Layout(b, 2, 2, 1, 0);
        preloadpacktest::Layout(b, 1, 3, 2, 4);
        // The good entries cycle through -1, 0 and 1, which are valid here, so the one bad number
        // is the only ground for refusal. The log must name both its position and its value.
        for (uint32_t i = 0; i < 6; ++i)
            preloadpacktest::Entry(b, 8, {}, 0, i == c.at ? c.layout : int32_t(i % 3) - 1, 0.0f);
        mLog.Clear();
        mCache.mStarted.clear();
        EXPECT_FALSE(Play(b.mText)) << c.at;
        EXPECT_TRUE(mCache.mStarted.empty()) << c.at << ": nothing is preloaded";
        char reason[64];
        std::snprintf(reason, sizeof reason, "entry %u names layout %d of 2", c.at, c.layout);
        EXPECT_EQ(mLog.Count(reason), 1) << reason;
    }
}

// ---- playback ------------------------------------------------------------------------------------

TEST_F(PackTest, AnEmptyPackSaysSoAndWaitsForNothing) {
    EXPECT_TRUE(K7EffectPreload::PlayPack("empty", Stream(preloadpacktest::Header(0, 0, 0).mText).get(), 2.5f, 0,
                                          false));
    // An empty pack still traces four lines: the opening, the skipped count, the missed count and
    // the time spent. It returns true, since having nothing to play is no failure.
    EXPECT_EQ(mTraces.size(), 4u);
    EXPECT_EQ(TraceStarting("K7EffectPreload: Preloading"),
              "K7EffectPreload: Preloading 0 shaders in pack \"empty\" (" +
                  std::string(ResourceAddress(Symbol("test.k7fxpreloadpack")).ToString().c_str()) +
                  ") at time 2.500000 and priority NORMAL, blocking time 0.000000\n");
    EXPECT_EQ(Traced("K7EffectPreload: Skipped 0 in pack \""), 1);
    EXPECT_EQ(Traced("K7EffectPreload: Missed on 0 Shader Preloads out of 0\n"), 1);
    EXPECT_EQ(Traced("K7EffectPreload: Spent "), 1);
    EXPECT_TRUE(mCache.mStarted.empty());
    // With no jobs there is no handle to combine, so the frame gets no dependency at all rather
    // than an empty one.
    EXPECT_TRUE(mCache.mDependencies.empty());
}

TEST_F(PackTest, TheOpeningLineNamesThePriorityAndTheBlockingTime) {
    // Priorities -1, 0 and 1 have names and any other prints as Unknown, yet 4 is passed on to the
    // cache unchanged. A blocking call prints 999999 seconds and a non-blocking one 0.
    struct Case {
        int32_t priority;
        bool blocking;
        const char* text;
    } const cases[] = {{-1, false, "priority LOW, blocking time 0.000000"},
                       {0, true, "priority NORMAL, blocking time 999999.000000"},
                       {1, true, "priority CRITICAL, blocking time 999999.000000"},
                       {4, false, "priority Unknown, blocking time 0.000000"}};
    for (const Case& c : cases) {
        // TraceStarting returns the first match, so without this every round would look at the
        // line of the first one.
        mTraces.clear();
        ASSERT_TRUE(Play(preloadpacktest::GoodPack(), 0, c.priority, c.blocking));
        EXPECT_NE(TraceStarting("K7EffectPreload: Preloading 3 shaders").find(c.text), std::string::npos)
            << TraceStarting("K7EffectPreload: Preloading");
        for (const CacheDouble::Started& s : mCache.mStarted)
            EXPECT_EQ(s.mPriority, c.priority);
        mCache.mStarted.clear();
    }
}

TEST_F(PackTest, EntriesPlayInFileOrderWithTheirResolvedLayoutsPassDataAndJobTimes) {
    ASSERT_TRUE(Play(preloadpacktest::GoodPack(), 2.0f));
    ASSERT_EQ(mCache.StartedTypes(), (std::vector<int32_t>{8, 12, 74}));
    // The layout records are resolved in file order: the stand-in's copies 0 and 1.
    ASSERT_EQ(mCache.mLayouts.size(), 2u);
    EXPECT_EQ(mCache.mLayouts[0].mAttributeCount, 2u);
    EXPECT_EQ(mCache.mLayouts[1].mHeaderWord1, 4u);
    // The entries must point at the cache's copies. Pointers into the decoded pack would dangle
    // once playback is over.
    EXPECT_EQ(mCache.mStarted[0].mEntry.mpLayout, &mCache.mLayouts[0]);
    EXPECT_EQ(mCache.mStarted[1].mEntry.mpLayout, &mCache.mLayouts[1]);
    EXPECT_EQ(mCache.mStarted[2].mEntry.mpLayout, nullptr) << "layout -1";
    EXPECT_EQ(mCache.mStarted[1].mEntry.mState, Pass(7, 8, 9));
    EXPECT_EQ(mCache.mStarted[1].mEntry.mUserValue, 0xABCDEF0123ull);
    // Read after playback, so the sums below hold only if the engine's total time has not moved
    // since. A job's time is the play time plus the entry's own time plus this value: for the
    // second entry 2 + 0.25 + engineTime.
    const float engineTime = GameEngine::GetTotalTime();
    EXPECT_FLOAT_EQ(mCache.mStarted[0].mJobTime, 2.0f + engineTime);
    EXPECT_FLOAT_EQ(mCache.mStarted[1].mJobTime, 2.25f + engineTime);
    EXPECT_FLOAT_EQ(mCache.mStarted[2].mJobTime, 3.5f + engineTime);
}

TEST_F(PackTest, MissingVariantsAreCountedAsMisses) {
    // The double reports these two types as absent, so only 12 is started. The total in the
    // message is the pack's entry count, 3, and not the number started.
    mCache.mMissing = {8, 74};
    ASSERT_TRUE(Play(preloadpacktest::GoodPack()));
    EXPECT_EQ(mCache.StartedTypes(), (std::vector<int32_t>{12}));
    EXPECT_EQ(Traced("K7EffectPreload: Missed on 2 Shader Preloads out of 3\n"), 1);
}

TEST_F(PackTest, WithoutAQualitySettingTheEightShadowEffectsAreSkipped) {
    Bytes b = preloadpacktest::Header(10, 0, 0);
    // One entry for each type from 67 to 76, so the pack covers the eight skipped shadow effects
    // and the two in the same range, 67 and 74, that are played anyway.
    for (int32_t type = 67; type <= 76; ++type)
        preloadpacktest::Entry(b, type, {}, 0, -1, 0.0f);
    RenderConfig::SetShadowQuality(2);
    ASSERT_NE(RenderConfig::GetShadowQuality(), 0);
    ASSERT_TRUE(Play(b.mText));
    EXPECT_EQ(mCache.mStarted.size(), 10u);
    EXPECT_EQ(Traced("K7EffectPreload: Skipped 0 in pack"), 1);

    mCache.mStarted.clear();
    mTraces.clear();
    // At setting 0 the types 68 to 73, 75 and 76 are skipped, eight of ten. They appear in the
    // skipped count and not among the misses, while the total stays at 10.
    RenderConfig::SetShadowQuality(0);
    ASSERT_TRUE(Play(b.mText));
    EXPECT_EQ(mCache.StartedTypes(), (std::vector<int32_t>{67, 74}));
    EXPECT_EQ(GetEffectTypeName(74), std::string("EnvLightShadowApply_DirectionalBlend"));
    EXPECT_EQ(Traced("K7EffectPreload: Skipped 8 in pack \"" +
                     std::string(ResourceAddress(Symbol("test.k7fxpreloadpack")).ToString().c_str()) + "\"\n"),
              1);
    EXPECT_EQ(Traced("K7EffectPreload: Missed on 0 Shader Preloads out of 10\n"), 1) << "skipped is no miss";
}

// The features 60 to 78 of a played entry, as a list.
std::vector<int> QualityBits(const K7EffectFeatures& f) {
    std::vector<int> set;
    // Only these seven features are looked at. Feature 1 stands for those the quality rules must
    // leave alone. The list is ascending, so the result compares directly with the ascending lists
    // in the cases.
    for (int n : {1, 60, 64, 65, 76, 77, 78})
        if (f.Has(n)) set.push_back(n);
    return set;
}

// A new entry: no effect (219), no features, pass data, layout, time or
// material.
TEST(PreloadRecords, ANewEntryIsOfNoEffectAndEmpty) {
    const K7EffectPreloadEntry entry;
    EXPECT_EQ(entry.mEffectType, 219);
    EXPECT_EQ(entry.mFeatures, K7EffectFeatures());
    for (uint32_t w : entry.mState.mData)
        EXPECT_EQ(w, 0u);
    EXPECT_EQ(entry.mpLayout, nullptr);
    EXPECT_EQ(entry.mTime, 0.0f);
    EXPECT_EQ(entry.mUserValue, 0u);
}

TEST(PreloadQuality, TheTierRewritesFeatures76To78AndTheContextFeatures60To65) {
    // With 76 set, tier 0 clears 76 to 78, tier 1 leaves just 76, tier 2 sets all three and tier 3
    // sets 76 and 77. In the fourth case the input has only 76, and tier 2 adds 77 and 78. Feature
    // 65 survives only at level 3 with a setting above 0.
    struct Case {
        int32_t level, tier, setting;
        bool glow, deferred;
        std::vector<int> in, out;
    } const cases[] = {
        // Feature 76 set: 76 to 78 from the tier.
        {4, 0, 0, true, false, {1, 76, 77, 78}, {1}},
        {0, 1, 1, true, false, {1, 76}, {1, 76}},
        {0, 1, 1, true, false, {76, 78}, {76}},
        {3, 2, 1, true, false, {76}, {76, 77, 78}},
        {0, 3, 1, true, false, {76, 78}, {76, 77}},
        {0, 7, 1, true, false, {76, 78}, {76, 78}},  // another tier leaves them
        {0, 2, 1, true, false, {77, 78}, {77, 78}},  // without 76: kept
        // 60 with deferred shadows, 64 without glow, 65 unless Low with a setting.
        {1, 1, 1, true, true, {60, 64, 65}, {64}},
        {0, 1, 1, false, false, {60, 64, 65}, {60}},
        {3, 1, 2, true, false, {60, 64, 65}, {60, 64, 65}},
        {3, 1, 0, true, false, {60, 64, 65}, {60, 64}},
        {2, 1, 2, true, true, {60, 64, 65}, {64}},
    };
    for (const Case& c : cases) {
        K7EffectPreloadQuality q;
        q.mLevel = c.level;
        q.mTier = c.tier;
        q.mSetting = c.setting;
        q.mbGlow = c.glow;
        q.mbDeferredShadows = c.deferred;
        K7EffectFeatures f;
        for (int n : c.in)
            f.Set(n);
        q.Apply(f);
        EXPECT_EQ(QualityBits(f), c.out) << "level " << c.level << " tier " << c.tier;
    }
    K7EffectPreloadQuality q;
    // Skipping depends on the setting alone here: at 0 the listed types are skipped, and at 1 even
    // type 68 is played.
    q.mSetting = 0;
    std::vector<int32_t> skipped;
    for (int32_t type = 60; type < 80; ++type)
        if (q.Skips(type)) skipped.push_back(type);
    EXPECT_EQ(skipped, (std::vector<int32_t>{68, 69, 70, 71, 72, 73, 75, 76}));
    // The type is read from the file and can hold any 32-bit value. These would overflow or land
    // inside the range if an offset were subtracted carelessly, so each must simply be answered
    // with false.
    for (int32_t type : {INT32_MIN, INT32_MIN + 67, -1, INT32_MAX})
        EXPECT_FALSE(q.Skips(type)) << type << " is a stored word like any other";
    q.mSetting = 1;
    EXPECT_FALSE(q.Skips(68));
}

TEST_F(PackTest, PlaybackTakesTheQualityContextOfTheConfigurationAndTheDevice) {
    Bytes b = preloadpacktest::Header(1, 0, 0);
    preloadpacktest::Entry(b, 8, Features({1, 60, 64, 65, 76, 77, 78}), 0, -1, 0.0f);
    // Replays the one-entry pack and returns the features it was started with. If anything but one
    // entry was started the list is empty, so the comparison fails without reading past the end of
    // mStarted.
    auto played = [&]() {
        mCache.mStarted.clear();
        EXPECT_TRUE(Play(b.mText));
        return mCache.mStarted.size() == 1u ? QualityBits(mCache.mStarted[0].mEntry.mFeatures) : std::vector<int>{};
    };
    RenderConfig::SetShadowQuality(1);
    ASSERT_TRUE(RenderConfig::IsGlowEnabled());
    const K7EffectPreloadQuality high = K7EffectPreloadQuality::Current();
    EXPECT_EQ(high.mLevel, 0);
    EXPECT_EQ(high.mTier, 1);
    EXPECT_EQ(high.mSetting, 1);
    EXPECT_FALSE(high.mbDeferredShadows);
    // At level 0 and tier 1, 65 is dropped because the level is not 3, and 77 and 78 are dropped
    // by the tier. 60 stays because there are no deferred shadows, and 64 because glow is on.
    EXPECT_EQ(played(), (std::vector<int>{1, 60, 64, 76}));

    RenderConfig::SetFeatureEnabled(1, false);
    EXPECT_EQ(played(), (std::vector<int>{1, 60, 76})) << "glow off";
    // Glow is put back so that the second half starts from the default configuration and differs
    // only in level and device flags.
    RenderConfig::SetFeatureEnabled(1, true);

    // Mid (the desktop's other level) on a high-tier device: tier 3, deferred shadows.
    ScopedDeviceFlags flags((1u << 15) | (1u << 19));
    RenderConfig::SetQualityLevel(1);
    const K7EffectPreloadQuality mid = K7EffectPreloadQuality::Current();
    ASSERT_EQ(mid.mLevel, 1);
    EXPECT_EQ(mid.mTier, 3);
    EXPECT_TRUE(mid.mbDeferredShadows);
    // Deferred shadows remove 60, the level removes 65, and tier 3 keeps 76 and 77 but drops 78.
    // Whether glow is on at this level is left to the configuration, so 64 is expected only when
    // the context says so.
    std::vector<int> expected{1};
    if (mid.mbGlow) expected.push_back(64);
    for (int n : {76, 77})
        expected.push_back(n);
    EXPECT_EQ(played(), expected);
}

TEST_F(PackTest, TheInFlightBudgetStopsPlaybackAt99999) {
    Bytes b = preloadpacktest::Header(5, 0, 0);
    for (int32_t type : {30, 31, 32, 33, 34})
        preloadpacktest::Entry(b, type, {}, 0, -1, 0.0f);
    mCache.mMissing = {30};
    // Leaves room for two more. Type 30 is missing and uses none of it, 31 and 32 take both
    // places, and playback stops before 33. Stopping early still returns true.
    mCache.mInFlight = kEffectPreloadBudget - 2;
    ASSERT_TRUE(Play(b.mText));
    EXPECT_EQ(mCache.StartedTypes(), (std::vector<int32_t>{31, 32})) << "a miss takes no room";
    EXPECT_EQ(Traced("K7EffectPreload: Missed on 1 Shader Preloads out of 5\n"), 1)
        << "the rest is neither played nor counted";

    mCache.mStarted.clear();
    // With the budget already used up nothing starts, and the call still succeeds.
    mCache.mInFlight = kEffectPreloadBudget;
    ASSERT_TRUE(Play(b.mText));
    EXPECT_TRUE(mCache.mStarted.empty());
}

TEST_F(PackTest, TheJobsAreCombinedIntoTheFramesDependencyAndWaitedFor) {
    // The double now returns job handles. Three entries start but type 12 returns an empty handle,
    // so only two jobs are made.
    mCache.mbJobs = true;
    mCache.mEmptyHandleType = 12;  // started, nothing to wait for
    ASSERT_TRUE(Play(preloadpacktest::GoodPack()));
    ASSERT_EQ(mCache.mJobs.size(), 2u);
    // The count is updated by the jobs themselves, hence the atomic load. Play blocks by default,
    // so both must have run by the time it returns, without a wait in the test.
    EXPECT_EQ(mCache.mJobsRun.load(), 2) << "every job completed on return";
    // The frame receives one combined handle instead of one per entry. The empty handle adds no
    // job to it, and its two jobs keep the order in which they were started.
    ASSERT_EQ(mCache.mDependencies.size(), 1u);
    const JobHandleBase& all = mCache.mDependencies[0];
    EXPECT_EQ(all.GetJobCount(), 2);
    EXPECT_TRUE(all.IsComplete());
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(all.GetJob(i), mCache.mJobs[size_t(i)].GetJob(0));
}

}  // namespace effectpreloadpack_test
