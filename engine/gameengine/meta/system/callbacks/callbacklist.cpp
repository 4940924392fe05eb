// CallbackList: ring edits, passes, and the records that keep running passes
// valid while called delegates change the list.
#include "gameengine/meta/system/callbacks/callbacklist.h"

#include <atomic>
#include <cstdio>

#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/callbacks/delegate.h"

// A pass publishes the delegate it will call next here, so that the list's
// edits can move it on when that delegate goes. Passes run on the thread
// that owns the list, so the records of running passes form a per-thread
// stack, innermost first.
struct CallbackList::Pass {
    CallbackList* list;
    FunctionBase* next;   // the successor of the delegate being called; null after the tail
    bool awaitingAppend;  // the delegates after a non-tail caller were all removed
    bool ended;           // the list was cleared or destroyed
    bool changed;         // an edit changed the record during the call
    Pass* outer;
};

namespace {

thread_local CallbackList::Pass* tPasses = nullptr;

std::atomic<CallbackList::KeyValueLookup> gKeyValueLookup{nullptr};
std::atomic<CallbackList::LuaFunctionMaker> gLuaFunctionMaker{nullptr};

// Pops the pass record however the walk is left.
class PassScope {
public:
    explicit PassScope(CallbackList::Pass& pass) : mPass(pass) { tPasses = &pass; }
    ~PassScope() { tPasses = mPass.outer; }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;

private:
    CallbackList::Pass& mPass;
};

void DeleteOwned(FunctionBase* function) { function->Delete(FunctionBase::kDelete_Free); }

bool IsTarget(const void* context, void* object) { return object == context; }

// Specified with no engine user named.
bool LookupKeyValue(PropertySet* set, Symbol key, void** value, MetaClassDescription** type) {
    const CallbackList::KeyValueLookup lookup = gKeyValueLookup.load(std::memory_order_acquire);
    if (!lookup) {
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true))
            EngineLog("CallbackList", "no property-key lookup is registered; key passes call nothing");
        return false;
    }
    *value = nullptr;
    *type = nullptr;
    return lookup(set, key, value, type);
}

}  // namespace

CallbackList::~CallbackList() { Clear(); }

bool CallbackList::AddLuaFunction(CallbackList& list, const String& name) {
    const LuaFunctionMaker maker = gLuaFunctionMaker.load(std::memory_order_acquire);
    if (!maker) {
        EngineLog("CallbackList", "no script runtime makes script function delegates; nothing was added");
        return true;
    }
    if (FunctionBase* function = maker(name); function && !list.Add(function)) DeleteOwned(function);
    return true;
}

void CallbackList::SetLuaFunctionMaker(LuaFunctionMaker maker) {
    gLuaFunctionMaker.store(maker, std::memory_order_release);
}

void CallbackList::SetKeyValueLookup(KeyValueLookup lookup) {
    gKeyValueLookup.store(lookup, std::memory_order_release);
}

bool CallbackList::Add(FunctionBase* function) {
    if (!function) {
        EngineLog("CallbackList", "a null delegate was not added");
        return false;
    }
    if (function->mpNextFunction) {
        EngineLog("CallbackList", "a delegate already held by a list was not added again");
        return false;
    }
    if (!mpTail) {
        function->mpNextFunction = function;
    } else {
        function->mpNextFunction = mpTail->mpNextFunction;
        mpTail->mpNextFunction = function;
    }
    mpTail = function;
    // A pass whose remaining delegates were all removed by a delegate that
    // was not the tail picks the new one up.
    for (Pass* p = tPasses; p; p = p->outer) {
        if (p->list == this && p->awaitingAppend && !p->next) {
            p->next = function;
            p->changed = true;
        }
    }
    return true;
}

void CallbackList::Unlink(FunctionBase* previous, FunctionBase* function) {
    for (Pass* p = tPasses; p; p = p->outer) {
        if (p->list == this && p->next == function) {
            if (function == mpTail) {
                p->next = nullptr;
                p->awaitingAppend = true;
            } else {
                p->next = function->mpNextFunction;
            }
            p->changed = true;
        }
    }
    if (previous == function) {
        mpTail = nullptr;
    } else {
        previous->mpNextFunction = function->mpNextFunction;
        if (function == mpTail) mpTail = previous;
    }
    function->mpNextFunction = nullptr;
}

bool CallbackList::Remove(const FunctionBase* pattern) {
    if (!mpTail || !pattern) return false;
    FunctionBase* previous = mpTail;
    FunctionBase* current = mpTail->mpNextFunction;
    for (;;) {
        if (current->IsEqual(pattern)) {
            Unlink(previous, current);
            DeleteOwned(current);
            return true;
        }
        if (current == mpTail) return false;
        previous = current;
        current = current->mpNextFunction;
    }
}

uint32_t CallbackList::RemoveByTarget(const void* object) {
    if (!mpTail) return 0;
    // Unlink every match first and delete afterwards, so that a destructor
    // that reaches this list finds it whole.
    FunctionBase* doomed = nullptr;
    uint32_t count = 0;
    FunctionBase* previous = mpTail;
    FunctionBase* current = mpTail->mpNextFunction;
    bool last = false;
    while (!last) {
        last = current == mpTail;
        FunctionBase* next = current->mpNextFunction;
        if (current->GetObject() == object) {
            Unlink(previous, current);
            current->mpNextFunction = doomed;
            doomed = current;
            ++count;
        } else {
            previous = current;
        }
        current = next;
    }
    while (doomed) {
        FunctionBase* next = doomed->mpNextFunction;
        doomed->mpNextFunction = nullptr;
        DeleteOwned(doomed);
        doomed = next;
    }
    return count;
}

