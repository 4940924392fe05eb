// The synchronized file systems' two transfers: a copy or move between
// locations (the source closed before a move deletes it, a failed copy keeping
// the source), and a delete that also drops the cached object of the name;
// both release the location references they were handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gameengine/online/syncfs/syncfstransfer.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/stream/datastream.h"
#include "resource/handletest.h"
#include "stream/resourcetest.h"

namespace syncfstransfer_test {

using handletest::HandleTest;
using handletest::ResType;
using handletest::TestRes;

// Declared ahead because the two classes need each other: the stream keeps a pointer to its
// location, and the location creates streams. The stream's bodies that call into the location
// therefore stand after both classes.
class RecordingLocation;

// A stream over one resource of a recording location: reads its bytes or
// collects new ones that replace them when committed; its end is recorded.
class RecordingStream final : public DataStream {
public:
    RecordingStream(RecordingLocation* owner, const std::string& name, bool write);
    ~RecordingStream() override;
    bool ReadImpl(DataStreamOp& op) override;
    bool WriteImpl(DataStreamOp& op) override;
    // Reports the size of the stream's own buffer at the time of the call: 3 for a reader over
    // "abc", 0 for a reader over an empty resource or a writer nothing has been written to.
    void GetInfo(DataStreamInfo& info, uint32_t) override {
        info.mSize = mBytes.size();
        info.mKind = eDataStreamKind_Memory;
    }
    bool Commit() override;

private:
    // Not owned. The location has to outlive its streams, since even the destructor logs through
    // this pointer.
    RecordingLocation* mpOwner;
    std::string mName;
    bool mbWrite;
    // A private copy: a reader's snapshot taken at opening, or what a writer has collected so far.
    // The location sees written bytes only at Commit, so an abandoned write leaves no entry
    // behind.
    std::string mBytes;
};

// Resources held in memory by name; every open, close, commit and delete is
// written to a shared log as "<location>:<event> <name>".
class RecordingLocation final : public ResourceConcreteLocation {
public:
    // The log belongs to the caller and must outlive the location. Two locations given the same
    // vector produce one sequence, which is what makes the order of events between source and
    // destination testable.
    RecordingLocation(const char* name, std::vector<std::string>* log)
        : ResourceConcreteLocation(Symbol(name)), mLabel(name), mpLog(log) {
        mAddress = ResourceAddress(String("/transfer-test/") + name + "/");
    }

    // The map is keyed by CRC, so the symbols are rebuilt from the keys, without the names. The
    // set is added to, not cleared first.
    bool GetResourceSymbols(Set<Symbol>& set, const String*) override {
        for (const auto& [crc, entry] : mEntries)
            set.insert(Symbol(crc));
        return true;
    }
    const ResourceAddress& GetAddress() override { return mAddress; }
    bool HasResource(Symbol name) override { return mEntries.count(name.GetCRC()) != 0; }
    int32_t GetResourceAccess(Symbol name) override { return HasResource(name) ? 3 : 0; }
    bool SetResourceAccess(Symbol, int32_t) override { return false; }
    bool MakeResourceWritable(Symbol) override { return false; }
    bool QueryResourceFlag(Symbol, int32_t, void*) override { return false; }
    bool GetResourceInfo(Symbol, ResourceInfo&) override { return false; }
    String GetResourceName(Symbol name) override {
        auto it = mEntries.find(name.GetCRC());
        return it == mEntries.end() ? String() : String(it->second.first.c_str());
    }
    // Opens only for mode 1 and only a name that is held. A refusal returns before logging, so an
    // "open-read" entry stands for a stream that was really handed out.
    Ptr<DataStream> OpenStream(Symbol name, int32_t mode, int32_t) override {
        auto it = mEntries.find(name.GetCRC());
        if (mode != 1 || it == mEntries.end()) return Ptr<DataStream>();
        Log("open-read " + it->second.first);
        return Ptr<DataStream>(new RecordingStream(this, it->second.first, false));
    }
    // Logs before it looks at the result, so asking for an absent name leaves "delete ?" in the
    // log. A caller that is expected to check first can thus be caught by the log alone.
    bool DeleteResource(Symbol name) override {
        auto it = mEntries.find(name.GetCRC());
        Log("delete " + (it == mEntries.end() ? std::string("?") : it->second.first));
        if (it == mEntries.end()) return false;
        mEntries.erase(it);
        return true;
    }
    // Needs the write bit (2) in the mode. A refusal leaves no log entry, and a successful opening
    // creates no resource yet: the name appears in the location only when the stream commits.
    Ptr<DataStream> CreateStream(const String& name, int32_t mode) override {
        if (!(mode & 2) || mbRefuseWrites) return Ptr<DataStream>();
        Log(std::string("open-write ") + name.c_str());
        return Ptr<DataStream>(new RecordingStream(this, name.c_str(), true));
    }

