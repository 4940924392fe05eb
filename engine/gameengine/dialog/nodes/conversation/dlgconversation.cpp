// The conversation node kinds' registrations and graph hooks.
#include "gameengine/dialog/nodes/conversation/dlgconversation.h"

#include "gameengine/animation/acting/idlemanager.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechore.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/nodes/dlgnodes.h"
#include "gameengine/dialog/nodes/conversation/dlgnodewait.h"
#include "gameengine/dialog/graph/dlgseams.h"

namespace DlgConversation {

namespace {

// Connects the conversation node kinds to the dialog graph. RegisterProviders enters a factory for
// each node kind and each child kind of the choices node, then ties the choice presentation set to
// its parent. InstallHooks fills the graph's function pointers, through which a run reaches the
// choice store, the exchange remap and the idle manager.
template <class T>
DlgChild* ChildPrototypeOf() {
    return new T();
}

template <class T>
void ProvideChild(int32_t number) {
    DlgClassRegistry::SetChildProvider(number, DlgChildClassProvider{&ChildPrototypeOf<T>});
}

// The casts are tried in turn; a null node fails all three, so it gives the empty handle just as a
// node of another kind does.
HandleBase NodeChore(DlgNode* node) {
    if (auto* chore = dynamic_cast<DlgNodeChore*>(node)) return chore->mChore;
    if (auto* exchange = dynamic_cast<DlgNodeExchange*>(node)) return exchange->mhChore;
    if (auto* idle = dynamic_cast<DlgNodeIdle*>(node)) return idle->mhIdle;
    return HandleBase();
}

}  // namespace

void RegisterProviders() {
    DlgNodes::Provide<DlgNodeChoices>(eNodeChoices);
    DlgNodes::Provide<DlgNodeCancelChoices>(eNodeCancelChoices);
    DlgNodes::Provide<DlgNodeWait>(eNodeWait);
    DlgNodes::Provide<DlgNodeText>(eNodeText);
    DlgNodes::Provide<DlgNodeExchange>(eNodeExchange);
    DlgNodes::Provide<DlgNodeChore>(eNodeChore);
    DlgNodes::Provide<DlgNodeIdle>(eNodeIdle);
    ProvideChild<DlgChoice>(eChildChoice);
    ProvideChild<DlgChoicesChildPre>(eChildPreChoice);
    ProvideChild<DlgChoicesChildPost>(eChildPostChoice);
    // The watch follows later changes of the preference, and the call after it applies the value
    // already stored there.
    DlgChoices::WatchChoicePresentationParent();
    DlgChoices::ApplyChoicePresentationParent();
}

void InstallHooks() {
    // Starts from the hooks already installed, because SetHooks takes the whole struct: beginning
    // with an empty one would drop the entries of other owners.
    DlgGraphHooks hooks = DlgGraphServices::GetHooks();
    hooks.mpProcessChoiceSelections = [](DlgInstance& run) {
        DlgChoices::ProcessChoiceSelections(Ptr<DlgInstance>(&run));
    };
    hooks.mpRemoveChoiceState = [](DlgInstance& run) { DlgChoices::RemoveChoiceState(Ptr<DlgInstance>(&run)); };
    hooks.mpPauseOfferedChoices = [](DlgInstance& run, bool pause) {
        DlgChoices::PauseOfferedChoices(Ptr<DlgInstance>(&run), pause);
    };
    hooks.mpClearExchangeRemap = &ExchangeChoreAgentRemap::Clear;
    hooks.mpGetNodeChore = &NodeChore;
    // The idle nodes' slots and the end of a run: the global idle manager.
    hooks.mpSetIdle = &IdleManager::SetIdle;
    hooks.mpStopIdleGroup = &IdleManager::StopGroup;
    DlgGraphServices::SetHooks(hooks);
}

}  // namespace DlgConversation
