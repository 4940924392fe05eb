// DFA: adding states and transitions, resetting and feeding one token.
#include "gameengine/animation/blend/dfa.h"

// Builds the automaton's table, then advances it one token at a time. A state must be added before
// its outgoing transitions, because a transition from an unknown name is dropped. Reset puts the
// run on the start state, and each successful Feed follows one transition, keeping mCurrentState
// and mbAccepting in step.
template <class T>
void DFA<T>::AddState(const T& name, bool accepting, EntryAction entry) {
    if (mStates.find(name) != mStates.end()) return;
    State<T>& state = mStates[name];
    state.mName = name;
    state.mbAccepting = accepting;
    state.mpEntryAction = entry;
}

template <class T>
void DFA<T>::AddTransition(const T& from, const T& tokenClass, const T& to) {
    const auto found = mStates.find(from);
    if (found == mStates.end()) return;
    found->second.mTransitions[tokenClass] = to;
}

template <class T>
void DFA<T>::Reset(void* userData) {
    mpUserData = userData;
    mCurrentState = mStartState;
    const auto start = mStates.find(mStartState);
    // The start state's entry action is not run here; only Feed runs entry actions.
    mbAccepting = start != mStates.end() && start->second.mbAccepting;
}

template <class T>
bool DFA<T>::Feed(const T& token) {
    const auto current = mStates.find(mCurrentState);
    if (current == mStates.end()) return false;
    if (mpClassifier)
        mpClassifier(token, mClass, mpUserData);
    else
        mClass = token;
    const auto transition = current->second.mTransitions.find(mClass);
    if (transition == current->second.mTransitions.end()) return false;
    // A target never added as a state ends the run: nothing accepts there.
    const auto target = mStates.find(transition->second);
    mCurrentState = transition->second;
    mbAccepting = target != mStates.end() && target->second.mbAccepting;
    // Runs last, so the action sees the automaton already in its new state; it gets the raw token,
    // not the class.
    if (target != mStates.end() && target->second.mpEntryAction)
        target->second.mpEntryAction(token, mpUserData);
    return true;
}

template class DFA<String>;
