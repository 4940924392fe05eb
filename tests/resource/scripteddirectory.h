// ScriptedDirectory: a directory over a real folder directory that logs the
// calls it receives and can fail chosen steps or hold a read until a gate
// opens, for the tests of deferred streams and cache-directory locations.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/stream/datastream.h"

namespace scripteddirectory {

// Holds the threads that pass it until it opens.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> l(mMutex);
        mbOpen = true;
        mCv.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> l(mMutex);
        mbWaiting = true;
        mCv.notify_all();
        mCv.wait(l, [this] { return mbOpen; });
    }
    // Blocks until a thread waits at the gate.
    void AwaitArrival() {
        std::unique_lock<std::mutex> l(mMutex);
        mCv.wait(l, [this] { return mbWaiting; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mCv;
    bool mbOpen = false;
    bool mbWaiting = false;
};

class ScriptedDirectory;

// A stream of the inner directory, with the directory's scripted failures.
class ScriptedStream final : public DataStream {
public:
    ScriptedStream(const Ptr<DataStream>& inner, ScriptedDirectory* owner)
        : DataStream(inner->GetResourceAddress()), mpInner(inner), mpOwner(owner) {}
    // On the calling thread, so that a test's own transfers never queue
    // behind a copy held at the gate.
    bool Read(DataStreamOp& op) override { return ReadImpl(op); }
    bool Write(DataStreamOp& op) override { return WriteImpl(op); }
    bool ReadImpl(DataStreamOp& op) override;
    bool WriteImpl(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t flags) override { mpInner->GetInfo(info, flags); }
    bool Commit() override { return mpInner->Commit(); }

private:
    Ptr<DataStream> mpInner;
    ScriptedDirectory* mpOwner;
};

class ScriptedDirectory final : public ResourceDirectory {
public:
    ScriptedDirectory(const char* path, const Ptr<ResourceDirectory>& inner)
        : ResourceDirectory(String(path)), mpInner(inner) {}

    bool GetResourceNames(Set<String>& names, const String* filter) override {
        return mpInner->GetResourceNames(names, filter);
    }
    bool GetSubdirectoryNames(Set<String>& paths, const String* filter) override {
        return mpInner->GetSubdirectoryNames(paths, filter);
    }
    bool HasResource(Symbol name) override { return mpInner->HasResource(name); }
    int32_t GetResourceAccess(Symbol name) override { return mpInner->GetResourceAccess(name); }
    bool SetResourceAccess(Symbol name, int32_t bits) override {
        return mpInner->SetResourceAccess(name, bits);
    }
    bool GetResourceInfo(Symbol name, ResourceInfo& info) override {
        Note("info " + std::string(mpInner->GetResourceName(name).c_str()));
        return mpInner->GetResourceInfo(name, info);
    }
    String GetResourceName(Symbol name) override { return mpInner->GetResourceName(name); }
    bool DeleteResource(Symbol name) override {
        if (Take(failDeletes)) return false;
        return mpInner->DeleteResource(name);
    }
    Ptr<DataStream> CreateStream(const String& name, int32_t mode) override {
        Note("create " + std::string(name.c_str()));
        if (Take(failCreates)) return Ptr<DataStream>();
        return Wrap(mpInner->CreateStream(name, mode));
    }
    Ptr<DataStream> OpenStream(Symbol name, int32_t mode, int32_t flags) override {
        Note("open " + std::string(mpInner->GetResourceName(name).c_str()));
        if (Take(failOpens)) return Ptr<DataStream>();
        return Wrap(mpInner->OpenStream(name, mode, flags));
    }

    std::vector<std::string> GetLog() {
        std::lock_guard<std::mutex> l(mLogMutex);
        return mLog;
    }
    void ClearLog() {
        std::lock_guard<std::mutex> l(mLogMutex);
        mLog.clear();
    }
    // The entries of the log that start with `prefix`.
    std::vector<std::string> Calls(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& line : GetLog())
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        return out;
    }
    void Note(const std::string& line) {
        std::lock_guard<std::mutex> l(mLogMutex);
        mLog.push_back(line);
    }
    // Counts down a scripted failure; true while one is due.
    static bool Take(std::atomic<int>& count) {
        int n = count.load();
        while (n > 0)
            if (count.compare_exchange_weak(n, n - 1)) return true;
        return false;
    }

    // The next n calls of each kind fail.
    std::atomic<int> failCreates{0}, failOpens{0}, failDeletes{0}, failReads{0}, failWrites{0};
    // When set, the next stream read waits at it (and clears it).
    std::atomic<Gate*> readGate{nullptr};

private:
    Ptr<DataStream> Wrap(const Ptr<DataStream>& inner) {
        return inner ? Ptr<DataStream>(new ScriptedStream(inner, this)) : Ptr<DataStream>();
    }

    Ptr<ResourceDirectory> mpInner;
    std::mutex mLogMutex;
    std::vector<std::string> mLog;
};

inline bool ScriptedStream::ReadImpl(DataStreamOp& op) {
    if (Gate* gate = mpOwner->readGate.exchange(nullptr)) gate->Pass();
    mpOwner->Note("read");
    if (ScriptedDirectory::Take(mpOwner->failReads)) return false;
    return mpInner->ReadImpl(op);
}

inline bool ScriptedStream::WriteImpl(DataStreamOp& op) {
    mpOwner->Note("write");
    if (ScriptedDirectory::Take(mpOwner->failWrites)) return false;
    return mpInner->WriteImpl(op);
}

}  // namespace scripteddirectory
