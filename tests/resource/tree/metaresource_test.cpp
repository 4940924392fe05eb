// The default load, save, rename and delete operations and the asynchronous
// save: against a folder on disk and against an in-memory location whose
// replacements become visible only when committed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "gameengine/resource/tree/metaresource.h"
#include "resource/memorylocation.h"
#include "support/memorymetastream.h"
#include "support/templocation.h"

namespace {

// The resource type of these tests: two members through the default serializer.
struct Journal {
    // With the text below, this makes up all that a Journal stores; LoadModes relies on that when
    // it adds up the bytes read.
    int32_t mCount = 0;
    String mText;
};

// A type whose serialize (kind 0) or finish (kind 1) fails after writing.
struct Faulty {
    int32_t mValue = 7;
};

// A type that, while it is written, reads what the file on disk holds.
struct Witness {
    int32_t mValue = 0;
};

// A Journal whose own load makes an object without reading anything.
struct MadeJournal : Journal {};

// Set by the test before it saves a Witness. WitnessSerialize has no other way to learn which file
// to look at.
std::string gWitnessPath;
std::string gWitnessSaw;
// Shared by the whole program and left at 1 by the failed save test, so later tests that need a
// failing serialize set it back to 0.
int32_t gFaultyFailing = 0;  // 0: serialize fails, 1: finish fails
String gLastObjectName;

int32_t FaultySerialize(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData) {
    // The default runs first, so bytes have already gone to the stream when the failure is
    // reported. That is the case in which a half-written file could replace a good one.
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    return gFaultyFailing == 0 ? eMetaOp_Fail : result;
}
int32_t FaultyFinish(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return gFaultyFailing == 1 ? eMetaOp_Fail : eMetaOp_Succeed;
}
int32_t WitnessSerialize(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData) {
    // Looks at the file just while writing; a read passes straight on to the default serializer.
    if (static_cast<MetaStream*>(userData)->IsWrite()) {
        std::ifstream in(gWitnessPath, std::ios::binary);
        // Stream buffer iterators copy every byte, including white space, and assign drops what an
        // earlier save saw.
        gWitnessSaw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return Meta::DefaultSerialize(object, d, m, userData);
}
int32_t MadeJournalLoad(void*, MetaClassDescription* d, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<ResourceLoadRequest*>(userData);
    auto* made = static_cast<MadeJournal*>(d->New());
    // These values differ from those the rename test stores, so an object made here can be told
    // from one that was read.
    made->mCount = -1;
    made->mText = "made, not read";
    // Hands the object over to whoever made the request, who has to delete it through the
    // description.
    request->mpObject = made;
    return eMetaOp_Succeed;
}
int32_t JournalSetName(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // The operation receives the name as a String through the user pointer. The copy lets a test
    // check the name after the operation has returned.
    gLastObjectName = *static_cast<String*>(userData);
    return eMetaOp_Succeed;
}

}  // namespace

QV_META_TYPE_NAME(Journal, "struct Journal");
QV_META_TYPE_NAME(MadeJournal, "struct MadeJournal");
QV_META_TYPE_NAME(Faulty, "struct Faulty");
QV_META_TYPE_NAME(Witness, "struct Witness");

// A journal's description with one operation of its own.
template <class T>
void DescribeJournal(MetaClassDescription* d, MetaOperationDescription (&operations)[1]) {
    // Static because the description is given their addresses. Being inside a template, each T has
    // its own pair, so Journal and MadeJournal do not share member records.
    static MetaMemberDescription sCount, sText;
    d->mTypeFunctions = &MetaTypeFunctionsOf<T>::kTable;
    d->InstallOperations(operations);
    // Offsets are taken from T itself, so the inherited members of MadeJournal are described as
    // members of the derived type.
    d->AddMember(&sCount, "mCount", offsetof(T, mCount), 0, GetMetaClassDescription<int32_t>());
    d->AddMember(&sText, "mText", offsetof(T, mText), 0, GetMetaClassDescription<String>());
}

// The unnamed namespace is closed around these, since a template can be specialised only in a
// namespace that encloses it.
template <>
struct MetaType<Journal> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        // Just the name operation is the type's own, so load, save, rename and delete of a Journal
        // go to the defaults under test.
        static MetaOperationDescription sOperations[] = {{MetaOperation_SetObjectName, &JournalSetName}};
        DescribeJournal<Journal>(d, sOperations);
    }
};
template <>
struct MetaType<MadeJournal> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        // Replaces load alone. Performing a load on this type therefore makes an object, while
        // Meta::DefaultLoad called directly would still read one.
        static MetaOperationDescription sOperations[] = {{MetaOperation_Load, &MadeJournalLoad}};
        DescribeJournal<MadeJournal>(d, sOperations);
    }
};
template <>
struct MetaType<Faulty> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription sValue;
        // The two operations let a test fail either during the writing of the members or at the
        // finish after it.
        static MetaOperationDescription sOperations[] = {{MetaOperation_Serialize, &FaultySerialize},
                                                         {MetaOperation_SerializeFinish, &FaultyFinish}};
        d->mTypeFunctions = &MetaTypeFunctionsOf<Faulty>::kTable;
        d->InstallOperations(sOperations);
        d->AddMember(&sValue, "mValue", 0, 0, GetMetaClassDescription<int32_t>());
    }
};
template <>
struct MetaType<Witness> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription sValue;
        static MetaOperationDescription sOperations[] = {{MetaOperation_Serialize, &WitnessSerialize}};
        d->mTypeFunctions = &MetaTypeFunctionsOf<Witness>::kTable;
        d->InstallOperations(sOperations);
        d->AddMember(&sValue, "mValue", 0, 0, GetMetaClassDescription<int32_t>());
    }
};

