// The default member serializer: the direct walk and its blocks and version
// records, reading older layouts through ".vers" files (members added,
// removed, retyped), serialize callbacks, the finish pass and DebugString.
#include "gameengine/meta/system/stream/memberserializer.h"

#include <gtest/gtest.h>

#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "support/memorymetastream.h"
#include "support/probeelement.h"
#include "support/templocation.h"

using golden::Bytes;
using golden::F32;
using golden::Join;
using golden::Text;
using golden::U32;
using golden::U64;

namespace {

// The running class, and the layout it had when older files were written:
// mGoneText and mGoneNumber were removed since, mChanged was an int32,
// mAdded is new.
struct Gadget {
    int32_t mKeep = 0;
    bool mChanged = false;
    // The default text is a marker: a read that leaves "fresh" in place did not touch this member.
    String mAdded = "fresh";
    float mTail = 0.0f;
};
// Registered as a class of its own so that the serializer itself can write the older bytes,
// instead of a test assembling them by hand.
struct GadgetOld {
    int32_t mKeep = 0;
    String mGoneText;
    int32_t mChanged = 0;
    int16_t mGoneNumber = 0;
    float mTail = 0.0f;
};
struct Probes {
    // The numbers identify the elements in the probe's record, which shows the order of visits and
    // where the pass ended.
    ProbeElement mFirst{1};
    ProbeElement mSecond{2};
    ProbeElement mThird{3};
};
// Has an ordinary member, so it is the class flag and not a lack of content that keeps it out of a
// stream.
struct Quiet {
    int32_t mValue = 0;
};
struct Notes {
    int32_t mValue = 0;
    DebugString mNote;
};

}  // namespace

// The tests record this class as Symbol("Gadget"), without the leading "class ".
QV_META_TYPE_NAME(Gadget, "class Gadget");
QV_META_TYPE_NAME(GadgetOld, "class GadgetOld");
QV_META_TYPE_NAME(Probes, "struct Probes");
QV_META_TYPE_NAME(Quiet, "struct Quiet");
QV_META_TYPE_NAME(Notes, "struct Notes");

template <>
struct MetaType<Gadget> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        // The descriptions are linked into the class by address, so they have static storage; each
        // member needs a record of its own.
        static MetaMemberDescription s[4];
        d->mTypeFunctions = &MetaTypeFunctionsOf<Gadget>::kTable;
        // The order of these calls is the stored order: the tests expect mKeep, mChanged, mAdded
        // and mTail to follow each other in the bytes.
        d->AddMember(&s[0], "mKeep", offsetof(Gadget, mKeep), 0, GetMetaClassDescription<int32_t>());
        d->AddMember(&s[1], "mChanged", offsetof(Gadget, mChanged), 0, GetMetaClassDescription<bool>());
        d->AddMember(&s[2], "mAdded", offsetof(Gadget, mAdded), 0, GetMetaClassDescription<String>());
        d->AddMember(&s[3], "mTail", offsetof(Gadget, mTail), 0, GetMetaClassDescription<float>());
    }
};
template <>
struct MetaType<GadgetOld> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription s[5];
        d->mTypeFunctions = &MetaTypeFunctionsOf<GadgetOld>::kTable;
        d->AddMember(&s[0], "mKeep", offsetof(GadgetOld, mKeep), 0, GetMetaClassDescription<int32_t>());
        d->AddMember(&s[1], "mGoneText", offsetof(GadgetOld, mGoneText), 0,
                     GetMetaClassDescription<String>());
        // Keeps the name mChanged but with int32_t, so the reader has to match it by name and
        // convert it to the bool of Gadget.
        d->AddMember(&s[2], "mChanged", offsetof(GadgetOld, mChanged), 0, GetMetaClassDescription<int32_t>());
        d->AddMember(&s[3], "mGoneNumber", offsetof(GadgetOld, mGoneNumber), 0,
                     GetMetaClassDescription<int16_t>());
        d->AddMember(&s[4], "mTail", offsetof(GadgetOld, mTail), 0, GetMetaClassDescription<float>());
    }
};
template <>
struct MetaType<Probes> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription s[3];
        d->AddMember(&s[0], "mFirst", offsetof(Probes, mFirst), 0, GetMetaClassDescription<ProbeElement>());
        d->AddMember(&s[1], "mSecond", offsetof(Probes, mSecond), 0, GetMetaClassDescription<ProbeElement>());
        d->AddMember(&s[2], "mThird", offsetof(Probes, mThird), 0, GetMetaClassDescription<ProbeElement>());
    }
};
template <>
struct MetaType<Quiet> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription s;
        // With this flag set, serializing answers eMetaOp_Invalid and writes neither the member
        // nor a version record.
        d->AddFlags(MetaFlag_NotSerialized);
        d->AddMember(&s, "mValue", 0, 0, GetMetaClassDescription<int32_t>());
    }
};
template <>
struct MetaType<Notes> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription s[2];
        d->AddMember(&s[0], "mValue", offsetof(Notes, mValue), 0, GetMetaClassDescription<int32_t>());
        d->AddMember(&s[1], "mNote", offsetof(Notes, mNote), 0, GetMetaClassDescription<DebugString>());
    }
};

