// OnlineEngine: the online area's step slots.
#include "gameengine/online/engine/onlineengine.h"

#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/online/cloud/networkcloudsync.h"
#include "gameengine/online/cloud/cloudsyncfilemanager.h"
#include "gameengine/online/eventlog/eventlogengine.h"
#include "gameengine/online/http/httpclient.h"
#include "gameengine/online/scriptapi/luaeventlog.h"
#include "gameengine/online/scriptapi/luafacebook.h"
#include "gameengine/online/scriptapi/luanetwork.h"
#include "gameengine/online/scriptapi/luaquornet.h"
#include "gameengine/online/scriptapi/luasyncfs.h"
#include "gameengine/online/services/networkapi.h"
#include "gameengine/online/services/networkresourcemanager.h"
#include "gameengine/online/mail/qvgmail.h"
#include "gameengine/online/account/qvfacebook.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/script/framer/resourceframer.h"
#include "gameengine/online/quornet/quornetcore.h"
#include "gameengine/online/syncfs/syncfsengine.h"

namespace {

EngineStepFunction gPreviousShutdownStep = nullptr;

void HttpClientStart() { HttpClient::Initialize(); }

// The client goes first: a transfer under way still reads and writes
// resources through the locations the later steps take down.
void OnlineShutdownStep() {
    HttpClient::Shutdown();
    // Every completion has run: the records and the API go.
    NetworkResourceManager::Shutdown();
    NetworkAPI::Destroy();
    NetworkCloudSync::Shutdown();
    if (gPreviousShutdownStep) gPreviousShutdownStep();
}

// The crowd-voting client: made without a listener in every engine cycle,
// updated each frame, destroyed at every shutdown (a restart included).
EngineStepFunction gPreviousVotingStart = nullptr;
EngineStepFunction gPreviousVotingFrame = nullptr;
EngineStepFunction gPreviousVotingShutdown = nullptr;

void VotingStart() {
    if (gPreviousVotingStart) gPreviousVotingStart();
    CQuorNetCore* client = nullptr;
    if (CQuorNetCore::Create(nullptr, &client)) client->Initialize();
}

void VotingFrame() {
    if (gPreviousVotingFrame) gPreviousVotingFrame();
    if (CQuorNetCore* client = CQuorNetCore::Get()) client->Update();
}

void VotingShutdown() {
    if (CQuorNetCore* client = CQuorNetCore::Get()) CQuorNetCore::Destroy(client);
    if (gPreviousVotingShutdown) gPreviousVotingShutdown();
}

// The network account API and the resource manager: made in every engine
// cycle, so a restart finds new ones; the cohort mirrored and the mail
// platform's frame hook called each frame.
EngineStepFunction gPreviousNetworkStart = nullptr;
EngineStepFunction gPreviousNetworkFrame = nullptr;
EngineStepFunction gPreviousMailShutdown = nullptr;

void NetworkStart() {
    if (gPreviousNetworkStart) gPreviousNetworkStart();
    NetworkAPI::Create();
    NetworkResourceManager::Initialize();
    QVGMailPlatform::OnEngineStart();
}

void NetworkFrame() {
    if (gPreviousNetworkFrame) gPreviousNetworkFrame();
    NetworkAPI::UpdateCohortPreference();
    (void)QVGMailPlatform::OnFrame();  // its answer is not used
}

void MailShutdown() {
    if (gPreviousMailShutdown) gPreviousMailShutdown();
    QVGMail::Get()->Shutdown();
    QVGMailPlatform::OnEngineShutdown();
}

// The cloud manager: made once "<User>/" exists, its stored locations
// mounted, then the resources assembled (the folders kept for the later
// assemblies of the start-up).
EngineStepFunction gPreviousCloudStart = nullptr;
EngineStepFunction gPreviousCloudFrame = nullptr;

void CloudUserLocationReady() {
    NetworkCloudSync::Initialize();
    if (!NetworkCloudSyncFileManager::GetTransferLocation()) NetworkCloudSyncFileManager::Create();
    if (ResourceFramer* framer = ResourceFramer::Get()) framer->AssembleResources(true, false);
}

void CloudStart() {
    if (gPreviousCloudStart) gPreviousCloudStart();
    if (!NetworkCloudSync::IsInitialized() && ResourceConcreteLocation::Find(Symbol("<User>/")))
        CloudUserLocationReady();
}

void CloudFrame() {
    if (gPreviousCloudFrame) gPreviousCloudFrame();
    if (NetworkCloudSync* manager = NetworkCloudSync::Get()) manager->Update();
    if (NetworkCloudSyncFileManager* files = NetworkCloudSyncFileManager::Get()) files->Update();
}

}  // namespace

void OnlineEngine::Install() {
    EngineSteps::SetSlot(ePhase_Initialize, "19", &HttpClientStart);
    EngineSteps::ChainSlot(ePhase_Shutdown, "30", &OnlineShutdownStep, &gPreviousShutdownStep);
    EngineSteps::SetSlot(ePhase_Initialize, "55", &QVFacebook::CreateInstance);
    EngineSteps::ChainSlot(ePhase_Initialize, "22", &VotingStart, &gPreviousVotingStart);
    EngineSteps::ChainSlot(ePhase_Frame, "6.29", &VotingFrame, &gPreviousVotingFrame);
    EngineSteps::ChainSlot(ePhase_Shutdown, "17", &VotingShutdown, &gPreviousVotingShutdown);
    EngineSteps::ChainSlot(ePhase_Initialize, "35", &NetworkStart, &gPreviousNetworkStart);
    EngineSteps::ChainSlot(ePhase_Initialize, "35", &CloudStart, &gPreviousCloudStart);
    EngineSteps::ChainSlot(ePhase_Frame, "6.28", &CloudFrame, &gPreviousCloudFrame);
    GameEngine::SetUserLocationHook(&CloudUserLocationReady);
    EngineSteps::ChainSlot(ePhase_Frame, "6.20", &NetworkFrame, &gPreviousNetworkFrame);
    EngineSteps::ChainSlot(ePhase_Shutdown, "27", &MailShutdown, &gPreviousMailShutdown);
    RenderEngine::SetPlatformRenderHook(&QVGMailPlatform::OnRender);
    // The event logs wrap the client's shutdown step: stores saved before it, logger after.
    EventLogEngine::Install();
    SyncFsEngine::Install();
    LuaEventLog::BindScriptFunctions();
    LuaSyncFs::BindScriptFunctions();
    LuaFacebook::BindScriptFunctions();
    LuaQuorNet::BindScriptFunctions();
    LuaNetwork::BindScriptFunctions();
    LuaCloud::BindScriptFunctions();
    LuaHttp::BindScriptFunctions();
}
