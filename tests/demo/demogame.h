// The demo game as its tests know it: the scene, the story's legacy dialog
// with its lines in english and french, the path the headless run takes
// (always the first choice) and the builder of the dialog resource.
#pragma once

#include <cstdint>

#include "gameengine/dialog/dialogresource.h"
#include "gameengine/meta/propertyset.h"
#include "gameengine/sound/soundambience.h"
#include "gameengine/sound/soundinterfaces.h"

namespace demogame {

inline const char* const kScene = "demo_game.scene";
inline const char* const kWalkBoxes = "demo_walk.wbox";
inline const char* const kDialogFile = "demo_game.dlg";
inline const char* const kDialog = "demo game";
inline const char* const kTalkChore = "hero_talk.chore";
inline const char* const kIdleChore = "hero_idle.chore";
// The harbour's sound bed: its ambience definition, the master bank's event
// and the event's tone (demo/sound/master.bank.json, demo_ambience.tones.json).
inline const char* const kAmbience = "harbour.ambience";
inline const char* const kAmbienceEvent = "event:/Ambience/Harbour";
inline constexpr float kAmbienceLevel = 0.1f;
inline const char* const kAmbienceAgent = "game_ambience";

// The ambience agent's scene keys: the harbour's bed, playing from the start.
inline void PlayAmbience(PropertySet& props) {
    props.SetKeyValue(SoundAmbienceInterface::kAmbienceKey,
                      Handle<SoundAmbience::AmbienceDefinition>(
                          ResourceAddress(Symbol(kAmbience)),
                          GetMetaClassDescription<SoundAmbience::AmbienceDefinition>()));
    props.SetKeyValue(SoundAmbienceInterface::kEnabledKey, true);
}
// By the language preference's value: english, then french.
inline const char* const kDatabases[] = {"english.langdb", "french.langdb"};
inline const char* const kLanguages[] = {"english", "french"};
// The project file whose language database is the preference's default.
inline const char* const kProjectFile = "project_game.prop";

struct Line {
    int32_t id;
    const char* speaker;
    const char* text[2];
};

inline const Line kLines[] = {
    {1, "HERO", {"Is this the old harbour?", "C'est bien le vieux port ?"}},
    {2, "GUIDE", {"It is. The boats left long ago.", "Oui. Les bateaux sont partis il y a longtemps."}},
    {3, "HERO", {"Then I will go on.", "Alors je continue."}},
    {4, "HERO", {"Where did they go?", "Où sont-ils allés ?"}},
    {5, "GUIDE", {"South, past the lighthouse.", "Au sud, après le phare."}},
};

// The items the first choice picks, one per branch.
inline const char* const kPath[] = {"ask", "where"};

// The story: Hero idles through it (the dialog's background chore), and the
// start branch offers two choices, "ask" (Hero and the Guide speak while Hero
// plays his talking chore, then the exchange links to the harbour branch) and
// "leave" (Hero's line ends the dialog); the harbour branch's "where" speaks
// two lines and ends it. The talking chore is the "ask" item's background
// chore: an exchange's own chore plays instead of its lines (no subtitle, no
// voice), so the exchange keeps its timed lines. The enter scripts tell the
// run's script which exchange spoke how many lines.
inline void BuildStory(DialogResource& resource) {
    uint32_t uid = 7800;
    DialogDialog* dialog = resource.AddDialog();
    dialog->mName = kDialog;
    dialog->mUID = uid++;
    dialog->mhBackgroundChore = Handle<Chore>(String(kIdleChore));
    DialogBranch* start = dialog->GetStartBranch();
    start->mUID = uid++;
    DialogBranch* harbour = dialog->AddBranch();
    harbour->mName = "harbour";
    harbour->mUID = uid++;

    const auto item = [&](DialogBranch* branch, const char* name, std::initializer_list<int32_t> lines) {
        DialogItem* added = branch->AddItem();
        added->mName = name;
        added->mUID = uid++;
        DialogExchange* exchange = added->AddExchange();
        exchange->mUID = uid++;
        for (int32_t id : lines) {
            DialogLine* line = exchange->AddLine();
            line->mLangResProxy.mLangID = id;
            line->mUID = uid++;
        }
        exchange->mEnterScript = String::Format("DemoGameSpoke('%s', %d)", name, int32_t(lines.size()));
        return std::make_pair(added, exchange);
    };
    auto [ask, askExchange] = item(start, "ask", {1, 2});
    ask->mhBackgroundChore = Handle<Chore>(String(kTalkChore));
    askExchange->mBranchLink = "harbour";
    auto [leave, leaveExchange] = item(start, "leave", {3});
    leave->mExitTrigger = 2;
    auto [where, whereExchange] = item(harbour, "where", {4, 5});
    where->mExitTrigger = 2;
    (void)leaveExchange;
    (void)whereExchange;
}

}  // namespace demogame