namespace {

using Bytes = std::vector<uint8_t>;
using memloc::CommitStream;
using memloc::MemoryLocation;

// The stored form of an object, as a writer closing onto a memory stream makes it.
template <class T>
Bytes Stored(T object) {
    // Starts from an empty stream, so the result holds just what this writer produced.
    Ptr<DataStream> out = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize,
                                     &stream),
              eMetaOp_Succeed);
    // The stream is closed before the bytes are read back, as the stored form is complete on the
    // destination only after that.
    EXPECT_GT(stream.Close(), 0u);
    return ReadAll(out);
}

Bytes StoredJournal(Journal journal) { return Stored(journal); }

// Gives a MadeJournal chosen values without going through the type's own load, which would put in
// -1 and its fixed text.
MadeJournal StoredMade(int32_t count, const char* text) {
    MadeJournal made;
    made.mCount = count;
    made.mText = text;
    return made;
}

class MetaResourceTest : public TempLocationTest {
protected:
    void SetUp() override {
        TempLocationTest::SetUp();
        Meta::RegisterEngineTypes();
        // Locations are deleted by the shutdown of the location tree.
        memory = new MemoryLocation("<Memory>/");
        // Hung below the root, so that loads which name no location can still find its entries
        // through the tree.
        ResourceGetRootLocation()->AddChild(Symbol("memory"), 5, memory);
    }

    template <class T>
    int32_t Save(T& object, ResourceConcreteLocation* where, const char* name) {
        // The request carries the name as a symbol and no text for it. The spelling of the file
        // therefore has to come from the location.
        ObjectStorageRequest request(nullptr, ResourceAddress(Symbol(name)), where);
        return Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, MetaOperation_Save,
                                      &request);
    }

    // A rename of `from` at `source` to `to` at `target`.
    static void Aim(ObjectRenameRequest& request, const char* from, const char* to,
                    const Ptr<ResourceConcreteLocation>& source, const Ptr<ResourceConcreteLocation>& target) {
        // The source is named by symbol but the new name is given as text, which is what allows a
        // rename to create a file the target does not list yet.
        request.mAddress = ResourceAddress(Symbol(from));
        request.mNewName = to;
        request.mpSourceLocation = source;
        request.mpTargetLocation = target;
    }

    std::string FileText(const char* name) { return folder.Read(name); }
    // Lists everything in the folder, so a temporary file left over by a save would show. The
    // order of a directory walk is unspecified, and the callers compare with a single name.
    std::vector<std::string> FolderEntries() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder.Path()))
            names.push_back(e.path().filename().string());
        return names;
    }

    MemoryLocation* memory = nullptr;
};

