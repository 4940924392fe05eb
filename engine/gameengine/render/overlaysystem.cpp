// The overlay system's instance lookup, its lists and the show and bump requests.
#include "gameengine/render/overlaysystem.h"

#include "gameengine/meta/metatype.h"

namespace {

// Keeps one instance for each overlay name and turns requests into commands on it. Show, Bump and
// BumpOnHitch look the instance up through FindOrCreateInstance, which puts a new one on both the
// instance list and state list 0, and then append to that instance's own queue. The system pointer
// here is shared by the static calls: between Shutdown and the next Initialize the requests do
// nothing.
OverlaySystem* gOverlaySystem = nullptr;

}  // namespace

void MetaType<K7OverlayData>::RegisterMetaClass(MetaClassDescription* d) {
    d->mTypeFunctions = &MetaTypeFunctionsOf<K7OverlayData>::kTable;
}

void OverlaySystem::Initialize() {
    if (!gOverlaySystem) gOverlaySystem = new OverlaySystem;
}

void OverlaySystem::Shutdown() {
    OverlaySystem* system = gOverlaySystem;
    // Cleared before the delete, so that Get already returns null while the destructor frees the
    // instances.
    gOverlaySystem = nullptr;
    delete system;
}

OverlaySystem* OverlaySystem::Get() { return gOverlaySystem; }

OverlaySystem::~OverlaySystem() {
    // The instance list owns the instances; the state lists merely link the same objects and are
    // not walked here. Each next pointer is read before its holder is deleted.
    while (OverlayInstance* instance = mInstances.mpHead) {
        mInstances.mpHead = instance->mpNext;
        while (RenderOverlayCommand* command = instance->mpOldestCommand) {
            instance->mpOldestCommand = command->mpNext;
            delete command;
        }
        delete instance;
    }
}

OverlayInstance* OverlaySystem::FindOrCreateInstance(const Handle<K7OverlayData>& overlay, bool create) {
    HandleObjectInfo* info = overlay.GetObjectInfo();
    if (!info) return nullptr;
    // Stamps the record used; an object not loaded is loaded now when named,
    // and an overlay whose load is pending or failed has none.
    if (!info->GetObject()) return nullptr;
    const Symbol name = overlay.GetObjectName();
    // The match is by name, not by handle, so two handles to the same overlay share one instance
    // and one queue.
    for (OverlayInstance* instance = mInstances.mpHead; instance; instance = instance->mpNext)
        if (instance->mName == name) return instance;
    if (!create) return nullptr;

    auto* instance = new OverlayInstance;
    instance->mName = name;
    instance->mhOverlay.Clear();
    instance->mhOverlay.SetObjectInfo(info);
    instance->mpPrev = mInstances.mpTail;
    if (mInstances.mpTail)
        mInstances.mpTail->mpNext = instance;
    else
        mInstances.mpHead = instance;
    mInstances.mpTail = instance;
    ++mInstances.mCount;
    AppendToStateList(0, instance);
    return instance;
}

void OverlaySystem::AppendToStateList(int32_t list, OverlayInstance* instance) {
    if (list < 0 || list >= kStateListCount || !instance) return;
    const bool locked = list >= 2;
    if (locked) mStateLocks[list].Enter();
    InstanceList& l = mStateLists[list];
    // The state links are one pair per instance, apart from the instance list's links. Nothing is
    // unlinked here, so an instance must have left its former state list before it is appended to
    // another.
    instance->mpStatePrev = l.mpTail;
    instance->mpStateNext = nullptr;
    if (l.mpTail)
        l.mpTail->mpStateNext = instance;
    else
        l.mpHead = instance;
    l.mpTail = instance;
    ++l.mCount;
    if (locked) mStateLocks[list].Leave();
}

void OverlaySystem::QueueCommand(OverlayInstance* instance, int32_t kind, int32_t value, float floatValue) {
    instance->mCountdown = 0;
    auto* command = new RenderOverlayCommand;
    command->mKind = kind;
    // The two values share a union: whoever reads the command must pick the member by its kind, as
    // is done here.
    if (kind == RenderOverlayCommand::eKind_HitchTime)
        command->mFloatValue = floatValue;
    else
        command->mValue = value;
    // Commands keep the order of the requests. An empty queue has both ends null, so code that
    // takes the last command must clear the newest pointer too.
    if (instance->mpNewestCommand)
        instance->mpNewestCommand->mpNext = command;
    else
        instance->mpOldestCommand = command;
    instance->mpNewestCommand = command;
    ++instance->mCommandCount;
}

void OverlaySystem::Show(const Handle<K7OverlayData>& overlay, int32_t displayMode) {
    OverlaySystem* system = Get();
    if (!system) return;
    OverlayInstance* instance = system->FindOrCreateInstance(overlay, displayMode != kHideMode);
    if (!instance) return;
    QueueCommand(instance, RenderOverlayCommand::eKind_DisplayMode, displayMode, 0.0f);
}

void OverlaySystem::Bump(const Handle<K7OverlayData>& overlay) {
    OverlaySystem* system = Get();
    if (!system) return;
    if (OverlayInstance* instance = system->FindOrCreateInstance(overlay, true))
        QueueCommand(instance, RenderOverlayCommand::eKind_Bump, 0, 0.0f);
}

void OverlaySystem::BumpOnHitch(const Handle<K7OverlayData>& overlay, float hitchTime) {
    OverlaySystem* system = Get();
    if (!system) return;
    if (OverlayInstance* instance = system->FindOrCreateInstance(overlay, true))
        QueueCommand(instance, RenderOverlayCommand::eKind_HitchTime, 0, hitchTime);
}
