// TimedText: plays the lines of one older dialog exchange without a chore
// authored for them. In line mode each line is a subtitle for as long as its
// voice lasts, or for a time estimated from its visible text, with its voice
// and lip-sync animation on the speaker; after the last line the run is told
// the exchange is over. After TimedTextUseCreateChores every later timed
// text builds a chore holding each spoken line in turn instead and plays it
// at priority 9900. The dialog UI's queue owns timed texts and deletes each
// once it is done. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"

class DialogExchange;
class LanguageResource;
class Subtitle;

class TimedText : public Periodic {
public:
    static constexpr const char* kGeneratedChoreName = "TimedText-generated chore";
    static constexpr int32_t kChorePriority = 9900;

    TimedText(int32_t dialogID, DialogExchange* exchange);
    ~TimedText() override;

    void Update() override;
    void OnControllerStopped(PlaybackController* controller);
    void OnDialogEnd();
    Ptr<PlaybackController> GetChoreController() const { return mpChoreController; }
    // A chore speaking the exchange's lines that are not action lines, one
    // after another, in the object cache under a generated name; empty
    // without an exchange.
    static Handle<Chore> BuildChore(DialogExchange* exchange);
    static bool ApplyLineAnimation(LanguageResource* line, const Ptr<PlaybackController>& controller);
    static bool* UseCreateChoresFlag();

    int32_t GetDialogID() const { return mDlgInstanceID; }
    bool IsDone() const { return mbDone; }
    // Test double's entry: the engine never calls this; tests read the timed text's state.
    bool IsReady() const { return mbReady; }
    // Test double's entry: the engine never calls this; tests read the timed text's state.
    bool IsChoreMode() const { return mbChoreMode; }
    // Test double's entry: the engine never calls this; tests read the timed text's state.
    int32_t GetLineCount() const { return mLineCount; }
    // Test double's entry: the engine never calls this; tests read the timed text's state.
    int32_t GetLinesLeft() const { return int32_t(mLines.size()); }
    // Test double's entry: the engine never calls this; tests read the timed text's state.
    int32_t GetFirstTextLine() const { return mFirstTextLine; }
    // Test double's entry: the engine never calls this; tests read the timed text's state.
    int32_t GetLastTextLine() const { return mLastTextLine; }
    // The record of a line still to play, from the current database; null
    // for a line without one.
    // Specified with no engine user named.
    LanguageResource* GetLine(int32_t index) const;
    PlaybackController* GetController() const { return mpController.get(); }
    // Test double's entry: the engine never calls this; tests read the timed text's subtitle.
    Subtitle* GetSubtitle() const { return mpSubtitle.get(); }

private:
    void UpdateLines();
    void TellRunDone();

    Ptr<PlaybackController> mpController;
    std::unique_ptr<Subtitle> mpSubtitle;
    // The lines still to play by language id (none: no record), resolved in
    // the current database when each plays: a record is never held past a
    // switch that may unload its database.
    std::deque<std::optional<int32_t>> mLines;
    int32_t mLineCount = 0;
    bool mbReady = false;
    int32_t mDlgInstanceID = -1;
    int32_t mFirstTextLine = -1;
    int32_t mLastTextLine = -1;
    bool mbDone = false;
    bool mbChoreMode = false;  // the process's mode when this text was made
    Ptr<PlaybackController> mpChoreController;
    Handle<Chore> mhChore;
};