namespace {

// Serves both directions: whether the object is written or filled depends on the stream it is
// given.
template <class T>
int32_t Serialize(T& object, MetaStream& stream) {
    return Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize,
                                  &stream);
}

// The version CRC of the layout compiled into this test; a stream that records the same CRC for
// the class can be read without a layout file.
template <class T>
uint32_t RunningCrc() {
    return GetMetaClassDescription<T>()->GetVersionInfo()->mVersionCrc;
}

class MemberSerializer : public TempLocationTest {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        // Fetching the description here has it ready before a test attaches a file that names the
        // class only by its Symbol CRC.
        GetMetaClassDescription<Gadget>();
        TempLocationTest::SetUp();
    }

    // Stores the layout as the ".vers" file of its type Symbol and CRC.
    void StoreLayout(const SerializedVersionInfo& layout) {
        // The layout is written into a plain section first and then wrapped as a complete stream,
        // the form in which the resource is stored.
        MemoryMetaStream w;
        SerializedVersionInfo::WriteLayout(w, layout);
        const Bytes file = BuildStreamBytes(w.GetBytes());
        // The file name is derived from both CRCs, so a layout is found only if its type and
        // version equal the pair recorded in the data file.
        const String name =
            SerializedVersionInfo::GetFileName(layout.mTypeSymbolCrc, layout.mVersionCrc, false);
        WriteResource(name.c_str(), file);
    }

    // A file whose default section is `section` and whose one record says
    // Gadget at `crc`.
    static Bytes GadgetFile(const Bytes& section, uint32_t crc) {
        // The last argument is the list of version records. A single pair, the Gadget CRC and the
        // given version, decides which layout the reader looks for.
        return BuildStreamBytes(section, {}, {}, 6, {{Symbol("Gadget").GetCRC(), crc}});
    }
};

TEST_F(MemberSerializer, WritesTheVersionRecordAndEachMemberInItsBlock) {
    Gadget g;
    g.mKeep = 7;
    g.mChanged = true;
    g.mAdded = "hi";
    g.mTail = 1.5f;
    MemoryMetaStream w;
    EXPECT_EQ(Serialize(g, w), eMetaOp_Succeed);
    // Numbers and bools are not blocked; String is.
    EXPECT_EQ(w.GetBytes(), Join({U32(7), {'1'}, U32(10), Text("hi"), F32(1.5f)}));
    // Writing also leaves a version record for the class in the stream, next to the member bytes.
    ASSERT_NE(w.GetStreamVersion(GetMetaClassDescription<Gadget>()), nullptr);
    EXPECT_EQ(w.GetStreamVersion(GetMetaClassDescription<Gadget>())->mVersionCrc, RunningCrc<Gadget>());

    MemoryMetaStream r(w.GetBytes());
    Gadget back;
    EXPECT_EQ(Serialize(back, r), eMetaOp_Succeed);
    EXPECT_EQ(back.mKeep, 7);
    EXPECT_TRUE(back.mChanged);
    EXPECT_EQ(back.mAdded, "hi");
    EXPECT_EQ(back.mTail, 1.5f);
}

