// Dialog conditions, condition sets and their run-time instances.
#include "gameengine/dialog/graph/conditions/dlgcondition.h"

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/diag/timer.h"
#include "gameengine/dialog/graph/run/dlgcontext.h"
#include "gameengine/dialog/graph/dlgnode.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "platform/os/time.h"

// The fired flags use the one compiled instance.
QV_DECLARE_CONTAINER(Map<int32_t, bool>);

namespace {

// The input instances' ids and fired flags, process-wide (main thread).
UID::Generator gInputIDs;
// An entry is made by an input instance's constructor and erased by its destructor, so the keys
// are the ids of live instances unless Unregister is called earlier.
Map<int32_t, bool> gFiredFlags;

// The time conditions' clock in performance-counter counts (the step under a fixed step).
uint64_t Now() { return uint64_t(GameEngine::GetMeasuredSeconds() / Timer::GetSecondsPerCount()); }

}  // namespace

bool DlgAppendObjID(DCArray<DlgObjID>& ids, const DlgObjID& id) {
    const int32_t capacity = ids.GetCapacity();
    // Resize takes the number of slots to add. Capacity 0 grows to 10, 10 to 20 and 20 to 40.
    if (ids.GetSize() == capacity && !ids.Resize(capacity > 10 ? capacity : 10)) return false;
    return ids.PushBack(id);
}

// ---- authored conditions -------------------------------------------------------------

DlgCondition::~DlgCondition() = default;

DlgConditionRule::~DlgConditionRule() = default;
// The concrete class's description is what copying, writing and ID renewal use to treat a
// condition held by base pointer as its full type.
MetaClassDescription* DlgConditionRule::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgConditionRule>();
}
// The caller owns the returned instance. The instance refers back to the condition by weak
// pointer, so it may outlive it.
DlgConditionInstance* DlgConditionRule::CreateInstance() { return new DlgConditionInstanceRule(this); }

DlgConditionTime::~DlgConditionTime() = default;
MetaClassDescription* DlgConditionTime::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgConditionTime>();
}
DlgConditionInstance* DlgConditionTime::CreateInstance() { return new DlgConditionInstanceTime(this); }

DlgConditionInput::~DlgConditionInput() = default;
MetaClassDescription* DlgConditionInput::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgConditionInput>();
}
DlgConditionInstance* DlgConditionInput::CreateInstance() { return new DlgConditionInstanceInput(this); }

// ---- the set -------------------------------------------------------------------------------

DlgConditionSet::DlgConditionSet(const DlgConditionSet& other) {
    for (const Ptr<DlgCondition>& condition : other.mConditions) {
        if (!condition) continue;
        MetaClassDescription* type = condition->GetMetaClassDescription();
        // A condition whose class cannot be copy-constructed is left out, so the copy may hold
        // fewer conditions than the source.
        if (!type || !type->mTypeFunctions || !type->mTypeFunctions->CopyConstruct) continue;
        // New gives storage the description's Delete frees; the default
        // object made there is replaced by the copy.
        void* copy = type->New();
        if (!copy) continue;
        // Destroy ends the default object but keeps its storage, which CopyConstruct then fills.
        // Leaving it out would construct over a live object.
        type->Destroy(copy);
        // The cast to void gives the start of the whole object, which the description's functions
        // work on. The DlgCondition part may lie at another address.
        type->CopyConstruct(copy, dynamic_cast<const void*>(condition.get()));
        // CastToBase finds the DlgCondition part inside the copy, since that is the pointer the
        // set stores. If there is none, the copy is deleted, as nothing else would own it.
        if (void* part = type->CastToBase(copy, ::GetMetaClassDescription<DlgCondition>()))
            AddCondition(static_cast<DlgCondition*>(part));
        else
            type->Delete(copy);
    }
}

DlgConditionSet::~DlgConditionSet() { ClearConditions(); }

