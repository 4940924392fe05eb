// A thread that owns one side of a timed comparison and runs a batch of it
// when asked: for work bound to the thread that made it (a GPU device belongs
// to one thread), with both sides on threads alike so that neither gets the
// main thread's heap, whose growing and trimming costs differ.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "benchclock.h"

namespace benchclock {

// Work has bool Make() (run on the thread) and void Run(Timing*) (one batch).
template <class Work>
class BatchThread {
public:
    BatchThread() {
        thread_ = std::thread([this] {
            Work work;
            const bool ok = work.Make();
            std::unique_lock<std::mutex> l(m_);
            ready_ = true;
            made_ = ok;
            cv_.notify_all();
            for (int batch = 0;;) {
                cv_.wait(l, [&] { return asked_ != batch; });
                if (asked_ < 0) return;
                l.unlock();
                work.Run(&timing_);
                l.lock();
                done_ = ++batch;
                cv_.notify_all();
            }
        });
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return ready_; });
    }
    ~BatchThread() {
        {
            std::lock_guard<std::mutex> g(m_);
            asked_ = -1;
        }
        cv_.notify_all();
        thread_.join();
    }
    bool Made() const { return made_; }
    void RunBatch() {
        std::unique_lock<std::mutex> l(m_);
        ++asked_;
        cv_.notify_all();
        cv_.wait(l, [&] { return done_ == asked_; });
    }
    const Timing& GetTiming() const { return timing_; }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int asked_ = 0, done_ = 0;  // batches asked for and finished; -1 asks the thread to end
    bool ready_ = false, made_ = false;
    Timing timing_;
    std::thread thread_;
};

}  // namespace benchclock