TEST_F(MemberSerializer, AnObjectOfAnOlderLayoutIsReadThroughItsVersFile) {
    // Written with the old layout, recorded under the running class's name.
    GadgetOld old;
    old.mKeep = 11;
    old.mGoneText = "removed since";
    old.mChanged = 5;
    old.mGoneNumber = 0x0203;
    old.mTail = 2.5f;
    MemoryMetaStream w;
    ASSERT_EQ(Serialize(old, w), eMetaOp_Succeed);
    const Bytes section = w.GetBytes();
    // "removed since" has 13 characters, so its text takes 4 + 13 = 17 bytes and its block 21. The
    // int16 0x0203 is stored low byte first.
    EXPECT_EQ(section, Join({U32(11), U32(4 + 17), Text("removed since"), U32(5), {0x03, 0x02}, F32(2.5f)}));

    // A copy of the old layout, relabelled as Gadget. Its version CRC stays that of GadgetOld, and
    // this is what makes the file differ from the running class.
    SerializedVersionInfo layout = *GetMetaClassDescription<GadgetOld>()->GetVersionInfo();
    layout.mTypeSymbolCrc = Symbol("Gadget").GetCRC();
    // The layout has to be in place before the object is read, since the reader fetches it by the
    // recorded CRCs.
    StoreLayout(layout);

    MetaStream r;
    ASSERT_TRUE(AttachReader(r, GadgetFile(section, layout.mVersionCrc)));
    // The recorded CRC is not the running one, so the direct walk must not be used for this file.
    EXPECT_FALSE(r.GetFlags() & MetaStream::eFlag_VersionsMatch);
    Gadget back;
    EXPECT_EQ(Serialize(back, r), eMetaOp_Succeed);
    EXPECT_EQ(back.mKeep, 11);
    EXPECT_TRUE(back.mChanged);       // the stored int32 5, converted
    EXPECT_EQ(back.mAdded, "fresh");  // not in the stored layout: untouched
    EXPECT_EQ(back.mTail, 2.5f);
    // The flag tells a caller that the object did not come from the stream in its present layout.
    EXPECT_TRUE(r.GetFlags() & MetaStream::eFlag_DataConverted);
    // Nothing left over means that the two removed members were passed over by exactly their
    // stored lengths; the right mTail above depends on it too.
    EXPECT_EQ(r.GetRemaining(), 0u);
}

TEST_F(MemberSerializer, ARemovedMemberOfATypeNothingCanBeMadeOfIsSkippedByItsStoredSize) {
    // The stored member is 6 bytes wide, unlike any running type: its stored
    // size is what the reader passes over, both when its type is unknown here
    // and when it is an abstract base, of which no object could be made to
    // read into and destroy.
    const struct {
        const char* what;
        uint64_t type;
    } cases[] = {
        {"unknown type", 0x5EC7E7ull},
        {"abstract container base", GetMetaClassDescription<ContainerInterface>()->mTypeSymbol.GetCRC()},
        {"abstract value base", GetMetaClassDescription<AnimationValueInterfaceBase>()->mTypeSymbol.GetCRC()},
    };
    // Incremented for each case, giving 0x600E, 0x600F and 0x6010, so each layout gets a file of
    // its own and no case reads the one before it.
    uint32_t version = 0x600D;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SerializedVersionInfo layout;
        layout.mTypeSymbolCrc = Symbol("Gadget").GetCRC();
        layout.mVersionCrc = ++version;
        layout.mMembers.resize(3);
        // The fields are the member's name, type name, type CRC, whether it is stored as a block,
        // and its size, followed by a 0.
        layout.mMembers[0] = {"mKeep", "int32", Symbol("int32").GetCRC(), false, 4, 0};
        // Not blocked, so the data holds no length for it; the 6 in this record is the only way to
        // know how far to skip.
        layout.mMembers[1] = {"mMystery", "Mystery", c.type, false, 6, 0};
        layout.mMembers[2] = {"mTail", "float", Symbol("float").GetCRC(), false, 4, 0};
        StoreLayout(layout);

        MetaStream r;
        // The section is 4 + 6 + 4 = 14 bytes. Skipping any other number than six would take the
        // wrong bytes for mTail.
        ASSERT_TRUE(AttachReader(r, GadgetFile(Join({U32(3), {1, 2, 3, 4, 5, 6}, F32(4.0f)}), version)));
        Gadget back;
        EXPECT_EQ(Serialize(back, r), eMetaOp_Succeed);
        EXPECT_EQ(back.mKeep, 3);
        EXPECT_EQ(back.mTail, 4.0f);
    }
}

TEST_F(MemberSerializer, AMemberWhoseStoredTypeIsUnknownFailsTheObjectButTheWalkGoesOn) {
    SerializedVersionInfo layout;
    layout.mTypeSymbolCrc = Symbol("Gadget").GetCRC();
    layout.mVersionCrc = 0x7E7E;
    layout.mMembers.resize(2);
    // The name belongs to a running member but the stored type is not known. Unlike a removed
    // member, this can't be passed over quietly: data meant for mKeep is lost, so the object as a
    // whole fails.
    layout.mMembers[0] = {"mKeep", "Mystery", 0x5EC7E7ull, true, 8, 0};
    layout.mMembers[1] = {"mTail", "float", Symbol("float").GetCRC(), false, 4, 0};
    StoreLayout(layout);

    MetaStream r;
    // The block size 12 covers its own 4 bytes and the 8 of the value, which lets the walk go on
    // to mTail.
    ASSERT_TRUE(AttachReader(r, GadgetFile(Join({U32(12), U64(99), F32(6.0f)}), 0x7E7E)));
    Gadget back;
    // A value that the file does not contain, so it shows that the failed member was left alone.
    back.mKeep = -1;
    EXPECT_EQ(Serialize(back, r), eMetaOp_Fail);
    EXPECT_EQ(back.mKeep, -1);
    EXPECT_EQ(back.mTail, 6.0f);
}