MetaClassDescription* DlgConditionSet::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgConditionSet>();
}

DlgCondition* DlgConditionSet::FindCondition(const DlgObjID& id) const {
    // Null entries are passed over, and with duplicate IDs the first match wins. The set keeps
    // ownership of the result.
    for (const Ptr<DlgCondition>& condition : mConditions) {
        if (condition && condition->mDlgObjID == id) return condition.get();
    }
    return nullptr;
}

void DlgConditionSet::AddCondition(DlgCondition* condition) {
    if (condition) mConditions.PushBack(Ptr<DlgCondition>(condition));
}

void DlgConditionSet::ClearConditions() {
    // The Ptr type counts nothing for conditions, so the delete must be explicit. The entry is
    // nulled first, so the array does not hold a pointer to a condition under destruction.
    for (Ptr<DlgCondition>& entry : mConditions) {
        DlgCondition* condition = entry.get();
        entry = nullptr;
        delete condition;
    }
    mConditions.Clear();
}

namespace {

bool AppendCondition(void* list, void* element, MetaClassDescription*) {
    // A cast from void adjusts no address, so element must already point at the DlgCondition part.
    // The set owns it from here on.
    static_cast<DlgConditionSet*>(list)->AddCondition(static_cast<DlgCondition*>(element));
    return true;
}

}  // namespace

