// The conditions that hold a dialog run in time: authored conditions (rule,
// time, input) gathered in a DlgConditionSet, and their run-time instances
// (a timer, an input's fired flag) evaluated by a DlgConditionSetInstance.
// Wait nodes and choices are condition sets; selecting a choice fires its
// input condition by the input's id.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/hosted/dlgobjid.h"
#include "gameengine/meta/hosted/uid.h"
#include "gameengine/scene/logic/rule.h"

class DlgContext;
class DlgConditionInstance;
class MetaStream;

class DlgCondition : public WeakPointerID, public DlgObjIDOwner {
public:
    DlgCondition() = default;
    DlgCondition(const DlgCondition& other) : WeakPointerID(), DlgObjIDOwner(other) {}
    ~DlgCondition() override;
    // The whole condition, wherever the identity part sits in it.
    void* GetConcreteObject() override { return dynamic_cast<void*>(this); }
    // The run-time instance of the condition (inactive until its set
    // instance activates it).
    virtual DlgConditionInstance* CreateInstance() = 0;
};

class DlgConditionRule final : public DlgCondition {
public:
    DlgConditionRule() = default;
    DlgConditionRule(const DlgConditionRule&) = default;
    ~DlgConditionRule() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    DlgConditionInstance* CreateInstance() override;

    Rule mRule;
};

class DlgConditionTime final : public DlgCondition {
public:
    enum DurationClass : int32_t { eTimed = 1, eIndefinitely = 2 };
    DlgConditionTime() = default;
    DlgConditionTime(const DlgConditionTime&) = default;
    ~DlgConditionTime() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    DlgConditionInstance* CreateInstance() override;

    float mSeconds = 1.0f;
    // Any stored number is kept; only eIndefinitely holds forever. Stored
    // before mSeconds.
    int32_t mDurationClass = eTimed;
};

class DlgConditionInput final : public DlgCondition {
public:
    DlgConditionInput() = default;
    DlgConditionInput(const DlgConditionInput&) = default;
    ~DlgConditionInput() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    DlgConditionInstance* CreateInstance() override;
};

// Conditions are owned by their set; the pointers count nothing.
inline void PtrModifyRefCount(DlgCondition*, int32_t) {}

class DlgConditionSet {
public:
    DlgConditionSet() = default;
    // Copies clone the conditions: each set owns its own.
    DlgConditionSet(const DlgConditionSet& other);
    DlgConditionSet& operator=(const DlgConditionSet&) = delete;
    virtual ~DlgConditionSet();
    // The description and address of the whole object the set is part of
    // (a wait node, a choice); a set on its own answers itself.
    // Specified with no engine user named: the whole object's description, beside GetConcreteObject.
    virtual MetaClassDescription* GetMetaClassDescription() const;
    // Specified with no engine user named.
    virtual void* GetConcreteObject() { return this; }

    // Specified with no engine user named.
    DlgCondition* FindCondition(const DlgObjID& id) const;
    // Takes ownership.
    void AddCondition(DlgCondition* condition);
    void ClearConditions();

    // The count, then per condition its class Symbol and the condition. A
    // class no registered description has, an element that does not read or
    // a count past the bytes left fails the read (0) with a log line.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_RenewDlgObjIDs(void* object, MetaClassDescription* d,
                                                MetaMemberDescription* m, void* userData);

    DCArray<Ptr<DlgCondition>> mConditions;
};

// ---- run-time instances ------------------------------------------------------------------

class DlgConditionInstance {
public:
    explicit DlgConditionInstance(DlgCondition* condition) : mpCondition(condition) {}
    virtual ~DlgConditionInstance();
    virtual bool Evaluate(const Ptr<DlgContext>& context) = 0;
    virtual void SetActive(bool active) { mbActive = active ? 1 : 0; }
    virtual void Pause() {}
    virtual void Resume() {}

    // Test double's entry: the engine never calls this; tests read an instance's active flag.
    bool IsActive() const { return mbActive != 0; }
    DlgCondition* GetCondition() const { return mpCondition.Get(); }

protected:
    // 1 when created.
    int32_t mbActive = 1;
    WeakPtr<DlgCondition> mpCondition;
};

class DlgConditionInstanceRule final : public DlgConditionInstance {
public:
    using DlgConditionInstance::DlgConditionInstance;
    // The rule's conditions; the active flag plays no part.
    bool Evaluate(const Ptr<DlgContext>& context) override;
};