struct CallbackLog {
    std::vector<String> mMembers;
    // What the callback returns: true says that it has dealt with the member, false leaves the
    // member to the serializer.
    bool mAnswer = false;
};

// Notes the member's name and reads nothing from the stream, whichever answer it gives.
bool Record(MetaStream*, const SerializedVersionInfo::MemberDesc& member, void* userData) {
    auto* log = static_cast<CallbackLog*>(userData);
    log->mMembers.push_back(member.mName);
    return log->mAnswer;
}

TEST_F(MemberSerializer, OnlyTheLastCallbackIsAskedAboutRemovedMembers) {
    SerializedVersionInfo layout;
    layout.mTypeSymbolCrc = Symbol("Gadget").GetCRC();
    layout.mVersionCrc = 0xCA11;
    layout.mMembers.resize(3);
    // The first removed member is stored as a block and the second is not. This decides what
    // happens when a callback claims a member without reading it.
    layout.mMembers[0] = {"mGone", "class String", Symbol("String").GetCRC(), true, 24, 0};
    layout.mMembers[1] = {"mGoneNumber", "int32", Symbol("int32").GetCRC(), false, 4, 0};
    layout.mMembers[2] = {"mKeep", "int32", Symbol("int32").GetCRC(), false, 4, 0};
    StoreLayout(layout);
    // In order: a block of 10 bytes with "xy", the removed number 77, and 8 for mKeep.
    const Bytes file = GadgetFile(Join({U32(4 + 6), Text("xy"), U32(77), U32(8)}), 0xCA11);

    CallbackLog first, last;
    last.mAnswer = true;
    MetaStream r;
    ASSERT_TRUE(AttachReader(r, file));
    // Pushed first and therefore not asked while the second is in place.
    r.PushSerializeCallback(&Record, &first);
    r.PushSerializeCallback(&Record, &last);
    Gadget back;
    // The callback took mGoneNumber without reading it, so mKeep reads its bytes.
    EXPECT_EQ(Serialize(back, r), eMetaOp_Succeed);
    EXPECT_TRUE(first.mMembers.empty());
    // mKeep is absent from the list because it still exists in the running class. The claimed
    // mGone is passed over all the same, as its block states where it ends.
    EXPECT_EQ(last.mMembers, (std::vector<String>{"mGone", "mGoneNumber"}));
    EXPECT_EQ(back.mKeep, 77);

    last.mMembers.clear();
    last.mAnswer = false;
    MetaStream again;
    ASSERT_TRUE(AttachReader(again, file));
    again.PushSerializeCallback(&Record, &first);
    again.PushSerializeCallback(&Record, &last);
    // Takes off the last callback, so the first one is asked again. Its answer is false, the
    // serializer itself skips the 77, and mKeep gets its proper 8.
    again.PopSerializeCallback();
    Gadget other;
    EXPECT_EQ(Serialize(other, again), eMetaOp_Succeed);
    EXPECT_EQ(first.mMembers, (std::vector<String>{"mGone", "mGoneNumber"}));
    EXPECT_EQ(other.mKeep, 8);
}

TEST_F(MemberSerializer, AClassTheStreamDoesNotRecordOrWhoseLayoutIsMissingIsNotRead) {
    MetaStream unrecorded;
    // The only record names some other class, so there is nothing to tell in which layout a Gadget
    // was written.
    ASSERT_TRUE(AttachReader(unrecorded, BuildStreamBytes(U32(5), {}, {}, 6, {{0x1234, 1}})));
    Gadget back;
    back.mKeep = -1;
    EXPECT_EQ(Serialize(back, unrecorded), eMetaOp_Fail);
    EXPECT_EQ(back.mKeep, -1);
    // The refusal comes before any byte is read; the 5 is still in the stream.
    EXPECT_EQ(unrecorded.GetPos(), 0u);

    MetaStream noLayout;
    // The class is recorded, but no layout was stored for this version, so the object can't be
    // read either.
    ASSERT_TRUE(AttachReader(noLayout, GadgetFile(U32(5), 0xBAD)));
    EXPECT_EQ(Serialize(back, noLayout), eMetaOp_Fail);
    EXPECT_EQ(back.mKeep, -1);

    // The running CRC recorded: read directly even though another class differs.
    MetaStream current;
    // This file needs no layout file although its first record is for an unknown class: only the
    // record of the class being read matters. The empty text takes a block of 8, which is 4 for
    // the size and 4 for a length of 0.
    ASSERT_TRUE(AttachReader(
        current, BuildStreamBytes(Join({U32(5), {'0'}, U32(8), U32(0), F32(0)}), {}, {}, 6,
                                  {{0x1234, 1}, {Symbol("Gadget").GetCRC(), RunningCrc<Gadget>()}})));
    EXPECT_EQ(Serialize(back, current), eMetaOp_Succeed);
    EXPECT_EQ(back.mKeep, 5);
    // The stored empty text replaced "fresh", which proves that the member was read and not
    // skipped.
    EXPECT_EQ(back.mAdded, "");
}

