// DFA: a deterministic automaton over word tokens whose transitions are
// labelled with token classes; a classifier gives each token its class and
// entering a state runs the state's entry action. The acting commands'
// grammar is one (instantiated for String in dfa.cpp).
#pragma once

#include <map>

#include "gameengine/core/base/stdallocator.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

template <class T>
class DFA {
public:
    // Token, then the automaton's user data.
    using EntryAction = void (*)(const T& token, void* userData);
    // Token, the class it is given, the user data.
    using Classifier = void (*)(const T& token, T& tokenClass, void* userData);

    template <class U>
    struct State {
        Map<U, U> mTransitions;  // token class to target state, compared exactly
        U mName;
        bool mbAccepting = false;
        EntryAction mpEntryAction = nullptr;
    };
    // The described map of states by name (ordered by the names).
    using StateTable = Map<T, State<T>>;

    // A state of a name already added stays as it was first added.
    void AddState(const T& name, bool accepting, EntryAction entry);
    // The later transition of a state on a class replaces the earlier; from
    // a state never added nothing is stored.
    void AddTransition(const T& from, const T& tokenClass, const T& to);
    // One step: false, and nothing changes, when the current state has no
    // transition on the token's class (or there is no current state).
    bool Feed(const T& token);

    // Back to the start state with new user data.
    void Reset(void* userData);
    void SetStartState(const T& name) { mStartState = name; }
    void SetClassifier(Classifier classifier) { mpClassifier = classifier; }

    // Test double's entry: the engine never calls this; tests read the grammar's states.
    const StateTable& GetStates() const { return mStates; }
    // Test double's entry: the engine never calls this; tests read the state a parse ended in.
    const T& GetCurrentState() const { return mCurrentState; }
    bool IsAccepting() const { return mbAccepting; }

private:
    StateTable mStates;
    T mCurrentState;
    T mStartState;
    bool mbAccepting = false;
    void* mpUserData = nullptr;
    Classifier mpClassifier = nullptr;
    T mClass;  // the class of the token being fed, kept to reuse its buffer
};

extern template class DFA<String>;

// The state record is memberless to the meta system; the table is a map
// instance like any String-keyed map.
QV_META_TYPE_NAME(DFA<String>::State<String>, "struct DFA<class String>::State<class String>");
QV_META_DECLARE_TYPE(DFA<String>::State<String>);
QV_DECLARE_CONTAINER(Map<String, DFA<String>::State<String>>);