void CallbackList::EndPasses() {
    for (Pass* p = tPasses; p; p = p->outer) {
        if (p->list == this) {
            p->next = nullptr;
            p->awaitingAppend = false;
            p->ended = true;
            p->changed = true;
        }
    }
}

void CallbackList::Clear() {
    EndPasses();
    FunctionBase* tail = mpTail;
    mpTail = nullptr;
    if (!tail) return;
    FunctionBase* current = tail->mpNextFunction;
    for (;;) {
        FunctionBase* next = current->mpNextFunction;
        const bool last = current == tail;
        current->mpNextFunction = nullptr;
        DeleteOwned(current);
        if (last) return;
        current = next;
    }
}

bool CallbackList::HasCallback(const FunctionBase* pattern) const {
    if (!mpTail || !pattern) return false;
    const FunctionBase* current = mpTail;
    do {
        current = current->mpNextFunction;
        if (current->IsEqual(pattern)) return true;
    } while (current != mpTail);
    return false;
}

uint32_t CallbackList::Count() const {
    if (!mpTail) return 0;
    uint32_t count = 1;
    for (const FunctionBase* f = mpTail->mpNextFunction; f != mpTail; f = f->mpNextFunction)
        ++count;
    return count;
}

template <class Step>
void CallbackList::Walk(Step step) {
    if (!mpTail) return;
    Pass pass{this, nullptr, false, false, false, tPasses};
    PassScope scope(pass);
    FunctionBase* current = mpTail->mpNextFunction;
    while (current) {
        // The tail as it is now decides: what the tail appends waits for the
        // next pass, what any other delegate appends joins this one.
        FunctionBase* next = current == mpTail ? nullptr : current->mpNextFunction;
        pass.next = next;
        if (!step(current)) break;
        // The record is read back only when an edit changed it, so that the
        // common path keeps the successor in a register. After an edit the
        // list may be gone: only the record is read.
        if (pass.changed) {
            if (pass.ended) break;
            next = pass.next;
            pass.changed = false;
            pass.awaitingAppend = false;
        }
        current = next;
    }
}

uint32_t CallbackList::Call(void* value, MetaClassDescription* type) {
    uint32_t count = 0;
    Walk([&](FunctionBase* f) {
        f->Invoke1(value, type);
        ++count;
        return true;
    });
    return count;
}

uint32_t CallbackList::Call2(void* value1, MetaClassDescription* type1, void* value2,
                             MetaClassDescription* type2) {
    uint32_t count = 0;
    Walk([&](FunctionBase* f) {
        f->Invoke2(value1, type1, value2, type2);
        ++count;
        return true;
    });
    return count;
}

uint32_t CallbackList::CallReading(ValueReader read, void* source) {
    uint32_t count = 0;
    Walk([&](FunctionBase* f) {
        void* value = nullptr;
        MetaClassDescription* type = nullptr;
        if (!read(source, &value, &type)) return false;
        f->Invoke1(value, type);
        ++count;
        return true;
    });
    return count;
}

int32_t CallbackList::CallForTarget(const void* target, PropertySet* set, Symbol key, bool* othersSkipped) {
    return CallForMatching(&IsTarget, target, set, key, othersSkipped);
}

// The key's value is looked up once, before the first delegate that matches.
int32_t CallbackList::CallForMatching(TargetMatch match, const void* context, PropertySet* set, Symbol key,
                                      bool* othersSkipped) {
    struct Once {
        PropertySet* set;
        Symbol key;
        bool looked = false;
        void* value = nullptr;
        MetaClassDescription* type = nullptr;
    } once{set, key};
    const ValueReader read = [](void* source, void** value, MetaClassDescription** type) {
        Once* o = static_cast<Once*>(source);
        if (!o->looked) {
            if (!LookupKeyValue(o->set, o->key, &o->value, &o->type)) return false;
            o->looked = true;
        }
        *value = o->value;
        *type = o->type;
        return true;
    };
    return CallMatchingReading(match, context, read, &once, othersSkipped);
}

int32_t CallbackList::CallForTargetReading(const void* target, ValueReader read, void* source,
                                           bool* othersSkipped) {
    return CallMatchingReading(&IsTarget, target, read, source, othersSkipped);
}

int32_t CallbackList::CallMatchingReading(TargetMatch match, const void* context, ValueReader read,
                                          void* source, bool* othersSkipped) {
    bool skipped = false;
    int32_t count = 0;
    Walk([&](FunctionBase* f) {
        if (!match(context, f->GetObject())) {
            skipped = true;
            return true;
        }
        void* value = nullptr;
        MetaClassDescription* type = nullptr;
        if (!read(source, &value, &type)) return false;
        f->Invoke1(value, type);
        ++count;
        return true;
    });
    if (othersSkipped) *othersSkipped = skipped;
    return count;
}