TEST_F(MemberSerializer, ATruncatedObjectIsNotReportedAsRead) {
    // Only two of the four bytes of mTail are there. The members before it are complete, so the
    // failure comes from the end of the data alone.
    MemoryMetaStream r(Join({U32(7), {'1'}, U32(10), Text("hi"), {0, 0}}));
    Gadget back;
    EXPECT_EQ(Serialize(back, r), eMetaOp_Fail);
    EXPECT_EQ(back.mTail, 0.0f);
}

TEST_F(MemberSerializer, ClassesFlaggedNotSerializedWriteNothing) {
    Quiet q;
    MemoryMetaStream w;
    EXPECT_EQ(Serialize(q, w), eMetaOp_Invalid);
    EXPECT_TRUE(w.GetBytes().empty());
    // No version record is left either, so the stream carries no trace of the class.
    EXPECT_EQ(w.GetStreamVersion(GetMetaClassDescription<Quiet>()), nullptr);
}

TEST_F(MemberSerializer, TheFinishPassStopsAtTheFirstFailure) {
    // The probe's log and its prepared answers are shared by the whole class: they are cleared
    // before use and again at the end, so that the failure set for element 2 does not reach
    // another test.
    ProbeElement::Reset();
    ProbeElement::AnswerFor(2, eMetaOp_Fail);
    Probes p;
    EXPECT_EQ(Meta::PerformOperation(&p, GetMetaClassDescription<Probes>(), nullptr,
                                     MetaOperation_SerializeFinish, nullptr),
              eMetaOp_Fail);
    // Element 2 is visited and fails; element 3 is never reached.
    EXPECT_EQ(ProbeElement::ValuesOf(MetaOperation_SerializeFinish), (std::vector<int32_t>{1, 2}));
    ProbeElement::Reset();
}

TEST_F(MemberSerializer, TheAcceleratorListsTheSerializedMembersOnce) {
    MetaClassDescription* d = GetMetaClassDescription<Gadget>();
    const MetaSerializeAccelerator* a = d->GetSerializeAccelerator();
    ASSERT_NE(a, nullptr);
    // The second call returns the same address: the list is built once and kept.
    EXPECT_EQ(d->GetSerializeAccelerator(), a);
    int n = 0;
    // The list has no stored length; an entry with a null mpMember marks its end.
    for (; a[n].mpMember; ++n) {
    }
    EXPECT_EQ(n, 4);
    // Index 2 is mAdded, the third member registered. Its entry holds the String's own serialize
    // operation, while its finish step is the default one.
    EXPECT_EQ(a[2].mpSerialize, GetMetaClassDescription<String>()->FindOperation(MetaOperation_Serialize));
    EXPECT_EQ(a[2].mpSerializeFinish, &Meta::DefaultSerializeFinish);
}

TEST_F(MemberSerializer, DebugStringsStoreAnEmptyText) {
    Notes n;
    n.mValue = 3;
    n.mNote = "not kept";
    MemoryMetaStream w;
    EXPECT_EQ(Serialize(n, w), eMetaOp_Succeed);
    // The text is dropped on writing but its block stays: 8 bytes, of which 4 are the size and 4 a
    // length of 0. The stored layout thus remains that of a text member.
    EXPECT_EQ(w.GetBytes(), Join({U32(3), U32(8), U32(0)}));

    // Here the stored text is not empty, to check that reading ignores it: the member keeps "own",
    // yet the 10 bytes of the block are consumed and none remain.
    MemoryMetaStream r(Join({U32(3), U32(10), Text("hi")}));
    Notes back;
    back.mNote = "own";
    EXPECT_EQ(Serialize(back, r), eMetaOp_Succeed);
    EXPECT_EQ(back.mNote, "own");
    EXPECT_EQ(r.GetRemaining(), 0u);
}

}  // namespace
