// OnlineEngine: the online area's step slots.
#include "gameengine/online/onlineengine.h"

#include "gameengine/app/enginesteps.h"
#include "gameengine/online/httpclient.h"
#include "gameengine/online/networkdocumentlist.h"
#include "gameengine/online/qvfacebook.h"

namespace {

EngineStepFunction gPreviousShutdownStep = nullptr;

void HttpClientStart() { HttpClient::Initialize(); }

// The client goes first: a transfer under way still reads and writes
// resources through the locations the later steps take down.
void OnlineShutdownStep() {
    HttpClient::Shutdown();
    if (gPreviousShutdownStep) gPreviousShutdownStep();
}

}  // namespace

void OnlineEngine::Install() {
    // Multi-document answers are split by the document list.
    NetworkDocumentList::InstallBulkItemReader();
    EngineSteps::SetSlot(ePhase_Initialize, "19", &HttpClientStart);
    EngineSteps::ChainSlot(ePhase_Shutdown, "30", &OnlineShutdownStep, &gPreviousShutdownStep);
    EngineSteps::SetSlot(ePhase_Initialize, "55", &QVFacebook::CreateInstance);
}