TEST_F(MetaResourceTest, SaveWritesBesideTheFileAndCommitsAfterAWholeWrite) {
    folder.Write("seen.wit", "previous content");
    // The file was put on disk behind the location's back. The refresh makes the location list it,
    // and a save needs a listed name to get its spelling.
    ResourceDirectory::RefreshAll();
    gWitnessPath = folder.File("seen.wit");
    Witness witness{41};
    ASSERT_EQ(Save(witness, location.get(), "seen.wit"), eMetaOp_Succeed);
    // While the object was being written the old file was still whole.
    EXPECT_EQ(gWitnessSaw, "previous content");
    EXPECT_NE(FileText("seen.wit"), "previous content");
    // The file that was written beside the old one is gone after the commit, leaving one entry.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"seen.wit"});

    // An empty file is enough to make the name known; its content is replaced as a whole.
    folder.Write("diary.jnl", "");
    ResourceDirectory::RefreshAll();
    Journal journal{3, "three"};
    ASSERT_EQ(Save(journal, location.get(), "diary.jnl"), eMetaOp_Succeed);
    // The expected bytes come from a separate writer on a memory stream, so the saved file is
    // compared with an independent result.
    const Bytes expected = StoredJournal(journal);
    EXPECT_EQ(FileText("diary.jnl"), std::string(expected.begin(), expected.end()));
}

TEST_F(MetaResourceTest, FailedSaveKeepsThePreviousFile) {
    // Fails once during the members and once at the finish, since the commit may happen only after
    // both have succeeded.
    for (int32_t failing : {0, 1}) {
        SCOPED_TRACE(failing == 0 ? "serialize fails" : "finish fails");
        gFaultyFailing = failing;
        folder.Write("keep.flt", "the old bytes");
        ResourceDirectory::RefreshAll();
        Faulty faulty;
        EXPECT_EQ(Save(faulty, location.get(), "keep.flt"), eMetaOp_Fail);
        EXPECT_EQ(FileText("keep.flt"), "the old bytes");
        // The abandoned new file must be gone as well, not merely left uncommitted.
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"keep.flt"});

        // The same failure against the location in memory, where an early commit would replace the
        // three bytes.
        memory->Put("keep.flt", {1, 2, 3});
        EXPECT_EQ(Save(faulty, memory, "keep.flt"), eMetaOp_Fail);
        EXPECT_EQ(*memory->Get("keep.flt"), (Bytes{1, 2, 3}));
    }
}

TEST_F(MetaResourceTest, SaveRefusedByTheLocationOpensNoStream) {
    memory->Put("locked.jnl", {9});
    // Entries and this flag are keyed by the name's symbol value, so the flag applies to whichever
    // spelling was used.
    memory->mReadOnly[Symbol("locked.jnl").GetCRC()] = true;
    Journal journal{1, "x"};
    EXPECT_EQ(Save(journal, memory, "locked.jnl"), eMetaOp_Fail);
    // No opened stream means the location was asked for permission first. Checking just the
    // unchanged content would also pass if a stream had been opened and dropped.
    EXPECT_EQ(memory->mWriteOpens, 0);
    EXPECT_EQ(*memory->Get("locked.jnl"), Bytes{9});

    // A request with no location at all is refused as a failure. The default is called directly,
    // so no dispatch stands in between.
    ObjectStorageRequest nowhere(nullptr, ResourceAddress(Symbol("a.jnl")), nullptr);
    EXPECT_EQ(Meta::DefaultSave(&journal, GetMetaClassDescription<Journal>(), nullptr, &nowhere),
              eMetaOp_Fail);
}

