// The sound modules' value types and glue: the voice bank set through the
// binary stream (current and version 4) and JSON, reading that adds to what
// is held, refusing bad counts and stopping at the first bad element; bank
// names that name the bank type after a copy; the ambience handle written by
// name and read from older streams as text, its from-string with the
// "ambience" extension and its refusal of another class; the key-callback
// delegates' equality; the descriptions start-up registers, the modules'
// agent members and the foot monitors'; and the module files written by
// their own writers, merged again without a change.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/sound/common/soundambience.h"
#include "gameengine/sound/voice/soundbankset.h"
#include "gameengine/sound/modules/soundfootsteps.h"
#include "gameengine/sound/system/soundinterfaces.h"
#include "gameengine/sound/modules/soundmoduletypes.h"
#include "gameengine/sound/modules/soundplaybackmodules.h"
#include "gameengine/sound/system/soundvoicespeaker.h"
#include "sound/soundfixture.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"

namespace soundmoduletypes_test {

using Bytes = MemoryMetaStream::Bytes;

// Builds the set by inserting one name at a time, so a repeated name is held once and the order of
// the arguments does not matter.
SoundBankSet Banks(std::initializer_list<const char*> names) {
    SoundBankSet set;
    for (const char* name : names)
        set.insert(SoundBankFileName(Symbol(name)));
    return set;
}

// Serializes through the type's own description, as the engine does. The value is taken by
// non-const reference because the same operation also reads. A failure is reported as a test
// failure, but the bytes written so far are still returned.
template <class T>
Bytes Written(T& value) {
    MemoryMetaStream out;
    EXPECT_EQ(Meta::PerformOperation(&value, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize, &out),
              eMetaOp_Succeed);
    return out.GetBytes();
}

// Runs the same operation as Written on a stream opened over the bytes. The version is what the
// stream claims to be and does not change the bytes. The result is returned unchecked so that a
// test can expect a failure, and the value is not cleared first, so what it already holds takes
// part in the read.
template <class T>
int32_t Read(const Bytes& bytes, T& value, int32_t version = MetaStream::kWriteVersion) {
    MemoryMetaStream in(bytes, version);
    return Meta::PerformOperation(&value, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize, &in);
}

// No target stream is given, so the JSON stream gathers the text itself and hands it over when
// closed. If nothing is handed over, the result is an empty string.
template <class T>
std::string JsonOf(T& value) {
    MetaStream_JSON stream;
    bool compress = false;
    EXPECT_TRUE(stream.BeginWrite(nullptr, &compress));
    EXPECT_EQ(Meta::PerformOperation(&value, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    Ptr<DataStream> text;
    stream.CloseAndDetachStream(text);
    const Bytes bytes = text ? ReadAll(text) : Bytes();
    return std::string(bytes.begin(), bytes.end());
}

// Returns -1 without touching the value when the stream cannot be attached to the text, and
// otherwise the result of the operation.
template <class T>
int32_t FromJson(const std::string& text, T& value) {
    MetaStream_JSON stream;
    bool compress = false;
    if (!stream.Attach(MakeMemoryStream(Bytes(text.begin(), text.end())), MetaStream::eMode_Read, &compress))
        return -1;
    const int32_t result =
        Meta::PerformOperation(&value, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize, &stream);
    stream.Close();
    return result;
}

class SoundModuleTypesTest : public soundtest::HandleTableTest {
protected:
    // The name is appended straight to the folder, so the folder's path has to end in a separator.
    Bytes ReadResource(const char* name) {
        const std::string text = ReadText(std::string(folder.Folder().c_str()) + name);
        return Bytes(text.begin(), text.end());
    }
    // Opened as binary so that no line ending is translated and the bytes can be compared. A file
    // that cannot be opened gives an empty string and no error, which is why the caller checks for
    // emptiness.
    static std::string ReadText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(SoundModuleTypesTest, ABankSetReadsBackFromEveryStreamAndAddsToWhatIsHeld) {
    SoundBankSet stored = Banks({"a.bank", "b.bank"});
    const Bytes bytes = Written(stored);
    SoundBankSet json;
    ASSERT_EQ(FromJson(JsonOf(stored), json), eMetaOp_Succeed);
    EXPECT_TRUE(json == stored) << "JSON";
    SoundBankSet older;
    // The very bytes written at the current version are read again under version 4, so a bank set
    // has the same layout in both.
    ASSERT_EQ(Read(bytes, older, 4), eMetaOp_Succeed) << "a version 4 stream";
    EXPECT_TRUE(older == stored);
    SoundBankSet held = Banks({"c.bank"});
    ASSERT_EQ(Read(bytes, held), eMetaOp_Succeed);
    EXPECT_TRUE(held == Banks({"a.bank", "b.bank", "c.bank"})) << "reading adds; the set is not emptied";
    // The type is not taken from the stream, so elements made while reading must end up naming the
    // bank type on their own.
    for (const SoundBankFileName& bank : held)
        EXPECT_EQ(bank.GetType(), GetMetaClassDescription<SoundEventBankDummy>()) << "each names the bank type";
    SoundBankSet empty;
    SoundBankSet none;
    // An empty set still writes its count, and reading that back succeeds and adds nothing.
    ASSERT_EQ(Read(Written(empty), none), eMetaOp_Succeed);
    EXPECT_TRUE(none.empty());
}

TEST_F(SoundModuleTypesTest, ABankSetRefusesBadCountsAndStopsAtTheFirstBadElement) {
    SoundBankSet stored = Banks({"a.bank", "b.bank", "c.bank"});
    const Bytes good = Written(stored);
    // Makes sure that there are elements behind the four bytes of the count, which the cases below
    // overwrite or cut.
    ASSERT_GT(good.size(), 4u);
    // The stream begins with the element count in four bytes. Each call changes a copy, so the
    // good bytes stay whole for the other cases.
    const auto withCount = [&](int32_t count) {
        Bytes bytes = good;
        std::memcpy(bytes.data(), &count, 4);
        return bytes;
    };
    // The number kept is how many elements the set holds after the failed read. Bad counts are
    // refused before the first element, so they keep none.
    struct Case {
        const char* what;
        Bytes bytes;
        size_t kept;
    };
    // In the cut case the three names take equal space, so one element is (size - 4) / 3 bytes.
    // With elements of 8 bytes the whole is 28, and the cut falls at 8 + 4 + 3 = 15: the first
    // element is complete and the second has only 3 of its bytes. The count still says three.
    const Case cases[] = {
        {"a negative count", withCount(-1), 0},
        {"a count beyond the bytes left", withCount(1 << 20), 0},
        {"cut inside the second element", Bytes(good.begin(), good.begin() + (good.size() - 4) / 3 + 4 + 3), 1},
    };
    for (const Case& c : cases) {
        SoundBankSet read;
        // Failing does not undo what was read: the elements before the bad one stay in the set.
        EXPECT_EQ(Read(c.bytes, read), eMetaOp_Fail) << c.what;
        EXPECT_EQ(read.size(), c.kept) << c.what;
    }
}

TEST_F(SoundModuleTypesTest, ACopiedBankNameNamesTheBankTypeAgain) {
    SoundBankFileName name(Symbol("vo.bank"));
    // Given a different type on purpose, so that an assignment that carried the type along would
    // be noticed.
    FileNameBase plain(Symbol("x"), GetMetaClassDescription<FileNameBase>());
    SoundBankFileName copy(name);
    EXPECT_EQ(copy.GetType(), GetMetaClassDescription<SoundEventBankDummy>());
    // The cast picks the base class's assignment, the one that knows nothing of the bank type. The
    // name must change while the type stays.
    static_cast<FileNameBase&>(copy) = plain;
    EXPECT_EQ(copy.GetFileName(), Symbol("x"));
    EXPECT_EQ(copy.GetType(), GetMetaClassDescription<SoundEventBankDummy>()) << "assignment keeps the type";
    // Difference keeps what is in the first set and not in the second: {a, b, c} without {b}
    // leaves a and c.
    const std::vector<SoundBankFileName> only = SoundBankSets::Difference(Banks({"a", "b", "c"}), Banks({"b"}));
    ASSERT_EQ(only.size(), 2u);
    EXPECT_EQ(only[0].GetFileName(), Symbol("a"));
    EXPECT_EQ(only[1].GetFileName(), Symbol("c"));
}

// The bank resource stands for a file the sound system opens itself: the
// loader never queues it, and it is found by its extension.
TEST_F(SoundModuleTypesTest, TheBankTypeIsFoundByExtensionAndKeptOutOfTheLoader) {
    MetaClassDescription* bank = GetMetaClassDescription<SoundEventBankDummy>();
    EXPECT_STREQ(bank->mExtension, "bank");
    // Compared with the whole mask because both of its bits must be set. A test for nonzero would
    // pass with just one of them.
    EXPECT_EQ(bank->GetFlags() & 0x6000000u, 0x6000000u);
    EXPECT_EQ(MetaClassDescription::FindByExtension("bank"), bank);
    EXPECT_EQ(bank->mFirstMember, nullptr);
}

TEST_F(SoundModuleTypesTest, TheAmbienceHandleIsWrittenByNameAndReadFromOlderStreamsAsText) {
    using AmbienceHandle = Handle<SoundAmbience::AmbienceDefinition>;
    // No such resource is written in this test, so the handle is made, written and read by name
    // alone, with nothing to load behind it.
    AmbienceHandle forest(ResourceAddress(Symbol("forest.ambience")),
                          GetMetaClassDescription<SoundAmbience::AmbienceDefinition>());
    const Bytes current = Written(forest);
    // A Symbol is stored as its 64-bit CRC, so the whole stream is eight bytes, with neither type
    // nor text.
    EXPECT_EQ(current, golden::U64(Symbol("forest.ambience").GetCRC())) << "the name's Symbol alone";
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t version;
    };
    // The format changes between versions 4 and 5: version 5 already reads the current bytes,
    // while version 4 expects the name spelled out as text.
    const Case cases[] = {
        {"current", current, MetaStream::kWriteVersion},
        {"version 5", current, 5},
        {"version 4, by text", golden::Text("forest.ambience"), 4},
    };
    for (const Case& c : cases) {
        AmbienceHandle read;
        ASSERT_EQ(Read(c.bytes, read, c.version), eMetaOp_Succeed) << c.what;
        EXPECT_EQ(read.GetObjectName(), Symbol("forest.ambience")) << c.what;
        // The type is not part of the stream, so reading has to leave the handle with the ambience
        // type.
        EXPECT_EQ(read.GetTypeDescription(), GetMetaClassDescription<SoundAmbience::AmbienceDefinition>()) << c.what;
    }
    AmbienceHandle json;
    ASSERT_EQ(FromJson(JsonOf(forest), json), eMetaOp_Succeed);
    EXPECT_EQ(json.GetObjectName(), Symbol("forest.ambience")) << "JSON";
}

TEST_F(SoundModuleTypesTest, AmbienceFromStringAddsTheExtensionAndRefusesAnotherClass) {
    // The temporary definition lives until the end of the full statement, long enough for its
    // bytes to be taken.
    WriteResource("forest.ambience", soundtest::StoredBytes(*std::make_unique<SoundAmbience::AmbienceDefinition>()));
    // The file exists, so the failure expected for it below comes from its class and not from a
    // missing resource.
    WriteResource("tone.wav", {0});
    struct Case {
        const char* text;
        int32_t result;
        const char* name;  // null: the empty handle
    };
    // A name without an extension gets one and a name that has it is not given a second. The empty
    // text, with its leading space, counts as success and leaves the handle empty, whereas another
    // class's file fails and leaves it empty too.
    const Case cases[] = {
        {"forest", eMetaOp_Succeed, "forest.ambience"},
        {"forest.ambience", eMetaOp_Succeed, "forest.ambience"},
        {" (empty)", eMetaOp_Succeed, nullptr},
        {"tone.wav", eMetaOp_Fail, nullptr},
    };
    for (const Case& c : cases) {
        Handle<SoundAmbience::AmbienceDefinition> handle;
        // The operation takes its text as a pointer to a String, so the literal is first copied
        // into one.
        String text(c.text);
        EXPECT_EQ(Meta::PerformOperation(&handle, GetMetaClassDescription<Handle<SoundAmbience::AmbienceDefinition>>(),
                                         nullptr, MetaOperation_FromString, &text),
                  c.result)
            << c.text;
        if (c.name)
            EXPECT_EQ(handle.GetObjectName(), Symbol(c.name)) << c.text;
        else
            EXPECT_TRUE(handle.IsEmpty()) << c.text;
    }
}

TEST_F(SoundModuleTypesTest, KeyCallbackDelegatesAreEqualForTheSameObjectAndMember) {
    VoiceSpeaker speaker, other;
    Footsteps2* steps = nullptr;  // delegates only need the address
    // Raw memory of the right size and alignment stands in for the object. No constructor runs, so
    // it may only lend its address and no delegate on it may be called.
    alignas(Footsteps2) unsigned char storage[sizeof(Footsteps2)];
    steps = reinterpret_cast<Footsteps2*>(storage);
    // Takes over both delegates and deletes them after comparing, so a caller must not use them
    // again. A null on either side counts as unequal.
    const auto equal = [](FunctionBase* a, FunctionBase* b) {
        const bool same = a && b && a->IsEqual(b);
        delete a;
        delete b;
        return same;
    };
    // The cases hold functions that make delegates, not delegates themselves, because every
    // comparison uses up the pair it is given.
    struct Case {
        const char* what;
        std::function<FunctionBase*()> first, second;
        bool equal;
    };
    const Case cases[] = {
        {"the bank set key twice", [&] { return MakeMethodDelegate(&speaker, &VoiceSpeaker::SetBanks); },
         [&] { return MakeMethodDelegate(&speaker, &VoiceSpeaker::SetBanks); }, true},
        {"another speaker", [&] { return MakeMethodDelegate(&speaker, &VoiceSpeaker::SetBanks); },
         [&] { return MakeMethodDelegate(&other, &VoiceSpeaker::SetBanks); }, false},
        {"the two voice event keys", [&] { return MakeMethodDelegate(&speaker, &VoiceSpeaker::SetVoiceEvent); },
         [&] { return MakeMethodDelegate(&speaker, &VoiceSpeaker::SetAltVoiceEvent); }, false},
        {"a bank and a bank map", [&] { return MakeMethodDelegate(steps, &Footsteps2::SetDefaultBank); },
         [&] { return MakeMethodDelegate(steps, &Footsteps2::SetBanks); }, false},
        {"the bank map twice", [&] { return MakeMethodDelegate(steps, &Footsteps2::SetBanks); },
         [&] { return MakeMethodDelegate(steps, &Footsteps2::SetBanks); }, true},
    };
    // Equality needs both parts to match: the same member on another speaker differs, and so does
    // another member on the same speaker.
    for (const Case& c : cases)
        EXPECT_EQ(equal(c.first(), c.second()), c.equal) << c.what;
}

// Start-up registration calls the getter of every name of its list that an
// installed catalogue holds; the sound area's catalogue holds these.
TEST_F(SoundModuleTypesTest, StartUpRegistersTheBanksTheirMapsAndTheBankSet) {
    // Has to come first, since the lookups below search only the catalogues that are installed.
    Meta::InstallAreaCatalogues();
    // Names are looked up as text and must match to the letter, including the space between
    // closing brackets. The material map's name is two adjacent literals that join into one entry.
    for (const char* name : {"FootSteps::FootstepBank", "Footsteps2::FootstepBank",
                             "Map<Symbol,FootSteps::FootstepBank,less<Symbol> >",
                             "Map<Symbol,Footsteps2::FootstepBank,less<Symbol> >",
                             "Set<FileName<SoundEventBankDummy>,less<FileName<SoundEventBankDummy> > >",
                             "Map<SoundFootsteps::EnumMaterial,DCArray<Handle<SoundData> >,"
                             "less<SoundFootsteps::EnumMaterial> >",
                             "FileName<SoundEventBankDummy>"}) {
        const MetaCatalogueEntry* entry = Meta::FindCatalogueEntry(name);
        ASSERT_NE(entry, nullptr) << name;
        // An entry holds a getter for its description, so the description is fetched through it
        // before its state is checked.
        EXPECT_TRUE(entry->mGetter()->IsRegistered()) << name;
    }
}

// The modules made by type describe their agent pointer, first in a voice
// speaker; a foot monitor has no stored members, and its array has the
// array's three.
TEST_F(SoundModuleTypesTest, TheModulesDescribeTheirAgentAndTheFootMonitorsTheirArray) {
    struct Member {
        const char* name;
        MetaClassDescription* type;
    };
    struct Case {
        const char* what;
        MetaClassDescription* description;
        std::vector<Member> members;
    };
    // The expected type for the agent member is the general Ptr<PtrBase>, whichever module holds
    // the pointer.
    MetaClassDescription* agent = GetMetaClassDescription<Ptr<PtrBase>>();
    MetaClassDescription* int32 = GetMetaClassDescription<int32_t>();
    const Case cases[] = {
        {"footsteps", GetMetaClassDescription<FootSteps>(), {{"mpAgent", agent}}},
        {"voice speaker", GetMetaClassDescription<VoiceSpeaker>(), {{"mpAgent", agent}}},
        {"foot monitor", GetMetaClassDescription<FootSteps::FootStepMonitor>(), {}},
        {"foot monitors",
         GetMetaClassDescription<DCArray<FootSteps::FootStepMonitor>>(),
         {{"Baseclass_ContainerInterface", GetMetaClassDescription<ContainerInterface>()},
          {"mSize", int32},
          {"mCapacity", int32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.description, nullptr);
        EXPECT_TRUE(c.description->IsRegistered());
        size_t i = 0;
        // Walks the linked member list beside the expected one. The ASSERT stops before indexing
        // past the expected members when there are too many, and the count after the loop catches
        // too few.
        for (MetaMemberDescription* m = c.description->mFirstMember; m; m = m->mNextMember, ++i) {
            ASSERT_LT(i, c.members.size()) << m->mName;
            EXPECT_STREQ(m->mName, c.members[i].name);
            EXPECT_EQ(m->mMemberType, c.members[i].type) << m->mName;
        }
        EXPECT_EQ(i, c.members.size());
    }
    const MetaMemberDescription* first = GetMetaClassDescription<VoiceSpeaker>()->mFirstMember;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mOffset, 0) << "first in the object";
}

TEST_F(SoundModuleTypesTest, ModuleFilesHoldTheirKeysAndMergeAgainUnchanged) {
    // Drops writers left by anything that ran before, so that WriteAll runs just the ones
    // installed on the next line.
    DefaultModuleFiles::ClearWriters();
    SoundModuleTypes::Install();
    DefaultModuleFiles::WriteAll(location.get());
    const char* const files[] = {FootSteps::kModuleFile,
                                 Footsteps2::kModuleFile,
                                 Sound3dInstance::kParamsFile,
                                 Sound3dInstance::kModuleFile,
                                 SoundSnapshotInstance::kModuleFile,
                                 SoundEventEmitterInstance::kModuleFile,
                                 VoiceSpeaker::kModuleFile};
    // The bytes after the first pass, in the order of the file list, kept for the comparison after
    // the second.
    std::vector<Bytes> first;
    for (const char* file : files) {
        first.push_back(ReadResource(file));
        EXPECT_FALSE(first.back().empty()) << file;
    }
    // Without this the second pass could work on the sets still in memory. Unloading makes it
    // start from the files the first pass stored.
    soundtest::UnloadEverything();
    DefaultModuleFiles::WriteAll(location.get());
    // Compared byte for byte, so even a reordered or repeated key would show up as a change.
    for (size_t i = 0; i < std::size(files); ++i)
        EXPECT_EQ(ReadResource(files[i]), first[i]) << files[i] << " changed on a second merge";
    struct Key {
        const char* file;
        Symbol key;
        float value;
    };
    // One known default from each of four files shows that the writers stored real values and not
    // just some bytes. Exact comparison holds because a float is stored and read back without
    // arithmetic.
    for (const Key& k : {Key{FootSteps::kModuleFile, FootSteps::kVolumeKey, 0.9f},
                         Key{Footsteps2::kModuleFile, Footsteps2::kFootUpHeightKey, 0.075f},
                         Key{Sound3dInstance::kModuleFile, Sound3dInstance::kMaxDistanceKey, 30.0f},
                         Key{SoundEventEmitterInstance::kModuleFile, SoundEventEmitterInstance::kMaxDistanceKey, 10.0f}}) {
        Handle<PropertySet> set(ResourceAddress(Symbol(k.file)), GetMetaClassDescription<PropertySet>());
        ASSERT_NE(set.GetObject(), nullptr) << k.file;
        const float* value = set.GetObject()->GetKeyValue<float>(k.key, true);
        ASSERT_NE(value, nullptr) << k.file;
        EXPECT_EQ(*value, k.value) << k.file;
    }
    // Takes the writers away again, so that tests running later in the same process do not inherit
    // them.
    SoundModuleTypes::Uninstall();
    DefaultModuleFiles::ClearWriters();
}

// The banks as the modules' keys store them: written, read back whole, and
// kept as the seeds of the module values' fuzz target (its first byte picks
// the type: 0 a footsteps bank, 1 a map of them, 2 an event footsteps bank,
// 3 a map of those, 4 a material sound map, 5 a bank set).
TEST_F(SoundModuleTypesTest, StoredBanksReadBackAndSeedTheFuzzTarget) {
    const auto sound = [](const char* name) {
        return Handle<SoundData>(ResourceAddress(Symbol(name)), GetMetaClassDescription<SoundData>());
    };
    FootSteps::FootstepBank steps;
    steps.mSounds.PushBack(sound("a.wav"));
    steps.mSounds.PushBack(sound("b.wav"));
    // A material with its own sounds, so that the nested map is stored and read back as well as
    // the plain list.
    steps.mMaterialFootsteps[SoundFootsteps::EnumMaterial(6)].PushBack(sound("grass.wav"));
    // Set to something other than the default 0, so that reading back 0 proves that the counter
    // was left out of the stream.
    steps.mNextSound = 5;  // not stored
    FootSteps::BankMap stepBanks;
    stepBanks[Symbol("boots")] = steps;
    Footsteps2::FootstepBank events;
    events.mEventName.mEventGuid = Symbol("{step}");
    events.mMaterialMap[SoundFootsteps::EnumMaterial(18)].mEventGuid = Symbol("{wood}");
    Footsteps2::BankMap eventBanks;
    eventBanks[Symbol("boots")] = events;
    SoundBankSet banks = Banks({"vo.bank", "vo2.bank"});

    // Read into a fresh bank, because reading into one already filled could hide an element that
    // was not stored.
    FootSteps::FootstepBank stepsBack;
    ASSERT_EQ(Read(Written(steps), stepsBack), eMetaOp_Succeed);
    EXPECT_EQ(stepsBack.mSounds.GetSize(), 2);
    EXPECT_EQ(stepsBack.mSounds[1].GetObjectName(), Symbol("b.wav"));
    // Asserted before begin() is dereferenced on the next line, which an empty map would not
    // allow.
    ASSERT_EQ(stepsBack.mMaterialFootsteps.size(), 1u);
    EXPECT_EQ(stepsBack.mMaterialFootsteps.begin()->first.mVal, 6);
    EXPECT_EQ(stepsBack.mNextSound, 0) << "the counters are not stored";
    Footsteps2::BankMap eventsBack;
    ASSERT_EQ(Read(Written(eventBanks), eventsBack), eMetaOp_Succeed);
    // Checked before the lookups, as operator[] would add an empty bank under a missing key. The
    // inner material lookup has the same effect, but there an added entry has an empty GUID and
    // fails the comparison.
    ASSERT_EQ(eventsBack.count(Symbol("boots")), 1u);
    EXPECT_EQ(eventsBack[Symbol("boots")].mEventName.mEventGuid, Symbol("{step}"));
    EXPECT_EQ(eventsBack[Symbol("boots")].mMaterialMap[SoundFootsteps::EnumMaterial(18)].mEventGuid,
              Symbol("{wood}"));

    // Puts the selector byte in front of the stored file, so seed(5, file) is one byte of value 5
    // followed by the bank set's bytes. The numbers have to agree with the types listed above the
    // test.
    const auto seed = [](uint8_t selector, const std::vector<uint8_t>& file) {
        std::string bytes(1, char(selector));
        bytes.append(file.begin(), file.end());
        return bytes;
    };
    // The bytes come from StoredBytes, the same form that is written as a resource elsewhere in
    // these tests, and not from Written, which gives the bare serialized value.
    ExpectCommittedSeed("sound/fuzz/modulevalues", "footstepbank", seed(0, soundtest::StoredBytes(steps)));
    ExpectCommittedSeed("sound/fuzz/modulevalues", "footstepbanks", seed(1, soundtest::StoredBytes(stepBanks)));
    ExpectCommittedSeed("sound/fuzz/modulevalues", "eventbank", seed(2, soundtest::StoredBytes(events)));
    ExpectCommittedSeed("sound/fuzz/modulevalues", "eventbanks", seed(3, soundtest::StoredBytes(eventBanks)));
    ExpectCommittedSeed("sound/fuzz/modulevalues", "materialsounds",
                        seed(4, soundtest::StoredBytes(steps.mMaterialFootsteps)));
    ExpectCommittedSeed("sound/fuzz/modulevalues", "bankset", seed(5, soundtest::StoredBytes(banks)));
}

}  // namespace soundmoduletypes_test

// The listener is found by its type whatever the entry's name, and a list of
// other objects has none.
TEST(SoundListenerLookup, FindsTheFirstEntryOfTheTypeByTypeAlone) {
    // This test has no fixture to set the types up, so it registers them itself before any
    // description is used.
    Meta::RegisterEngineTypes();
    Node node;
    // Only the addresses of these integers matter. The entries give them engine types, but nothing
    // may treat them as such objects.
    int32_t other = 0, listener = 0;
    // Stand-ins for the objects: taken off the entries before the node goes.
    node.AddObjDataEntry(&other, GetMetaClassDescription<SoundReverbInterface>(), Symbol());
    // The node holds an entry of another type under the same empty name, so a match by name alone
    // would wrongly return it.
    EXPECT_EQ(node.GetObjData<SoundListenerInterface>(Symbol(), true), nullptr);
    EXPECT_EQ(node.GetObjDataCount(), 1);  // never made by the lookup
    node.AddObjDataEntry(&listener, GetMetaClassDescription<SoundListenerInterface>(), Symbol("named"));
    // The lookup asks with an empty name and still finds the entry called "named". It also has to
    // pass over the reverb entry, which was added first.
    EXPECT_EQ(static_cast<void*>(node.GetObjData<SoundListenerInterface>(Symbol(), false)), &listener);
    // The integers live on the stack and are not the objects the entries claim. With the pointers
    // cleared, the node has nothing to destroy through those types when it goes out of scope.
    for (ObjOwner::ObjData* e = node.GetFirstObjData(); e; e = e->mpNext)
        e->mpObject = nullptr;
}
