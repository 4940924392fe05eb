// The connectivity monitor: the "NetConMon" thread resolves a probe host once
// a second and keeps the answer in the platform's connected flag, which the
// main thread reads without waiting for the network.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>

#include "gameengine/app/base/applog.h"
#include "gameengine/app/shell/platform/platformpc.h"
#include "gameengine/core/base/thread.h"
#include "platform/os/system.h"

namespace {

// A host every resolver answers for; QUORVANE_PROBE_HOST names another.
constexpr const char* kDefaultProbeHost = "example.com";

bool ResolveByName(const char* host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host, nullptr, &hints, &found);
    if (result == 0) freeaddrinfo(found);
    return result == 0;
}

std::atomic<Platform_PC::Resolver> gResolver{&ResolveByName};
std::atomic<int> gProbePeriodMs{Platform_PC::kDefaultProbePeriodMs};

}  // namespace

void Platform_PC::SetResolver(Resolver resolver) { gResolver.store(resolver ? resolver : &ResolveByName); }

void Platform_PC::SetProbePeriodMs(int milliseconds) {
    gProbePeriodMs.store(milliseconds > 0 ? milliseconds : kDefaultProbePeriodMs);
}

int Platform_PC::GetProbePeriodMs() { return gProbePeriodMs.load(); }

String Platform_PC::GetProbeHost() {
    const char* host = os::GetEnv("QUORVANE_PROBE_HOST");
    return String(host && *host ? host : kDefaultProbeHost);
}

void Platform_PC::StartNetConMon() {
    if (mpNetConMon) return;
    mbStopRequested.store(false);
    mbConnected.store(false, std::memory_order_relaxed);
    // A monitor stopped before left the event set.
    mStopEvent.Reset();
    mProbeHost = GetProbeHost();
    ThreadParams params;
    params.mName = "NetConMon";
    params.mpEntry = &NetConMonThread;
    params.mpUserData = this;
    mpNetConMon = Thread::Create(params);
    if (!mpNetConMon) AppLog("the connectivity monitor thread could not be started");
}

void Platform_PC::NetConMonThread(void* user) {
    auto* self = static_cast<Platform_PC*>(user);
    while (!self->mbStopRequested.load()) {
        const bool connected = gResolver.load()(self->mProbeHost.c_str());
        self->mbConnected.store(connected, std::memory_order_relaxed);
        self->mStopEvent.Wait(GetProbePeriodMs());
    }
}

// The event wakes a waiting monitor at once; one in the middle of a lookup
// ends when the lookup returns.
void Platform_PC::StopNetConMon() {
    if (!mpNetConMon) return;
    // The request before the wake: a monitor woken first would find no
    // request, and with the event still set it would probe without pause.
    mbStopRequested.store(true);
    mStopEvent.Set();
    mpNetConMon->Join();
    delete mpNetConMon;
    mpNetConMon = nullptr;
}