TEST_F(MetaResourceTest, SaveKeepsTheLocationsSpellingOfTheName) {
    Journal journal{2, "new"};
    // A name the location does not list has no text to create a file with.
    EXPECT_EQ(Save(journal, memory, "fresh.jnl"), eMetaOp_Fail);
    EXPECT_EQ(memory->mWriteOpens, 0);
    memory->Put("Fresh.Jnl", {0});
    // Symbols ignore letter case, so this finds the entry "Fresh.Jnl". The stored spelling stays
    // as it was and the name in the request does not replace it.
    ASSERT_EQ(Save(journal, memory, "FRESH.JNL"), eMetaOp_Succeed);
    EXPECT_EQ(memory->mEntries.at(Symbol("fresh.jnl").GetCRC()).mName, "Fresh.Jnl");
    EXPECT_EQ(*memory->Get("fresh.jnl"), StoredJournal(journal));
}

TEST_F(MetaResourceTest, LoadModes) {
    memory->Put("here.jnl", StoredJournal({4, "four"}));
    struct Case {
        int32_t mode;
        const char* name;
        int32_t result;
        bool found;
        bool object;
    };
    // Locate reports through its result and leaves mbFound false even for a name that exists.
    // Probe succeeds either way and answers in mbFound. Load needs the name to exist and is the
    // one mode that makes an object.
    const Case cases[] = {
        {eResourceLoad_Locate, "here.jnl", eMetaOp_Succeed, false, false},
        {eResourceLoad_Locate, "gone.jnl", eMetaOp_Fail, false, false},
        {eResourceLoad_Probe, "here.jnl", eMetaOp_Succeed, true, false},
        {eResourceLoad_Probe, "gone.jnl", eMetaOp_Succeed, false, false},
        {eResourceLoad_Load, "here.jnl", eMetaOp_Succeed, true, true},
        {eResourceLoad_Load, "gone.jnl", eMetaOp_Fail, false, false},
    };
    MetaClassDescription* type = GetMetaClassDescription<Journal>();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.name);
        // A new request for each case, so that nothing found by one mode is carried into the next.
        ResourceLoadRequest request;
        request.mMode = c.mode;
        request.mAddress = ResourceAddress(Symbol(c.name));
        EXPECT_EQ(Meta::PerformOperation(nullptr, type, nullptr, MetaOperation_Load, &request), c.result);
        EXPECT_EQ(request.mbFound, c.found);
        EXPECT_EQ(request.mpObject != nullptr, c.object);
        // The location is filled in for an existing name in all three modes, and stays null for a
        // missing one.
        EXPECT_EQ(request.mpLocation.get(), std::string(c.name) == "here.jnl" ? memory : nullptr);
        if (request.mpObject) {
            const auto* loaded = static_cast<Journal*>(request.mpObject);
            EXPECT_EQ(loaded->mCount, 4);
            EXPECT_EQ(loaded->mText, "four");
            // What the read took: mCount (4 bytes) and mText in its block
            // (4 for the block, 4 for the length, the 4 letters); not the
            // header's 20 + 12 bytes.
            EXPECT_EQ(request.mBytesRead, 16u);
            // The request does not delete what it loaded, and the object is held as an untyped
            // pointer, so it has to go back through its description.
            type->Delete(request.mpObject);
        }
    }
}