    void Put(const std::string& name, const std::string& bytes) {
        // Replaces an entry of the same name. The name is stored beside the bytes because the CRC
        // key cannot be turned back into it for GetResourceName and the log.
        mEntries[Symbol(name.c_str()).GetCRC()] = {name, bytes};
    }
    // Null means absent, while a pointer to an empty string means present without contents; the
    // tests rely on the difference. The pointer leads into the map and is valid until that entry
    // is erased.
    const std::string* Get(const std::string& name) const {
        auto it = mEntries.find(Symbol(name.c_str()).GetCRC());
        return it == mEntries.end() ? nullptr : &it->second.second;
    }
    void Log(const std::string& event) { mpLog->push_back(mLabel + ":" + event); }

    bool mbRefuseWrites = false;  // the destination does not open
    bool mbFailWrites = false;    // it opens and refuses every write
    // CRC of the name, mapped to the name and the bytes.
    std::map<uint64_t, std::pair<std::string, std::string>> mEntries;

private:
    std::string mLabel;
    std::vector<std::string>* mpLog;
    ResourceAddress mAddress;
};

RecordingStream::RecordingStream(RecordingLocation* owner, const std::string& name, bool write)
    : DataStream(owner->GetAddress().MakeChild(Symbol(name.c_str()))),
      mpOwner(owner),
      mName(name),
      mbWrite(write) {
    // Get is dereferenced unchecked, so a reader may be created only for a name that is held;
    // OpenStream makes sure of that first.
    if (!write) mBytes = *owner->Get(name);
}

// Closing is the stream's destruction, which comes when the last reference to it is dropped. A
// "close" entry therefore shows exactly when the code under test let go of the stream.
RecordingStream::~RecordingStream() { mpOwner->Log("close " + mName); }

// Reading at or past the end succeeds with mDone 0, and a read across the end is cut short. With
// "abc", 8 bytes asked at offset 1 give mDone 2, and at offset 3 give 0.
bool RecordingStream::ReadImpl(DataStreamOp& op) {
    op.mDone = 0;
    // This test also guards the subtraction below, which is unsigned and would wrap to a huge
    // count for an offset beyond the end.
    if (op.mOffset < mBytes.size()) {
        op.mDone = uint32_t(std::min<uint64_t>(op.mSize, mBytes.size() - op.mOffset));
        std::memcpy(op.mpBuffer, mBytes.data() + op.mOffset, op.mDone);
    }
    return true;
}

// Refuses on a reader or when the location is set to fail, leaving the buffer as it was. Otherwise
// the buffer grows only as far as needed: 4 bytes at offset 2 of an empty buffer make it 6 long,
// the first two being zero.
bool RecordingStream::WriteImpl(DataStreamOp& op) {
    if (!mbWrite || mpOwner->mbFailWrites) return false;
    if (mBytes.size() < op.mOffset + op.mSize) mBytes.resize(op.mOffset + op.mSize);
    std::memcpy(mBytes.data() + op.mOffset, op.mpBuffer, op.mSize);
    op.mDone = op.mSize;
    return true;
}

// On a reader this is a successful no-op without a log entry, so only a destination's commit is
// recorded.
bool RecordingStream::Commit() {
    if (!mbWrite) return true;
    mpOwner->Log("commit " + mName);
    mpOwner->Put(mName, mBytes);
    return true;
}

class SyncFsTransfer : public HandleTest {
protected:
    void SetUp() override {
        HandleTest::SetUp();
        restest::InitializeMemory();
        // Each location is held twice: the Ptr owns a reference and is what the transfers are
        // given, while the raw pointer reaches the members that only the recording class has. The
        // raw pointers are valid as long as the Ptrs hold on.
        mSource = Ptr<ResourceConcreteLocation>(mpSource = new RecordingLocation("src", &mLog));
        mDestination = Ptr<ResourceConcreteLocation>(mpDestination = new RecordingLocation("dst", &mLog));
    }
    void TearDown() override {
        // The locations are released before the base class tears its own state down.
        mSource.Clear();
        mDestination.Clear();
        HandleTest::TearDown();
    }