int32_t DlgConditionSet::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                 void* userData) {
    auto* set = static_cast<DlgConditionSet*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!set || !stream) return eMetaOp_Fail;
    if (stream->IsRead()) {
        // Reading replaces the contents: without this, the conditions read would be added after
        // the old ones.
        set->ClearConditions();
        return DlgPolymorphic::ReadElements(*stream, ::GetMetaClassDescription<DlgCondition>(),
                                            "a dialog condition set", set, &AppendCondition);
    }
    // Null entries are not written, so they must not be counted either. Three entries with one
    // null write a count of 2, and a reader then expects exactly two elements.
    size_t count = 0;
    for (const Ptr<DlgCondition>& condition : set->mConditions)
        if (condition) ++count;
    if (!DlgPolymorphic::WriteCount(*stream, count, "a dialog condition set")) return eMetaOp_Fail;
    bool ok = true;
    // A failed element does not stop the loop. The rest are still attempted, and the failure is
    // logged once and returned at the end.
    for (const Ptr<DlgCondition>& condition : set->mConditions) {
        if (!condition) continue;
        if (DlgPolymorphic::WriteElement(*stream, dynamic_cast<void*>(condition.get()),
                                         condition->GetMetaClassDescription()) != eMetaOp_Succeed)
            ok = false;
    }
    if (!ok) EngineLog("Dialog", "a dialog condition set: a condition was not written");
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t DlgConditionSet::MetaOperation_RenewDlgObjIDs(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                      void* userData) {
    auto* set = static_cast<DlgConditionSet*>(object);
    if (!set) return eMetaOp_Fail;
    bool ok = true;
    // Each condition is visited even after one fails, and a single failure makes the whole result
    // a failure.
    for (const Ptr<DlgCondition>& condition : set->mConditions) {
        if (!condition) continue;
        if (Meta::PerformOperation(dynamic_cast<void*>(condition.get()), condition->GetMetaClassDescription(),
                                   nullptr, ::MetaOperation_RenewDlgObjIDs, userData) != eMetaOp_Succeed)
            ok = false;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- instances -----------------------------------------------------------------------------

DlgConditionInstance::~DlgConditionInstance() = default;

bool DlgConditionInstanceRule::Evaluate(const Ptr<DlgContext>&) {
    // The weak pointer gives null once the condition is gone, and the instance then does not hold.
    auto* rule = dynamic_cast<DlgConditionRule*>(GetCondition());
    return rule && rule->mRule.TestConditions();
}

DlgConditionInstanceTime::DlgConditionInstanceTime(DlgConditionTime* condition)
    : DlgConditionInstance(condition), mLastStep(Now()) {
    // The base class starts instances active. A timer must wait for SetActive, which also sets its
    // starting point.
    mbActive = 0;
}

const DlgConditionTime* DlgConditionInstanceTime::TimeCondition() const {
    return dynamic_cast<const DlgConditionTime*>(GetCondition());
}

bool DlgConditionInstanceTime::Evaluate(const Ptr<DlgContext>&) {
    const DlgConditionTime* condition = TimeCondition();
    // These early returns leave mLastStep alone, so time spent inactive or paused is not banked
    // here. SetActive and Resume move the step forward before counting starts again.
    if (!mbActive || mbPaused || !condition) return false;
    if (condition->mDurationClass == DlgConditionTime::eIndefinitely) return false;
    const uint64_t now = Now();
    // Counter seconds carry no time scale of their own: the engine's (0 while
    // the window is inactive) and the bottom scene's apply here.
    float seconds = float(double(now - mLastStep) * Timer::GetSecondsPerCount());
    seconds *= GameEngine::GetTimeScale();
    // With 0.5 counter seconds, an engine scale of 2 and a scene scale of 0.5, the timer gains 0.5
    // seconds. An inactive bottom scene adds 0, and with no scene only the engine scale applies.
    if (const Scene* bottom = Scene::GetBottomScene()) seconds *= bottom->IsActive() ? bottom->GetTimeScale() : 0.0f;
    mAccumulatedSeconds += seconds;
    // The step moves even when the scaled time is 0, so an interval spent with a stopped scene is
    // dropped and not made up later.
    mLastStep = now;
    return mAccumulatedSeconds >= condition->mSeconds;
}

void DlgConditionInstanceTime::SetActive(bool active) {
    mbActive = active ? 1 : 0;
    // Deactivating keeps the accumulated seconds. Activating restarts the count even on a running
    // timer, but leaves the paused flag as it was.
    if (!active) return;
    mLastStep = Now();
    mAccumulatedSeconds = 0.0f;
}

void DlgConditionInstanceTime::Pause() {
    // Called for its side effect of adding the time since the last step, and its result is
    // ignored. It must come before the flag is set, because Evaluate returns at once when paused.
    // The empty context is fine since this Evaluate does not use it.
    Evaluate(Ptr<DlgContext>());
    mbPaused = true;
}

void DlgConditionInstanceTime::Resume() {
    mbPaused = false;
    // Moving the step to now keeps the paused time out of the count.
    mLastStep = Now();
}

float DlgConditionInstanceTime::GetRemainingTime() const {
    const DlgConditionTime* condition = TimeCondition();
    if (!condition || condition->mDurationClass == DlgConditionTime::eIndefinitely) return 10000.0f;
    // As of the last Evaluate, not of this moment. It can go below zero: 1.0 second with 1.2
    // accumulated gives -0.2.
    return condition->mSeconds - mAccumulatedSeconds;
}

float DlgConditionInstanceTime::GetDuration() const {
    const DlgConditionTime* condition = TimeCondition();
    if (!condition || condition->mDurationClass == DlgConditionTime::eIndefinitely) return -1.0f;
    return condition->mSeconds;
}

DlgConditionInstanceInput::DlgConditionInstanceInput(DlgConditionInput* condition)
    : DlgConditionInstance(condition), UID::Owner(gInputIDs) {
    // The entry must exist before SetInput can fire this instance, because SetInput ignores ids it
    // does not find.
    gFiredFlags[miUniqueID] = false;
}

// Removes the flag with the instance, so a late SetInput for this id has no effect.
DlgConditionInstanceInput::~DlgConditionInstanceInput() { Unregister(miUniqueID); }

bool DlgConditionInstanceInput::Evaluate(const Ptr<DlgContext>&) {
    if (!mbActive) return false;
    // Reading does not reset the flag: once fired, the input holds until SetInput stores false. A
    // fired flag on an inactive instance is kept but does not pass.
    const auto found = gFiredFlags.find(miUniqueID);
    return found != gFiredFlags.end() && found->second;
}

void DlgConditionInstanceInput::SetInput(int32_t id, bool fired) {
    // Uses find and not the index operator, which would create an entry for an unknown id that no
    // instance would ever erase.
    const auto found = gFiredFlags.find(id);
    if (found != gFiredFlags.end()) found->second = fired;
}

void DlgConditionInstanceInput::CollectIDs(bool fired, DCArray<int32_t>& out) {
    // Earlier contents of out are dropped, so the result holds only the ids of this call.
    out.Clear();
    for (const auto& [id, flag] : gFiredFlags)
        if (flag == fired) out.PushBack(id);
}

void DlgConditionInstanceInput::Unregister(int32_t id) { gFiredFlags.erase(id); }

bool DlgConditionInstanceInput::IsRegistered(int32_t id) { return gFiredFlags.count(id) != 0; }

// ---- set instance ----------------------------------------------------------------------------

DlgConditionSetInstance::DlgConditionSetInstance(const DlgConditionSet* set) {
    if (!set) return;
    for (const Ptr<DlgCondition>& condition : set->mConditions) {
        if (!condition) continue;
        DlgConditionInstance* instance = condition->CreateInstance();
        if (!instance) continue;
        // Activation starts the timers, so a time condition counts from the creation of the set
        // instance.
        instance->SetActive(true);
        // The array only stores pointers, so an instance it could not take must be deleted here or
        // it would leak. The set then runs without that condition.
        if (!mConditionInstances.PushBack(instance)) {
            EngineLog("Dialog", "no memory for another condition instance of a set");
            delete instance;
        }
    }
}

DlgConditionSetInstance::~DlgConditionSetInstance() { DeleteAll(); }

bool DlgConditionSetInstance::Evaluate(const Ptr<DlgContext>& context) {
    // Evaluating also advances timers, so order matters. A timer placed after a condition that
    // fails is not stepped. Its next Evaluate takes the whole gap at once, at the scales in force
    // then.
    for (DlgConditionInstance* instance : mConditionInstances)
        if (!instance->Evaluate(context)) return false;
    return true;
}

bool DlgConditionSetInstance::GetInputConditionID(int32_t& id) const {
    // Written before the search so that id is -1 when no input is found. With several inputs the
    // last one in set order is reported.
    id = -1;
    bool found = false;
    for (DlgConditionInstance* instance : mConditionInstances) {
        if (auto* input = dynamic_cast<DlgConditionInstanceInput*>(instance)) {
            id = input->miUniqueID;
            found = true;
        }
    }
    return found;
}

bool DlgConditionSetInstance::GetTimeConditionInfo(int32_t& id, float& remaining, float& duration) const {
    // Only id is reset. Without a time condition, remaining and duration keep the caller's values,
    // so check the result before using them.
    id = -1;
    bool found = false;
    for (DlgConditionInstance* instance : mConditionInstances) {
        if (auto* time = dynamic_cast<DlgConditionInstanceTime*>(instance)) {
            id = time->miUniqueID;
            remaining = time->GetRemainingTime();
            duration = time->GetDuration();
            found = true;
        }
    }
    return found;
}

void DlgConditionSetInstance::PauseAll() {
    for (DlgConditionInstance* instance : mConditionInstances)
        instance->Pause();
}

void DlgConditionSetInstance::ResumeAll() {
    for (DlgConditionInstance* instance : mConditionInstances)
        instance->Resume();
}

void DlgConditionSetInstance::DeleteAll() {
    for (DlgConditionInstance* instance : mConditionInstances)
        delete instance;
    // Emptying the array lets the destructor run after an explicit DeleteAll without deleting
    // twice. An emptied set instance then evaluates as true.
    mConditionInstances.Clear();
}