TEST_F(MetaResourceTest, FailedLoadLeavesTheObjectToTheCaller) {
    gFaultyFailing = 0;
    // The bytes are a proper stream, so the load gets as far as creating the object before
    // FaultySerialize reports its failure.
    memory->Put("bad.flt", StoredJournal({1, "a"}));
    // These bytes are not a stream at all, so the load gives up before it has created an object
    // and the pointer below stays null.
    memory->Put("junk.jnl", {'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'r', 'e', 'a', 'm'});
    MetaClassDescription* faulty = GetMetaClassDescription<Faulty>();
    ResourceLoadRequest request;
    request.mMode = eResourceLoad_Load;
    request.mAddress = ResourceAddress(Symbol("bad.flt"));
    EXPECT_EQ(Meta::DefaultLoad(nullptr, faulty, nullptr, &request), eMetaOp_Fail);
    EXPECT_TRUE(request.mbFound);
    // The half-read object is left in the request despite the failure, and the caller has to
    // delete it.
    ASSERT_NE(request.mpObject, nullptr);
    faulty->Delete(request.mpObject);

    ResourceLoadRequest junk;
    junk.mMode = eResourceLoad_Load;
    junk.mAddress = ResourceAddress(Symbol("junk.jnl"));
    EXPECT_EQ(Meta::DefaultLoad(nullptr, GetMetaClassDescription<Journal>(), nullptr, &junk), eMetaOp_Fail);
    EXPECT_EQ(junk.mpObject, nullptr);
}

TEST_F(MetaResourceTest, RenameReadsTheSourceAndSavesUnderTheNewName) {
    memory->Put("old.jnl", StoredJournal({8, "eight"}));
    MetaClassDescription* type = GetMetaClassDescription<Journal>();
    ObjectRenameRequest request;
    // Source and target are different locations, so the object has to be read from memory and
    // written to the folder on disk.
    Aim(request, "old.jnl", "new.jnl", memory, location);
    ASSERT_EQ(Meta::PerformOperation(nullptr, type, nullptr, MetaOperation_Rename, &request),
              eMetaOp_Succeed);
    // JournalSetName recorded this, which shows that the rename tells the object its new name.
    EXPECT_EQ(gLastObjectName, "new.jnl");
    const Bytes expected = StoredJournal({8, "eight"});
    EXPECT_EQ(FileText("new.jnl"), std::string(expected.begin(), expected.end()));
    // The object made for the rename is handed back in the request and belongs to the caller from
    // here on.
    ASSERT_NE(request.mpNewObject, nullptr);
    type->Delete(request.mpNewObject);
}

TEST_F(MetaResourceTest, RenameMovesTheStoredObjectNotWhatTheTypesLoadMakes) {
    // Stores 8 and "eight", values that the type's own load would not produce.
    memory->Put("old.mjn", Stored(StoredMade(8, "eight")));
    MetaClassDescription* type = GetMetaClassDescription<MadeJournal>();
    ObjectRenameRequest request;
    Aim(request, "old.mjn", "new.mjn", memory, memory);
    ASSERT_EQ(Meta::PerformOperation(nullptr, type, nullptr, MetaOperation_Rename, &request),
              eMetaOp_Succeed);
    ASSERT_NE(request.mpNewObject, nullptr);
    // Had the rename gone through the type's load operation, the count would be -1 and the stored
    // content would be lost under the new name.
    EXPECT_EQ(static_cast<MadeJournal*>(request.mpNewObject)->mCount, 8);
    EXPECT_EQ(static_cast<MadeJournal*>(request.mpNewObject)->mText, "eight");
    type->Delete(request.mpNewObject);
    const Bytes* written = memory->Get("new.mjn");
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(*written, Stored(StoredMade(8, "eight")));
}

TEST_F(MetaResourceTest, RenameThatWritesNothingFails) {
    memory->Put("old.jnl", StoredJournal({8, "eight"}));
    MetaClassDescription* type = GetMetaClassDescription<Journal>();
    // The location now refuses to give streams for the write. The object is read all the same, as
    // the check for it below shows, and just the saving fails.
    memory->mbRefuseStreams = true;
    ObjectRenameRequest request;
    Aim(request, "old.jnl", "new.jnl", memory, memory);
    EXPECT_EQ(Meta::DefaultRename(nullptr, type, nullptr, &request), eMetaOp_Fail);
    EXPECT_EQ(memory->Get("new.jnl"), nullptr);
    // A failed rename still hands back the object it read, so the caller must delete it on this
    // path too.
    ASSERT_NE(request.mpNewObject, nullptr);
    type->Delete(request.mpNewObject);

    // Here the source itself is missing, and no file may appear in the target folder under the new
    // name.
    ObjectRenameRequest missing;
    Aim(missing, "nothing.jnl", "new.jnl", memory, location);
    EXPECT_EQ(Meta::DefaultRename(nullptr, type, nullptr, &missing), eMetaOp_Fail);
    EXPECT_FALSE(std::filesystem::exists(folder.File("new.jnl")));
}

TEST_F(MetaResourceTest, DeleteAsksTheLocation) {
    memory->Put("gone.jnl", {1});
    ObjectStorageRequest request(nullptr, ResourceAddress(Symbol("gone.jnl")), memory);
    Journal journal;
    EXPECT_EQ(Meta::PerformOperation(&journal, GetMetaClassDescription<Journal>(), nullptr,
                                     MetaOperation_Delete, &request),
              eMetaOp_Succeed);
    EXPECT_EQ(memory->Get("gone.jnl"), nullptr);
    // The entry is already gone, so deleting the same name a second time fails.
    EXPECT_EQ(Meta::DefaultDelete(&journal, nullptr, nullptr, &request), eMetaOp_Fail);
}

// Handle records load and save through these defaults.
class MetaResourceHandleTest : public MetaResourceTest {
protected:
    void SetUp() override {
        // The base comes first, as it sets up the types and locations that the handle records load
        // from and save to.
        MetaResourceTest::SetUp();
        Thread::InitMainThread();
        // The table is made before the empty record, and TearDown takes both down while the
        // locations still exist.
        ASSERT_TRUE(HandleObjectTable::Initialize());
        HandleObjectInfo::CreateEmptyInfo();
    }
    void TearDown() override {
        HandleObjectTable::Shutdown();
        HandleObjectInfo::ReleaseEmptyInfo();
        MetaResourceTest::TearDown();
    }
};

TEST_F(MetaResourceHandleTest, HandleLoadsOnDemandAndSavesBack) {
    Skeleton stored;
    for (const char* joint : {"root", "spine"}) {
        Skeleton::Entry entry;
        entry.mJointName = Symbol(joint);
        stored.mEntries.PushBack(entry);
    }
    Ptr<DataStream> bytes = MakeMemoryStream({});
    {
        MetaStream stream;
        bool compress = false;
        ASSERT_TRUE(stream.Attach(bytes, MetaStream::eMode_Write, &compress));
        ASSERT_EQ(Meta::PerformOperation(&stored, GetMetaClassDescription<Skeleton>(), nullptr,
                                         MetaOperation_Serialize, &stream),
                  eMetaOp_Succeed);
        ASSERT_GT(stream.Close(), 0u);
    }
    const Bytes file = ReadAll(bytes);
    WriteResource("hero.skl", file);

    Handle<Skeleton> hero(ResourceAddress(Symbol("hero.skl")), GetMetaClassDescription<Skeleton>());
    // The handle was made from a name and a type alone; asking it for the object is what brings
    // the file in.
    Skeleton* skeleton = hero.GetObject();
    ASSERT_NE(skeleton, nullptr);
    ASSERT_EQ(skeleton->mEntries.GetSize(), 2);
    EXPECT_EQ(skeleton->mEntries[1].mJointName, Symbol("spine"));
    // The record keeps its size in KB, and this small skeleton counts as 1 and not 0.
    EXPECT_EQ(hero.GetObjectInfo()->mSizeKB, 1u);

    Skeleton::Entry added;
    added.mJointName = Symbol("head");
    skeleton->mEntries.PushBack(added);
    ASSERT_TRUE(hero.SaveObject());
    EXPECT_NE(FileText("hero.skl"), std::string(file.begin(), file.end()));

    // Read with a separate request and not through the handle, which would return the object it
    // already holds and say nothing about the file.
    ResourceLoadRequest reread;
    reread.mMode = eResourceLoad_Load;
    reread.mAddress = ResourceAddress(Symbol("hero.skl"));
    ASSERT_EQ(Meta::DefaultLoad(nullptr, GetMetaClassDescription<Skeleton>(), nullptr, &reread),
              eMetaOp_Succeed);
    auto* back = static_cast<Skeleton*>(reread.mpObject);
    ASSERT_EQ(back->mEntries.GetSize(), 3);
    EXPECT_EQ(back->mEntries[2].mJointName, Symbol("head"));
    // This second object belongs to the test. The first belongs to the handle's record and is
    // released by the unload below.
    GetMetaClassDescription<Skeleton>()->Delete(back);
    EXPECT_TRUE(hero.GetObjectInfo()->Unload());
}

// ---------------------------------------------------------------------------
// The asynchronous save and the close-and-copy job, on scheduler workers.

class MetaResourceThreads : public MetaResourceTest {
protected:
    void SetUp() override {
        MetaResourceTest::SetUp();
        // The scheduler is a member, so it was built before SetUp and can be checked here before
        // the callback queues are made.
        ASSERT_TRUE(scheduler.ok);
        ASSERT_TRUE(JobCallbackQueues::Initialize());
    }
    void TearDown() override {
        // The queues go down first. The scheduler, as a member of the fixture, is destroyed after
        // TearDown and so outlasts them.
        JobCallbackQueues::Shutdown();
        MetaResourceTest::TearDown();
    }

    static void Completed(void* user) {
        // The count is atomic so that a test may read it while another save's callback could be
        // running. The user pointer is plain and is read after a wait.
        ++sCompletions;
        sLastUser = user;
    }

    // One processor, with the workers the engine gives it.
    jobtest::ScopedScheduler scheduler{1};
    // Static because the callback is a plain function with no fixture to reach. It keeps its value
    // between tests, so each one that counts sets it to 0 first.
    static inline std::atomic<int32_t> sCompletions{0};
    static inline void* sLastUser = nullptr;
};

TEST_F(MetaResourceThreads, SaveAsyncCommitsTheSameBytesAsASave) {
    sCompletions = 0;
    Journal journal{6, "six"};
    folder.Write("async.jnl", "old");
    ResourceDirectory::RefreshAll();
    ObjectStorageRequest request(nullptr, ResourceAddress(Symbol("async.jnl")), location);
    JobCallbackRef slot;
    ASSERT_TRUE(
        Meta::SaveAsync(&journal, GetMetaClassDescription<Journal>(), nullptr, &request, &slot, &Completed));
    // Returning from the wait means that the callback has run as well as the job, which is why the
    // count can be compared exactly.
    JobCallbackQueues::Wait(slot, 0);
    EXPECT_EQ(sCompletions.load(), 1);
    // The callback's user pointer is the saved object itself, not the request or the slot.
    EXPECT_EQ(sLastUser, &journal);
    EXPECT_EQ(slot.Get()->GetHandle().GetResult(), 0);
    const Bytes expected = StoredJournal(journal);
    EXPECT_EQ(FileText("async.jnl"), std::string(expected.begin(), expected.end()));
}

TEST_F(MetaResourceThreads, SecondSaveAsyncWaitsForTheFirst) {
    sCompletions = 0;
    Journal journal{1, "first"};
    memory->Put("twice.jnl", {});
    ObjectStorageRequest request(nullptr, ResourceAddress(Symbol("twice.jnl")), memory);
    JobCallbackRef slot;
    MetaClassDescription* type = GetMetaClassDescription<Journal>();
    ASSERT_TRUE(Meta::SaveAsync(&journal, type, nullptr, &request, &slot, &Completed));
    // Changed as soon as the first call has returned, so the stored bytes at the end tell the two
    // saves apart.
    journal = {2, "second"};
    // Uses the slot that still belongs to the first save, and so has to wait for it before
    // starting its own.
    ASSERT_TRUE(Meta::SaveAsync(&journal, type, nullptr, &request, &slot, &Completed));
    // The first save's callback ran before the second one opened its destination.
    EXPECT_GE(sCompletions.load(), 1);
    JobCallbackQueues::Wait(slot, 0);
    EXPECT_EQ(sCompletions.load(), 2);
    EXPECT_EQ(*memory->Get("twice.jnl"), StoredJournal(journal));
}

TEST_F(MetaResourceThreads, FailedSaveAsyncStartsNothing) {
    gFaultyFailing = 0;
    memory->Put("keep.flt", {5});
    Faulty faulty;
    ObjectStorageRequest request(nullptr, ResourceAddress(Symbol("keep.flt")), memory);
    JobCallbackRef slot;
    EXPECT_FALSE(
        Meta::SaveAsync(&faulty, GetMetaClassDescription<Faulty>(), nullptr, &request, &slot, &Completed));
    // The failure is reported by the return value, and the slot stays empty, so there is nothing
    // to wait for.
    EXPECT_FALSE(slot.IsSet());
    EXPECT_EQ(*memory->Get("keep.flt"), Bytes{5});
    EXPECT_FALSE(
        Meta::SaveAsync(&faulty, GetMetaClassDescription<Faulty>(), nullptr, &request, nullptr, &Completed));
}

TEST_F(MetaResourceThreads, CloseAndCopyOfAStreamNotInUseGivesTheEmptyHandle) {
    // The stream was neither attached nor begun, so there are no bytes to close and no job to
    // start.
    auto* stream = new MetaStream();
    const JobHandleBase handle = stream->CloseAndDetachStreamAndCopyAsync(
        MakeMemoryStream({}), 0, eDataStreamPriority_Background, 0.0f);
    EXPECT_TRUE(handle.IsEmpty());
    // Waiting on the empty handle is allowed and gives 0, the same result as a job that succeeded.
    EXPECT_EQ(JobScheduler::Wait(handle), 0);
    EXPECT_EQ(stream->GetMode(), MetaStream::eMode_Closed);
    // With no job started, the stream still belongs to the caller. When a job was started, as in
    // the next test, the caller does not delete it.
    delete stream;
}

TEST_F(MetaResourceThreads, CloseAndCopyPutsTheClosedBytesAtTheOffset) {
    const Journal journal{9, "nine"};
    const Bytes expected = StoredJournal(journal);
    // Round brackets make sixteen bytes of one value; braces would make a list of two. They stand
    // in front of the copied bytes to show that the copy leaves them alone.
    const Bytes prefix(16, 0xAB);
    Ptr<DataStream> destination = MakeMemoryStream(prefix);
    // The second round writes to the same offset of the same destination. The total must stay at
    // 16 plus one journal, which shows that the bytes are overwritten and not appended.
    for (int round = 0; round < 2; ++round) {
        auto* stream = new MetaStream();
        bool compress = false;
        ASSERT_TRUE(stream->BeginWrite(nullptr, &compress));
        // The operation takes a pointer to an object that is not const, so the constant journal is
        // copied first.
        Journal copy = journal;
        ASSERT_EQ(Meta::PerformOperation(&copy, GetMetaClassDescription<Journal>(), nullptr,
                                         MetaOperation_Serialize, stream),
                  eMetaOp_Succeed);
        const JobHandleBase handle = stream->CloseAndDetachStreamAndCopyAsync(
            destination, prefix.size(), eDataStreamPriority_Background, 0.0f);
        ASSERT_FALSE(handle.IsEmpty());
        // The destination may be read only after the job has finished, as the copying happens on a
        // worker.
        EXPECT_EQ(JobScheduler::Wait(handle), 0);
        const Bytes all = ReadAll(destination);
        ASSERT_EQ(all.size(), prefix.size() + expected.size());
        EXPECT_EQ(Bytes(all.begin(), all.begin() + 16), prefix);
        EXPECT_EQ(Bytes(all.begin() + 16, all.end()), expected);
    }
}

}  // namespace
