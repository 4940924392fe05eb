// Preference saving: the main thread copies the keys and serializes them into
// memory; a write job copies the bytes into a replacement of the file and
// puts it in place once every byte arrived, after the write of the previous
// save of the same file.
#include "gameengine/app/prefs/asyncsaveprefs.h"

#include "gameengine/app/base/applog.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/metaresource.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace {

// One save whose completion has not run: linked at the tail when started,
// the wait at shutdown takes them from the head (the oldest first).
struct PendingSave : ListNode<PendingSave> {
    JobCallbackRef mCallback;
    Symbol mFile;

    QV_POOLED_ALLOCATION();
};

LinkedList<PendingSave> gPending;

// Copies the snapshot into the replacement of the file and puts it in place
// once every byte arrived; runs after the previous save of the same file.
class PrefsWriteJob final : public Job {
public:
    PrefsWriteJob(const String& fileName, const Ptr<DataStream>& bytes, const Ptr<DataStream>& destination,
                  uint64_t size)
        : Job(eJobQueue_Default, JobPriority::Now(int32_t(eDataStreamPriority_Background))),
          mFileName(fileName),
          mpBytes(bytes),
          mpDestination(destination),
          mSize(size) {}

    Job* Run(JobWorker* worker) override {
        DataStreamCopyOp copy;
        copy.mpDestination = mpDestination;
        copy.mSize = mSize;
        copy.mbFinal = 1;
        copy.mPriority = eDataStreamPriority_Background;
        copy.mpWorker = worker;
        // Uncommitted, the replacement is dropped with the stream.
        const bool written = mpBytes->CopyTo(copy) && copy.mCopied == mSize && mpDestination->Commit();
        if (!written)
            AppLog("the preferences could not be written to \"%s\"; the file keeps its old content",
                   mFileName.c_str());
        mpBytes.Clear();
        mpDestination.Clear();
        SetResult(written ? eJobResult_Ok : eJobResult_Failed);
        return nullptr;
    }

private:
    String mFileName;
    Ptr<DataStream> mpBytes;
    Ptr<DataStream> mpDestination;
    uint64_t mSize;
};

// Job-callback queue 0, on the main thread.
void SaveCompleted(void* user) {
    auto* record = static_cast<PendingSave*>(user);
    gPending.Remove(record);
    record->mCallback.Clear();
    delete record;
}

// The write job of the newest pending save of the file: the next one waits for it.
JobHandleBase LastWriteOf(Symbol file) {
    for (PendingSave* p = gPending.GetTail(); p; p = LinkedList<PendingSave>::Prev(p))
        if (p->mFile == file && p->mCallback) return p->mCallback.Get()->GetHandle();
    return JobHandleBase();
}

// Drops a writer without writing anything.
void Abandon(MetaStream& stream) { stream.DetachFinishedStream(nullptr); }

}  // namespace

QV_DEFINE_SIZE_CLASS_ALLOCATION(PendingSave)

bool AsyncSavePrefs(const String& fileName, const Handle<PropertySet>& filter, bool exclude) {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    if (!prefs) return false;
    return AsyncSavePrefs(*prefs, fileName, filter, exclude);
}

bool AsyncSavePrefs(PropertySet& source, const String& fileName, const Handle<PropertySet>& filter,
                    bool exclude) {
    const Symbol file(fileName);
    const Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(file);
    if (!location) return false;

    PropertySet snapshot;
    snapshot.CopyFrom(source, false, false, filter.IsEmpty() ? nullptr : &filter, true, exclude);

    const Ptr<DataStream> destination =
        ResourceConcreteLocation::OpenResource(location.get(), fileName, kResourceStreamWrite);
    if (!destination) {
        AppLog("the preferences file \"%s\" could not be opened for writing in %s", fileName.c_str(),
               ResourceConcreteLocation_Directory::PlaceOf(location.get()).c_str());
        return false;
    }
    MetaStream stream;
    bool compress = false;
    const ResourceAddress address = destination->GetResourceAddress();
    if (!stream.BeginWrite(&address, &compress)) return false;
    if (Meta::SerializeObject(&stream, &snapshot, GetMetaClassDescription<PropertySet>()) !=
        eMetaOp_Succeed) {
        Abandon(stream);
        AppLog("the preferences did not serialize; \"%s\" keeps its old content", fileName.c_str());
        return false;
    }

    auto* record = new PendingSave();
    if (!record) {
        Abandon(stream);
        return false;
    }
    record->mFile = file;
    Ptr<DataStream> bytes;
    stream.CloseAndDetachStream(bytes);
    const uint64_t size = bytes ? bytes->GetSize() : 0;
    if (size == 0) {
        delete record;
        return false;
    }

    auto* write = new PrefsWriteJob(fileName, bytes, destination, size);
    JobHandleBase writeHandle = JobHandleBase::Adopt(write);
    JobScheduler::SubmitAfter(write, LastWriteOf(file));

    JobCallbackQueues::Register(record->mCallback, writeHandle, &SaveCompleted, record, 0);
    if (!record->mCallback) {
        delete record;
        return false;
    }
    gPending.AddTail(record);
    return true;
}

namespace PendingPrefsSaves {

int32_t GetCount() { return gPending.GetCount(); }

void WaitForAll() {
    while (PendingSave* oldest = gPending.GetHead()) {
        // With the queues gone no completion can run any more.
        if (!JobCallbackQueues::IsInitialized()) {
            gPending.Remove(oldest);
            delete oldest;
            continue;
        }
        // The completion frees the record: the wait holds the callback itself.
        JobCallbackRef callback = oldest->mCallback;
        if (!callback) {
            gPending.Remove(oldest);
            delete oldest;
            continue;
        }
        JobCallbackQueues::Wait(callback, 0);
    }
}

}  // namespace PendingPrefsSaves
