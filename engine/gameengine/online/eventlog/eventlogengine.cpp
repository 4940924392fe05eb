// EventLogEngine: the logger's slots and the seams it fills.
#include "gameengine/online/eventlog/eventlogengine.h"

#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/services/engineevents.h"
#include "gameengine/dialog/graph/dlgseams.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/online/eventlog/analyticseventtypes.h"
#include "gameengine/online/eventlog/eventlogfilebudget.h"
#include "gameengine/online/eventlog/eventlogger.h"
#include "gameengine/online/eventlog/eventlogstore.h"
#include "gameengine/online/eventlog/eventloguploader.h"
#include "gameengine/online/eventlog/eventstorage.h"
#include "gameengine/online/eventlog/sessioneventlog.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/script/base/scripthooks.h"


namespace {

// Connects the event logger to the engine's step slots and to the hooks through which lower layers
// report events. The start-up steps make the logger, fill the hooks, then make the budget, the
// uploader and the store registry. Each frame is wrapped in one event, opened by FrameBegin and
// closed by FrameEnd, which then flushes the sinks. Shutdown runs in three stages around the
// slot's earlier work, because uploads still draining there need the budget and the uploader
// alive.
constexpr const char* kFrameSource = "gameloop";
constexpr int32_t kFrameLine = 152;

// Filled by ChainSlot with what the slots held before. The wrappers below must call them, or the
// earlier steps in those slots would no longer run.
EngineStepFunction gPreviousShutdown = nullptr;
EngineStepFunction gPreviousOnlineFrame = nullptr;

// The session ID is the engine's boot time. It is set in the same step that makes the logger,
// ahead of the steps that set up the store registry and the session log.
void LoggerStart() {
    EventLogger::Create();
    EventStorage::SetSessionID(uint64_t(GameEngine::GetBootTime()));
}

void LogsStart() {
    EventLogFileBudget::Create();
    EventLogUploader::Create();
    EventLog_Store::InitializeRegistry();
}

// The slot's earlier work runs first. The budget may be null, before LogsStart or after
// DestroyLogger, and is then skipped.
void OnlineFrame() {
    if (gPreviousOnlineFrame) gPreviousOnlineFrame();
    if (EventLogFileBudget* budget = EventLogFileBudget::Get()) budget->Update();
}

// The script runtime's upload request, before it rebuilds the script state.
bool UploadLogs(bool wait) {
    (void)wait;
    // Without an uploader the request answers false. Otherwise the answer is that of
    // ProcessLogsForUpload, which is passed false whatever the caller gave as wait.
    EventLogUploader* uploader = EventLogUploader::Get();
    return uploader && uploader->ProcessLogsForUpload(false);
}

void FrameBegin() { EventLogger::BeginEvent(kFrameSource, kFrameLine); }

void FrameEnd() {
    EventLogger::EndEvent();
    // The frame's own event was closed just above. One that is still current points to a
    // BeginEvent without its EndEvent, and it is dumped before the sinks are flushed.
    if (EventLogger::HasCurrentEvent()) EventLogger::DumpCurrent();
    EventLogger::FlushAll();
}

// The order matters: the stores are saved first, then the earlier slot work ends the HTTP client
// and lets its completions run, and last the objects those completions may use are destroyed.
void Shutdown() {
    EventLogEngine::ShutdownLogs();
    if (gPreviousShutdown) gPreviousShutdown();
    EventLogEngine::DestroyLogger();
}

// ---- the seams' entries --------------------------------------------------

void BeginEvent(const char* source, int32_t line) { EventLogger::BeginEvent(source, line); }
void EndEvent() { EventLogger::EndEvent(); }

void DialogNumber(Symbol key, double value, int32_t severity, int32_t mode) {
    EventLogger::AddNumber(key, value, severity, mode);
}
void DialogSymbol(Symbol key, Symbol value, int32_t severity, int32_t mode) {
    EventLogger::AddSymbol(key, value, severity, mode);
}

void EngineNumber(Symbol key, double value, int32_t severity, int32_t mode) {
    EventLogger::AddNumber(key, value, severity, mode);
}
void EngineSymbol(Symbol key, Symbol value, int32_t severity, int32_t mode) {
    EventLogger::AddSymbol(key, value, severity, mode);
}
// Text is added through AddSymbol as well, the same logger call that EngineSymbol uses.
void EngineString(Symbol key, const String& value, int32_t severity, int32_t mode) {
    EventLogger::AddSymbol(key, value, severity, mode);
}

// The animation trace: severity 0, so it is never delivered on its own.
void TraceAgent(Agent* agent) {
    // A null agent is traced as an empty Symbol, so the trace entry is still made.
    EventLogger::AddTraceSymbol(EventLogger::eTrace_Agent, agent ? agent->GetNameSymbol() : Symbol(), 0);
}
void TraceController(Symbol name) { EventLogger::AddTraceSymbol(EventLogger::eTrace_Controller, name, 0); }

}  // namespace