    // Declared before the Ptr members, so it is destroyed after them and a location still held at
    // that point never outlives the log it points to.
    std::vector<std::string> mLog;
    RecordingLocation* mpSource = nullptr;
    RecordingLocation* mpDestination = nullptr;
    Ptr<ResourceConcreteLocation> mSource, mDestination;
};

TEST_F(SyncFsTransfer, CopiesAndMovesAnswerTheirOutcomeAndAMoveDeletesOnlyAClosedFinishedSource) {
    struct Case {
        const char* what;
        bool hasSource, refuseWrites, failWrites, move;
        std::string bytes;
        bool result, sourceKept;
        const char* destination;  // its contents after; null: absent
        std::vector<std::string> log;
    };
    // Values follow the field order: hasSource, refuseWrites, failWrites, move, bytes, result,
    // sourceKept, destination, log. In each successful case the destination is committed and
    // closed before the source closes, and a move's delete comes last. In the failing-write case
    // the "commit" entry is missing, which is why "b" stays absent.
    const std::vector<Case> cases = {
        {"copy",
         true,
         false,
         false,
         false,
         "abc",
         true,
         true,
         "abc",
         {"src:open-read a", "dst:open-write b", "dst:commit b", "dst:close b", "src:close a"}},
        {"move: the source stream closes before the source is deleted",
         true,
         false,
         false,
         true,
         "abc",
         true,
         false,
         "abc",
         {"src:open-read a", "dst:open-write b", "dst:commit b", "dst:close b", "src:close a",
          "src:delete a"}},
        {"an empty source makes an empty destination",
         true,
         false,
         false,
         true,
         "",
         true,
         false,
         "",
         {"src:open-read a", "dst:open-write b", "dst:commit b", "dst:close b", "src:close a",
          "src:delete a"}},
        {"no source: nothing opens for writing", false, false, false, true, "", false, false, nullptr, {}},
        {"a destination that does not open keeps the source",
         true,
         true,
         false,
         true,
         "abc",
         false,
         true,
         nullptr,
         {"src:open-read a", "src:close a"}},
        {"a destination failing while written keeps the source",
         true,
         false,
         true,
         true,
         "abc",
         false,
         true,
         nullptr,
         {"src:open-read a", "dst:open-write b", "dst:close b", "src:close a"}},
    };
    for (const Case& c : cases) {
        // The two locations serve all cases, so the log and both sets of entries are emptied
        // before each one.
        mLog.clear();
        mpSource->mEntries.clear();
        mpDestination->mEntries.clear();
        if (c.hasSource) mpSource->Put("a", c.bytes);
        mpDestination->mbRefuseWrites = c.refuseWrites;
        mpDestination->mbFailWrites = c.failWrites;
        // Counted before the extra references below are taken, so equal counts afterwards mean
        // that the transfer gave back both references it was handed.
        const int32_t sourceRefs = mpSource->GetRefCount();
        const int32_t destinationRefs = mpDestination->GetRefCount();
        Ptr<ResourceConcreteLocation> source = mSource, destination = mDestination;
        const bool result =
            SyncFs::CopyResource(std::move(source), Symbol("a"), std::move(destination), String("b"), c.move);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(mpSource->HasResource(Symbol("a")), c.sourceKept) << c.what;
        const std::string* written = mpDestination->Get("b");
        EXPECT_EQ(written != nullptr, c.destination != nullptr) << c.what;
        // A mismatch in presence has already been reported above; the guard keeps either null
        // pointer from being used in the comparison.
        if (written && c.destination) {
            EXPECT_EQ(*written, c.destination) << c.what;
        }
        // Compares the whole sequence, so an extra, missing or reordered event fails the case.
        EXPECT_EQ(mLog, c.log) << c.what;
        // Both references handed over are released; the callers' own stay.
        EXPECT_FALSE(source) << c.what;
        // The references were moved into the call, so the local variables must be empty
        // afterwards.
        EXPECT_FALSE(destination) << c.what;
        EXPECT_EQ(mpSource->GetRefCount(), sourceRefs) << c.what;
        EXPECT_EQ(mpDestination->GetRefCount(), destinationRefs) << c.what;
    }
    // The last case leaves mbFailWrites set. With both flags cleared, a missing location is the
    // only reason left for the copies below to fail.
    mpDestination->mbRefuseWrites = mpDestination->mbFailWrites = false;

    // No location at either end: false, nothing opened.
    mLog.clear();
    mpSource->Put("a", "x");
    // The fixture's Ptr is passed as an lvalue and so copied; it keeps its own reference, unlike
    // the moved ones above.
    EXPECT_FALSE(SyncFs::CopyResource(Ptr<ResourceConcreteLocation>(), Symbol("a"), mDestination, "b", true));
    EXPECT_FALSE(SyncFs::CopyResource(mSource, Symbol("a"), Ptr<ResourceConcreteLocation>(), "b", true));
    EXPECT_TRUE(mLog.empty());
    EXPECT_TRUE(mpSource->HasResource(Symbol("a")));
}

TEST_F(SyncFsTransfer, ADeleteRemovesAHeldNameAndUnloadsTheCachedObjectWhetherTheLocationHeldItOrNot) {
    struct Case {
        const char* what;
        bool held;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"held", true, {"dst:delete held.res"}},
        {"absent: no delete is asked, the cached object still goes", false, {}},
    };
    // The objects are loaded from this separate location. That lets the "absent" case hold a
    // loaded object although the destination has no resource of that name, and only the name ties
    // the two together.
    AddLocation("cache", {"held.res", "absent.res"});
    for (const Case& c : cases) {
        const std::string name = c.held ? "held.res" : "absent.res";
        mLog.clear();
        if (c.held) mpDestination->Put(name, "x");
        Handle<TestRes> handle(ResourceAddress(name.c_str()), ResType());
        ASSERT_NE(handle.GetObject(), nullptr) << c.what;
        // Establishes that the object is loaded; otherwise the later check that it is not would
        // prove nothing.
        ASSERT_TRUE(handle.GetObjectInfo()->IsLoaded()) << c.what;
        const int32_t refs = mpDestination->GetRefCount();
        Ptr<ResourceConcreteLocation> location = mDestination;
        SyncFs::DeleteResource(std::move(location), String(name.c_str()));
        // HasResource writes no log entry, so a check before deleting does not show up here. For
        // the absent name, a delete asked without checking would have logged "delete ?".
        EXPECT_EQ(mLog, c.log) << c.what;
        EXPECT_FALSE(mpDestination->HasResource(Symbol(name.c_str()))) << c.what;
        EXPECT_FALSE(handle.GetObjectInfo()->IsLoaded()) << c.what;
        EXPECT_FALSE(location) << c.what;
        EXPECT_EQ(mpDestination->GetRefCount(), refs) << c.what;
    }
    // No location: only the cached object is looked at.
    SyncFs::DeleteResource(Ptr<ResourceConcreteLocation>(), String("nothing.res"));
}