class DlgConditionInstanceTime final : public DlgConditionInstance, public UID::Owner {
public:
    // Inactive, at zero seconds, last stepped now.
    explicit DlgConditionInstanceTime(DlgConditionTime* condition);
    // Advances the timer by the scaled time since the last step; true once
    // the accumulated seconds reach the condition's.
    bool Evaluate(const Ptr<DlgContext>& context) override;
    // Activating restarts the timer from zero.
    void SetActive(bool active) override;
    // Banks the time so far, then stops counting until Resume.
    void Pause() override;
    void Resume() override;
    // 10000 and -1 for a condition that holds forever, or whose condition is
    // gone (it can never pass).
    virtual float GetRemainingTime() const;
    virtual float GetDuration() const;

private:
    const DlgConditionTime* TimeCondition() const;

    uint64_t mLastStep = 0;
    float mAccumulatedSeconds = 0.0f;
    bool mbPaused = false;
};

class DlgConditionInstanceInput final : public DlgConditionInstance, public UID::Owner {
public:
    // Takes the next input id and enters it, not fired.
    explicit DlgConditionInstanceInput(DlgConditionInput* condition);
    ~DlgConditionInstanceInput() override;
    bool Evaluate(const Ptr<DlgContext>& context) override;

    // Stores the flag of a registered id; an unknown id changes nothing.
    static void SetInput(int32_t id, bool fired);
    // Every registered id whose flag equals the value, ascending.
    // Specified with no engine user named.
    static void CollectIDs(bool fired, DCArray<int32_t>& out);
    static void Unregister(int32_t id);
    // Test double's entry: the engine never calls this; tests read whether an input id is entered.
    static bool IsRegistered(int32_t id);
};

class DlgConditionSetInstance {
public:
    // One active instance per condition of the set, in order; null gives an
    // empty instance.
    explicit DlgConditionSetInstance(const DlgConditionSet* set);
    DlgConditionSetInstance(const DlgConditionSetInstance&) = delete;
    DlgConditionSetInstance& operator=(const DlgConditionSetInstance&) = delete;
    virtual ~DlgConditionSetInstance();

    // Every instance holds (stopping at the first that does not); an empty
    // set holds.
    bool Evaluate(const Ptr<DlgContext>& context);
    // The last input instance's id (-1 and false without one).
    bool GetInputConditionID(int32_t& id) const;
    // The last time instance's id, remaining and total seconds.
    bool GetTimeConditionInfo(int32_t& id, float& remaining, float& duration) const;
    void PauseAll();
    void ResumeAll();
    void DeleteAll();
    // Test double's entry: the engine never calls this; tests read the set's instances.
    DlgConditionInstance* GetConditionInstance(int32_t index) const { return mConditionInstances[index]; }
    // Test double's entry: the engine never calls this; tests reach the instances as their container.
    const DCArray<DlgConditionInstance*>& GetConditionInstances() const { return mConditionInstances; }

private:
    // The set instance owns these: DeleteAll deletes them, the array only
    // frees its storage.
    DCArray<DlgConditionInstance*> mConditionInstances;
};

// Appends an id as the dialog code does: a full array first grows by
// max(capacity, 10) (the container interface's AddElement keeps max(capacity, 4)).
// False, nothing appended, when the array cannot grow.
bool DlgAppendObjID(DCArray<DlgObjID>& ids, const DlgObjID& id);

QV_META_TYPE_NAME(DlgCondition, "class DlgCondition");
QV_META_TYPE_NAME(DlgConditionRule, "class DlgConditionRule");
QV_META_TYPE_NAME(DlgConditionTime, "class DlgConditionTime");
QV_META_TYPE_NAME(DlgConditionInput, "class DlgConditionInput");
QV_META_TYPE_NAME(DlgConditionSet, "class DlgConditionSet");
QV_META_DECLARE_TYPE(DlgCondition);
QV_META_DECLARE_TYPE(DlgConditionRule);
QV_META_DECLARE_TYPE(DlgConditionTime);
QV_META_DECLARE_TYPE(DlgConditionInput);
QV_META_DECLARE_TYPE(DlgConditionSet);
QV_DECLARE_CONTAINER(DCArray<Ptr<DlgCondition>>);
QV_DECLARE_CONTAINER(DCArray<DlgObjID>);
QV_DECLARE_CONTAINER(DCArray<DlgConditionInstance*>);