void EventLogEngine::InstallSeams() {
    // GetHooks is read into a local copy so that the hooks not set here keep their values. The
    // changes take effect only when SetHooks writes the copy back; the animation consumers are
    // handled the same way.
    DlgGraphHooks dialog = DlgGraphServices::GetHooks();
    dialog.mpBeginEvent = &BeginEvent;
    dialog.mpAddNumber = &DialogNumber;
    dialog.mpAddSymbol = &DialogSymbol;
    dialog.mpEndEvent = &EndEvent;
    DlgGraphServices::SetHooks(dialog);

    // The save games' and the platform functions' events.
    EngineEventHooks engine;
    engine.mpBeginEvent = &BeginEvent;
    engine.mpAddNumber = &EngineNumber;
    engine.mpAddSymbol = &EngineSymbol;
    engine.mpAddString = &EngineString;
    engine.mpEndEvent = &EndEvent;
    EngineEvents::SetHooks(engine);

    AnimationManager::Consumers animation = AnimationManager::GetConsumers();
    animation.mpBeginEvent = &BeginEvent;
    animation.mpEventAgent = &TraceAgent;
    animation.mpEventController = &TraceController;
    animation.mpEndEvent = &EndEvent;
    AnimationManager::SetConsumers(animation);

    AnalyticsEvent::InstallSink();
    ScriptHooks::SetUploadLogs(&UploadLogs);
}

// Mirrors InstallSeams: a hook added there must be cleared here too, or a lower layer could still
// call into the logger after DestroyLogger has destroyed it.
void EventLogEngine::UninstallSeams() {
    DlgGraphHooks dialog = DlgGraphServices::GetHooks();
    dialog.mpBeginEvent = nullptr;
    dialog.mpAddNumber = nullptr;
    dialog.mpAddSymbol = nullptr;
    dialog.mpEndEvent = nullptr;
    DlgGraphServices::SetHooks(dialog);

    EngineEvents::SetHooks(EngineEventHooks());

    AnimationManager::Consumers animation = AnimationManager::GetConsumers();
    animation.mpBeginEvent = nullptr;
    animation.mpEventAgent = nullptr;
    animation.mpEventController = nullptr;
    animation.mpEndEvent = nullptr;
    AnimationManager::SetConsumers(animation);

    AnalyticsEvent::UninstallSink();
    ScriptHooks::SetUploadLogs(nullptr);
}

void EventLogEngine::ShutdownLogs() { EventLog_Store::ShutdownRegistry(); }

// After the HTTP client has drained: no upload completion reaches the budget or the uploader after this.
void EventLogEngine::DestroyLogger() {
    // What the manager never settled stays on disk for the next run.
    EventLogUploader::SettleOutstandingUploads("Shutdown");
    // Destroying the budget waits for its pending delete jobs. The seams are emptied before the
    // logger goes, so the hooks stop leading to it first.
    EventLogFileBudget::Destroy();
    EventLogUploader::Destroy();
    UninstallSeams();
    EventLogger::Destroy();
}

void EventLogEngine::Install() {
    // Event storages and pages are resources: their descriptions join start-up registration.
    Meta::InstallTypeCatalogue(MetaCatalogue_online());
    EngineSteps::SetSlot(ePhase_Initialize, "4", &LoggerStart);
    EngineSteps::SetSlot(ePhase_Initialize, "7", &EventLogEngine::InstallSeams);
    EngineSteps::SetSlot(ePhase_Initialize, "37", &LogsStart);
    EngineSteps::SetSlot(ePhase_Initialize, "39", &SessionEventLog::Initialize);
    EngineSteps::SetSlot(ePhase_Frame, "1", &FrameBegin);
    EngineSteps::ChainSlot(ePhase_Frame, "6.20", &OnlineFrame, &gPreviousOnlineFrame);
    EngineSteps::SetSlot(ePhase_Frame, "10", &FrameEnd);
    // gPreviousShutdown receives what the slot holds at this moment. OnlineEngine::Install
    // therefore chains its own shutdown step before calling this; the other way round, the client
    // would end before the stores are saved.
    EngineSteps::ChainSlot(ePhase_Shutdown, "30", &Shutdown, &gPreviousShutdown);
}