// Between two folders on disk: a copy, then a move of the copy into the
// other folder, then a delete that also drops the object loaded by its name.
TEST_F(SyncFsTransfer, FolderLocationsCopyMoveAndDeleteFiles) {
    restest::TempFolder first, second;
    first.Write("a.bin", "contents");
    ResourceDirectory::RefreshAll();
    Ptr<ResourceConcreteLocation> one =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<SyncOne>/"), first.Folder(), false);
    Ptr<ResourceConcreteLocation> two =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<SyncTwo>/"), second.Folder(), false);
    ASSERT_TRUE(one && two);

    // The same location at both ends is allowed: source and destination differ only by name here.
    EXPECT_TRUE(SyncFs::CopyResource(one, Symbol("a.bin"), one, String("b.bin"), false));
    EXPECT_EQ(first.Read("a.bin"), "contents");
    EXPECT_EQ(first.Read("b.bin"), "contents");

    EXPECT_TRUE(SyncFs::CopyResource(one, Symbol("b.bin"), two, String("c.bin"), true));
    EXPECT_FALSE(first.Exists("b.bin")) << "a move takes its source away";
    EXPECT_EQ(second.Read("c.bin"), "contents");

    // The handle's object comes from "cache" and not from the second folder, so its unloading
    // below follows from the shared name alone.
    AddLocation("cache", {"c.bin"});
    Handle<TestRes> handle(ResourceAddress("c.bin"), ResType());
    ASSERT_NE(handle.GetObject(), nullptr);
    SyncFs::DeleteResource(two, String("c.bin"));
    EXPECT_FALSE(second.Exists("c.bin"));
    EXPECT_FALSE(handle.GetObjectInfo()->IsLoaded()) << "the delete unloads the object of that name";
    one.Clear();
    two.Clear();
}

}  // namespace syncfstransfer_test
