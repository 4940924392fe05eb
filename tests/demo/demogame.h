// The demo game as its tests know it: the scene, the story's dialog graph
// with its lines in an english and a french database, the path the headless
// run takes (always the first choice) and the builders of the graph and the
// databases.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <utility>

#include "dialog/conversationtest.h"
#include "gameengine/animation/acting/actingpaletteclass.h"
#include "gameengine/animation/acting/actingpalettegroup.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/lipsync/lipsync.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "gameengine/animation/acting/styleguide.h"
#include "gameengine/animation/acting/styleidlenames.h"
#include "gameengine/dialog/engine/dialogacting.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/nodes/organizer/dlgnodejump.h"
#include "gameengine/dialog/nodes/organizer/dlgnodeparallel.h"
#include "gameengine/dialog/nodes/conversation/dlgnodewait.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/overlay/k7overlaydata.h"
#include "gameengine/render/overlay/k7overlayobject.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/particles/particlesprite.h"
#include "gameengine/render/text/rendertext.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/text/font.h"
#include "gameengine/render/text/utilitytext.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/selection/selectable.h"
#include "gameengine/sound/common/soundambience.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundinterfaces.h"

namespace demogame {

inline const char* const kScene = "demo_game.scene";
inline const char* const kWalkBoxes = "demo_walk.wbox";
inline const char* const kDialogFile = "demo_game.dlog";
// What the run calls its story, and the node it starts at.
inline const char* const kDialog = "demo game";
inline const char* const kStartNode = "story start";
inline const char* const kTalkChore = "hero_talk.chore";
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

// By the language preference's value: english, then french. The older
// system's databases only choose the game language now; the story's lines
// are in the dialog's database of that language.
inline const char* const kDatabases[] = {"english.langdb", "french.langdb"};
inline const char* const kLanguages[] = {"english", "french"};
// The project file whose language database is the preference's default.
inline const char* const kProjectFile = "project_game.prop";

// The story's lines: ids of project 1 and database 1 (the dialog's), each
// voiced by its tone (demo/sound/demo_voice.tones.json) in both languages.
inline constexpr uint32_t kProject = 1;
inline constexpr int32_t kDatabase = 1;

struct Line {
    int32_t index;
    const char* speaker;
    const char* text[2];  // each opens with the speaker's acting command
    float voice;          // the tone's length in seconds
    const char* acting;   // the palette class (and style idle) the command names
};

inline const Line kLines[] = {
    {1, "HERO", {"{happy} Is this the old harbour?", "{happy} C'est bien le vieux port ?"}, 1.2f, "happy"},
    {2,
     "GUIDE",
     {"{calm} {look at HERO} It is. The boats left long ago.",
      "{calm} {look at HERO} Oui. Les bateaux sont partis il y a longtemps."},
     1.6f,
     "calm"},
    {3, "HERO", {"{sad} Then I will go on.", "{sad} Alors je continue."}, 1.0f, "Sad"},
    {4,
     "HERO",
     {"{sad} {look at GUIDE} Where did they go?", "{sad} {look at GUIDE} Où sont-ils allés ?"},
     1.0f,
     "Sad"},
    {5,
     "GUIDE",
     {"{very stern} {BodyAccent_nod} South, past the lighthouse.",
      "{very stern} {BodyAccent_nod} Au sud, après le phare."},
     1.4f,
     "stern"},
};

// A line's text as the player reads it: without its acting commands.
inline std::string ShownText(const Line& line, int32_t language) {
    std::string text = line.text[language];
    for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{'))
        text.erase(open, text.find('}', open) + 1 - open);
    return text.substr(text.find_first_not_of(' '));
}

inline uint32_t LineID(const Line& line) {
    return LanguageDB::MakeResourceID(kProject, kDatabase, line.index);
}
inline std::string VoiceFile(const Line& line) { return std::to_string(line.index) + ".wav"; }
// The line's lip-sync animation, which qvtone-build makes beside its voice
// from the voice's tone: a "Phoneme" track opening and closing the mouth a
// syllable at a time while the voice sounds.
inline std::string LipSyncFile(const Line& line) { return "demo_voice_" + std::to_string(line.index) + ".anm"; }

// Who speaks each line, as the scene names them.
inline const char* SpeakerAgent(const Line& line) { return line.speaker[0] == 'H' ? "Hero" : "Guide"; }

// Hero and the Guide speak through the class set of the speakers: the
// hero's character (class_hero.prop) with lip sync (module_lipsync.prop),
// whose phoneme table hero.ptable gives each phoneme of the lines a mouth
// shape of the hero's skeleton (characters/hero.animations.json): AA drops
// the "mouth" bone and turns it open, MM raises it shut, Default rests it.
inline const char* const kSpeakerClass = "class_speaker.prop";
inline const char* const kClassHero = "class_hero.prop";
inline const char* const kPhonemeTableFile = "hero.ptable";
inline const char* const kMouthBone = "mouth";
// The name the Guide's walk animator gives its look-at node, which keeps his
// skeleton's own "LookHere" bone the one others look at.
inline const char* const kWalkLookAtNode = "walk look-at node";

struct Mouth {
    const char* phoneme;
    const char* file;
};
inline const Mouth kMouths[] = {{"AA", "hero_aa.anm"}, {"MM", "hero_mm.anm"}, {"Default", "hero_rest.anm"}};

inline void BuildPhonemeTable(PhonemeTable& table) {
    table.mName = "hero";
    for (const Mouth& mouth : kMouths)
        table.SetAnimation(Symbol(mouth.phoneme), Handle<Animation>(ResourceAddress(Symbol(mouth.file)),
                                                                    GetMetaClassDescription<Animation>()));
}

inline void BuildSpeakerClass(PropertySet& set) {
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    for (const char* parent : {kClassHero, LipSyncKeys::kModuleFile, StyleIdleKeys::kModuleFile})
        set.AddParent(Handle<PropertySet>(ResourceAddress(Symbol(parent)), setType));
    set.SetKeyValue(LipSyncKeys::kPhonemeTable,
                    Handle<PhonemeTable>(ResourceAddress(Symbol(kPhonemeTableFile)),
                                         GetMetaClassDescription<PhonemeTable>()));
    // How a line's look command ("{look at GUIDE}") turns a speaker: his head
    // about a private node at the body, as his own head look does, up to 60
    // degrees either side and level (no range up or down: the other's
    // "LookHere" node stands 1.32 over that pivot).
    set.SetKeyValue(LookAtKeys::kHostAgentNode, String("head"));
    set.SetKeyValue(LookAtKeys::kUsePrivateNode, true);
    Procedural_LookAt::Constraint level;
    level.mMaxLeftRight = 60.0f;
    level.mMinLeftRight = -60.0f;
    level.mMaxUp = 0.0f;
    level.mMinUp = 0.0f;
    DCArray<Procedural_LookAt::Constraint> constraints;
    constraints.PushBack(level);
    set.SetKeyValue(LookAtKeys::kConstraints, constraints);
    // The intensity a speaker acts at outside his lines, which a line's
    // "{very stern}" raises while it plays.
    set.SetKeyValue<float>(DialogActing::kIntensityKey, DialogActing::kStandingIntensity);
}

// Each one's acting: a style guide whose palette classes the lines'
// commands name ("{happy}", "{calm}"), and a style-idle set (named for the
// agent in the agent map, demo/scenes/_agents.amap.json) of the standing
// idle "stand", which the scene sets as the agent's "Style Idle", and one
// idle per palette class, which a line's command plays in its place while
// the line is spoken. Hero's guide is hero_night.style ("Sad", "happy");
// the Guide's is guide.style.
struct Character {
    const char* agent;
    const char* actor;
    const char* guide;
    const char* idles;
    const char* stand;  // the standing idle's loop
    struct Mood {
        const char* name;
        const char* loop;
    } moods[2];
};
inline const char* const kStandIdle = "stand";
inline const Character kCharacters[] = {
    {"Hero", "HERO", "hero_night.style", "hero_idles.prop", "hero_stand.anm",
     {{"happy", "hero_happy.anm"}, {"Sad", "hero_sad.anm"}}},
    {"Guide", "GUIDE", "guide.style", "guide_idles.prop", "guide_stand.anm",
     {{"calm", "guide_calm.anm"}, {"stern", "guide_stern.anm"}}},
};

inline AnimOrChore IdleLoop(const char* file) {
    AnimOrChore loop;
    loop.mhAnim = Handle<Animation>(ResourceAddress(Symbol(file)), GetMetaClassDescription<Animation>());
    return loop;
}

// The style-idle set: each idle its loop, faded in over a quarter second.
inline void BuildIdleSet(PropertySet& set, const Character& character) {
    auto add = [&set](const char* name, const char* loop) {
        PropertySet idle;
        idle.SetKeyValue<AnimOrChore>(StyleIdleKeys::kIdleAnimation, IdleLoop(loop));
        idle.SetKeyValue<float>(StyleIdleKeys::kIdleTransitionTime, 0.25f);
        set.SetKeyValue<PropertySet>(Symbol(name), idle);
    };
    add(kStandIdle, character.stand);
    for (const Character::Mood& mood : character.moods)
        add(mood.name, mood.loop);
}

// The Guide's style guide: "calm" (the default class) and "stern", each
// idling on its loop. "stern" nods ("{BodyAccent_nod}", on the head's
// track): firmly (20 degrees) from intensity 1.2 up, softly (8) below it.
inline const char* const kNodAccent = "nod";
inline const char* const kFirmNod = "guide_nod.anm";
inline const char* const kSoftNod = "guide_nod_soft.anm";
inline void BuildGuideStyle(StyleGuide& guide) {
    const Character& character = kCharacters[1];
    for (int32_t i = 0; i < 2; ++i) {
        ActingPaletteClass* mood = guide.CreatePaletteClass(i == 0);
        mood->mName = character.moods[i].name;
        mood->GetDefaultPaletteGroup()->mIdle = IdleLoop(character.moods[i].loop);
        if (i == 0) continue;
        ActingAccentPalette* nod = mood->CreateAccentPalette();
        nod->mName = kNodAccent;
        nod->mTrackID = ActingAccentPalette::eTrackHead1;
        nod->mStartOffsetRange = {0.0f, 0.0f};
        nod->mSpilloutBufPostRange = {0.0f, 0.0f};
        const std::pair<const char*, TRange<float>> resources[] = {{kSoftNod, {0.0f, 1.2f}},
                                                                   {kFirmNod, {1.2f, 2.0f}}};
        for (const auto& [file, range] : resources)
            nod->CreateResource(Symbol(file), GetMetaClassDescription<Animation>())->mValidIntensityRange = range;
    }
}

// The story's database in the language (0 english, 1 french), under the
// name the dialog looks it up by.
inline String DatabaseName(int32_t language) {
    return LanguageDB::MakeDatabaseName(String(kDialogFile), String(kLanguages[language]));
}

inline void BuildDatabase(LanguageDB& database, int32_t language) {
    database.miUniqueID = kDatabase;
    database.mProjectID = kProject;
    // The variant's language by the built-in table: english 1, french 3.
    Localization::EnsureLegacyLanguageIndices();
    int32_t index = 0;
    Localization::GetLegacyLanguageIndex(Symbol(kLanguages[language]), index);
    for (const Line& line : kLines) {
        LanguageRes& record = database.mLanguageResources[LineID(line)];
        record.mID = LineID(line);
        record.mResName = Symbol(("demo_game_" + std::to_string(line.index) + ".lang").c_str());
        record.mhVoiceData = Handle<SoundData>(String(VoiceFile(line).c_str()));
        record.mhAnimation = Handle<Animation>(String(LipSyncFile(line).c_str()));
        record.mFlags.Set(LanguageRes::eIsVoiced);
        LanguageResLocal local;
        local.mPrefix = String(line.speaker);
        local.mText = String(line.text[language]);
        local.mLocalInfo.SetLanguageIndex(index);
        record.mLocalData.PushBack(local);
    }
}

// The choices the start offers, by their "Demo Choice" user property, and
// the parts the first choice's path speaks, as the run reports them.
inline const char* const kChoiceKey = "Demo Choice";
inline const char* const kChoices[] = {"ask", "leave"};
inline const char* const kPath[] = {"ask", "where"};

template <class T>
T* AddNode(Dlg& dlg, const char* name) {
    T* node = new T();
    node->mName = Symbol(name);
    node->mDlgObjID = dlgtest::Id(name);
    node->PostLoadFixup();
    dlg.AddNode(node);
    return node;
}

// A script node telling the run's script which part spoke how many lines.
inline DlgNodeScript* Spoke(Dlg& dlg, const char* part, int32_t lines) {
    auto* script = AddNode<DlgNodeScript>(dlg, (std::string(part) + " spoken").c_str());
    script->mScriptText = String::Format("DemoGameSpoke('%s', %d)", part, lines);
    return script;
}

inline DlgNodeExchange* Exchange(Dlg& dlg, const char* name, std::initializer_list<int32_t> lines) {
    auto* exchange = AddNode<DlgNodeExchange>(dlg, name);
    for (int32_t index : lines)
        exchange->AddLineEntry(LanguageResProxy(LineID(kLines[index - 1])));
    return exchange;
}

// The story: the start offers two choices, selected by their inputs, and
// holds the run for the answer. "ask": Hero and the Guide speak while Hero
// plays his talking chore (a parallel node: the chore and the exchanges side
// by side), then a jump carries the run to the harbour part, where Hero asks
// and the Guide answers, and the dialog ends. "leave": Hero's line ends it.
// Each part's script node tells the run's script how many lines it speaks.
// Each line is an exchange node of its own ("ask line 2" and so on), so a
// save names the node of the line it interrupted and a load speaks that
// line again from its start.
// The lines live in the per-language databases ("demo_game_english.landb",
// "demo_game_french.landb") of the game language.
inline void BuildStory(Dlg& dlg) {
    using conversationtest::Link;
    using conversationtest::MakeChild;
    dlg.mName = kDialogFile;
    DlgObjID::FromName(dlg.mDlgObjID, String(kDialogFile));
    dlg.mFlags.Set(Dlg::eExternalLanguageDB);
    DlgFolder* story = dlg.AddFolder(Symbol("Story"), dlgtest::Id("story folder"), false);
    dlg.mDefFolderID = story->mDlgObjID;
    auto* start = AddNode<DlgNodeStart>(dlg, kStartNode);
    auto* offer = AddNode<DlgNodeChoices>(dlg, "story choices");
    auto* hold = AddNode<DlgNodeWait>(dlg, "story hold");
    hold->AddCondition(conversationtest::Timed(0.0f, DlgConditionTime::eIndefinitely));
    auto* chain = MakeChild<DlgFolderChild>("story chain");
    story->AddChild(chain);
    Link(dlg, story, chain, {start, offer, hold});

    auto* together = AddNode<DlgNodeParallel>(dlg, "ask together");
    auto* talks = MakeChild<DlgNodeParallel::PElement>("hero talks");
    together->mPElements.AddChild(talks);
    auto* talk = AddNode<DlgNodeChore>(dlg, "hero talk");
    talk->mChore = Handle<Chore>(String(kTalkChore));
    Link(dlg, together, talks, {talk});
    auto* says = MakeChild<DlgNodeParallel::PElement>("lines");
    together->mPElements.AddChild(says);
    Link(dlg, together, says, {Exchange(dlg, "ask line 1", {1}), Exchange(dlg, "ask line 2", {2})});
    auto* onward = AddNode<DlgNodeJump>(dlg, "to the harbour");
    onward->mJumpToName = Symbol("where spoken");

    DlgNode* const heads[][3] = {
        {Spoke(dlg, "ask", 2), together, onward},
        {Spoke(dlg, "leave", 1), Exchange(dlg, "leave line 3", {3}), AddNode<DlgNodeExit>(dlg, "leave exit")},
    };
    for (int32_t i = 0; i < 2; ++i) {
        auto* choice = MakeChild<DlgChoice>(kChoices[i]);
        auto* input = new DlgConditionInput();
        DlgObjID::FromName(input->mDlgObjID, String(kChoices[i]) + " input");
        choice->AddCondition(input);
        choice->mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eUserProps)
            ->SetKeyValue<String>(Symbol(kChoiceKey), String(kChoices[i]));
        offer->mChoices.AddChild(choice);
        Link(dlg, offer, choice, {heads[i][0], heads[i][1], heads[i][2]});
    }

    DlgFolder* harbour = dlg.AddFolder(Symbol("Harbour"), dlgtest::Id("harbour folder"), false);
    auto* quay = MakeChild<DlgFolderChild>("harbour chain");
    harbour->AddChild(quay);
    Link(dlg, harbour, quay,
         {Spoke(dlg, "where", 2), Exchange(dlg, "where line 4", {4}), Exchange(dlg, "where line 5", {5}),
          AddNode<DlgNodeExit>(dlg, "harbour exit")});
}

// The story's preload package, under the name the dialog points its
// handle at: from its start node, the voices of the path the run takes
// (at their lines' places in it) and Hero's talking chore, all wanted at
// every render quality.
inline void BuildPreload(PreloadPackage::RuntimeDataDialog& package) {
    PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector start;
    start.mID = dlgtest::Id(kStartNode);
    const auto add = [&](const std::string& name, MetaClassDescription* type, float from, float to) {
        PreloadPackage::RuntimeDataDialog::DialogResourceInfo info;
        info.mResourceKey.mResourceName = Symbol(name.c_str());
        info.mResourceKey.mMetaClassDescriptionCrc = type->GetCleanTypeSymbol().GetCRC();
        info.mResourceSeenTimes.mfEarliest = from;
        info.mResourceSeenTimes.mfLatest = to;
        start.mVector.PushBack(info);
    };
    add(kTalkChore, GetMetaClassDescription<Chore>(), 0.0f, 2.0f);
    float at = 0.0f;
    for (int32_t index : {1, 2, 4, 5}) {
        const Line& line = kLines[index - 1];
        add(VoiceFile(line), GetMetaClassDescription<SoundData>(), at, at + line.voice);
        at += line.voice;
    }
    package.mDialogResourceVectors.PushBack(start);
}

// The class set of the choices the game's script shows while the story
// waits for one: a text in the archive's default font inheriting the plain
// text module, over a selection box around it that a click picks. The
// script places each choice in front of the camera, where the box's 2.4 by
// 0.2 units cover one line of the default font.
inline const char* const kChoiceClass = "class_choice.prop";

inline void BuildChoiceClass(PropertySet& set) {
    set.AddParent(AgentModules::GetModuleHandle(RenderObject_Text::kModuleFile));
    set.AddParent(AgentModules::GetModuleHandle(Selectable::kModuleFile));
    set.SetKeyValue(Symbol("Text Font"), Handle<Font>(ResourceAddress(Symbol(RenderUtility::kDefaultFontFile)),
                                                      GetMetaClassDescription<Font>()));
    set.SetKeyValue(Symbol("Text Color"), Color{1.0f, 0.93f, 0.6f, 1.0f});
    set.SetKeyValue(Selectable::kSelectionMinKey, Vector3(-1.2f, -0.1f, -0.05f));
    set.SetKeyValue(Selectable::kSelectionMaxKey, Vector3(1.2f, 0.1f, 0.05f));
    set.SetKeyValue(Selectable::kGameSelectableKey, true);
}

// The class set of the subtitles' text agents: white text in the default
// font, the plain text module's rest.
inline const char* const kSubtitleClass = "class_subtitle.prop";

inline void BuildSubtitleClass(PropertySet& set) {
    set.AddParent(AgentModules::GetModuleHandle(RenderObject_Text::kModuleFile));
    set.SetKeyValue(Symbol("Text Font"), Handle<Font>(ResourceAddress(Symbol(RenderUtility::kDefaultFontFile)),
                                                      GetMetaClassDescription<Font>()));
    set.SetKeyValue(Symbol("Text Color"), Color{1.0f, 1.0f, 1.0f, 1.0f});
}

// The overlays the project's preferences name (project/project_overlays.prop):
// the loading screen, the harbour at night (overlays/demo_loading.png, made
// a d3dtx) under "Loading" and the loading percentage; and the saving
// indicator, a word in the corner.
inline const char* const kOverlaysFile = "project_overlays.prop";
inline const char* const kLoadingScreen = "demo_loading.overlay";
inline const char* const kLoadingBackground = "demo_loading.d3dtx";
inline const char* const kSaveIndicator = "demo_saving.overlay";
inline constexpr Symbol kLoadingScreenKey(0x7527a2463575f5c1ull);
inline constexpr Symbol kSaveIndicatorKey(0xb9b5f1dd7074d7b9ull);

inline K7OverlayObjectData_Text OverlayText(const char* name, const char* text, Vector2 at) {
    K7OverlayObjectData_Text object;
    object.mName = Symbol(name);
    object.mParams.mhFont = Handle<Font>(ResourceAddress(Symbol(RenderUtility::kDefaultFontFile)),
                                         GetMetaClassDescription<Font>());
    object.mParams.mText = text;
    object.mParams.mInitialPosition = at;
    return object;
}

// The loading screen fades for half a second each way: four fades of it
// (the screen to black, the loading screen up, down, the scene back) are
// the least a start or a load takes.
inline constexpr float kLoadingFadeTime = 0.5f;

inline void BuildLoadingScreen(K7OverlayData& overlay) {
    overlay.mName = kLoadingScreen;
    overlay.mParams.mFadeTime = kLoadingFadeTime;
    overlay.mParams.mhBackgroundTexture =
        Handle<K7Texture>(ResourceAddress(Symbol(kLoadingBackground)), GetMetaClassDescription<K7Texture>());
    overlay.mTextObjects.PushBack(OverlayText("title", "Loading", Vector2(0.44f, 0.72f)));
    overlay.mTextObjects.PushBack(
        OverlayText("percent", K7OverlayObject_Text::kProgressText, Vector2(0.48f, 0.8f)));
}

// The saving indicator stays at least half a second, so that a save that
// takes no time at all still shows it.
inline constexpr float kSaveIndicatorMinimum = 0.5f;
// Where it shows, as fractions of the screen (left, top): a shot taken
// within half a second of a save by the player's own clock may catch it.
inline constexpr float kSaveIndicatorCorner[2] = {0.84f, 0.88f};

inline void BuildSaveIndicator(K7OverlayData& overlay) {
    overlay.mName = kSaveIndicator;
    overlay.mParams.mMinDisplayTime = kSaveIndicatorMinimum;
    overlay.mTextObjects.PushBack(OverlayText("saving", "Saving", Vector2(0.86f, 0.9f)));
}

// The sprites the overlays and the lantern draw: one still frame of a
// texture each, made by d3dtx-build from demo/overlays/ and demo/textures/.
// An overlay sprite's position is its top-left corner, its size a fraction
// of the screen.
struct SpriteFile {
    const char* file;
    const char* texture;
    int32_t blend;
};
inline const SpriteFile kMenuBacking{"demo_menu_backing.sprite", "demo_menu_backing.d3dtx", BlendMode::eAlpha};
inline const SpriteFile kMenuLight{"demo_menu_light.sprite", "demo_menu_light.d3dtx", BlendMode::eAlpha};
inline const SpriteFile kSprites[] = {kMenuBacking, kMenuLight};
// The particle material the lantern's flame draws with
// (demo/materials/harbour.materials.json): a soft teardrop of white-yellow,
// orange and red (lantern_flame.d3dtx), added onto what lies behind it as a
// glow is (its alpha weighs it), and glowing.
inline const char* const kFlameMaterial = "lantern_flame.prop";
inline const char* const kStillAnimation = "still";

inline void BuildSprite(ParticleSprite& sprite, const SpriteFile& file) {
    std::string name = file.file;
    sprite.mName = String(name.substr(0, name.find('.')).c_str());
    sprite.mhTexture[0] =
        Handle<K7Texture>(ResourceAddress(Symbol(file.texture)), GetMetaClassDescription<K7Texture>());
    sprite.mBlendMode.mVal = file.blend;
    ParticleSprite::Animation still;
    still.mName = Symbol(kStillAnimation);
    still.mFrameCount = 1;
    sprite.mAnimations.PushBack(still);
}

inline K7OverlayObjectData_Sprite OverlaySprite(const char* name, const SpriteFile& file, Vector2 at, Vector2 size) {
    K7OverlayObjectData_Sprite object;
    object.mName = Symbol(name);
    object.mParams.mhSprite =
        Handle<ParticleSprite>(ResourceAddress(Symbol(file.file)), GetMetaClassDescription<ParticleSprite>());
    object.mParams.mInitialPosition = at;
    object.mParams.mSize = size;
    object.mParams.mAnimation = Symbol(kStillAnimation);
    object.mParams.mAnimationSpeed = 0.0f;  // one still frame: the stored demo overlays hold 0
    return object;
}

// What the game says on screen when a save or a load fails: a line near
// the top of the screen (above the menu) on the menu's backing, shown for a
// few seconds (OverlayBump).
inline const char* const kSaveFailed = "demo_save_failed.overlay";
inline const char* const kLoadFailed = "demo_load_failed.overlay";

inline void BuildFailureNote(K7OverlayData& overlay, const char* name, const char* text) {
    overlay.mName = name;
    overlay.mSpriteObjects.PushBack(OverlaySprite("backing", kMenuBacking, Vector2(0.28f, 0.06f), Vector2(0.44f, 0.11f)));
    overlay.mTextObjects.PushBack(OverlayText("note", text, Vector2(0.335f, 0.09f)));
}

// The game's menu (Escape opens it): a title, the entries Save, Load and
// Quit one line below the other, and a hint; and one marker overlay an
// entry, "> " before the entry chosen now, on a warm light behind the
// entry (the entry's text again over it). No background texture (which would
// fade the screen): the menu shows at once over the scene, on a backing of
// its own, a dark panel sprite behind its texts.
inline const char* const kMenu = "demo_menu.overlay";
inline const char* const kMenuMarks[] = {"demo_menu_save.overlay", "demo_menu_load.overlay",
                                         "demo_menu_quit.overlay"};
inline const char* const kMenuEntries[] = {"Save", "Load", "Quit"};
inline constexpr float kMenuTextX = 0.46f, kMenuMarkX = 0.42f, kMenuTop = 0.45f, kMenuStep = 0.08f;

inline void BuildMenu(K7OverlayData& overlay) {
    overlay.mName = kMenu;
    overlay.mSpriteObjects.PushBack(OverlaySprite("backing", kMenuBacking, Vector2(0.2f, kMenuTop - 0.21f),
                                                  Vector2(0.6f, 0.62f)));
    overlay.mTextObjects.PushBack(OverlayText("title", "Paused", Vector2(kMenuTextX, kMenuTop - 1.5f * kMenuStep)));
    for (int32_t i = 0; i < 3; ++i) {
        std::string name = kMenuEntries[i];
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        overlay.mTextObjects.PushBack(
            OverlayText(name.c_str(), kMenuEntries[i], Vector2(kMenuTextX, kMenuTop + float(i) * kMenuStep)));
    }
    overlay.mTextObjects.PushBack(OverlayText("hint", "Up, Down, Return or S, L, Q; Escape goes back",
                                              Vector2(0.23f, kMenuTop + 3.5f * kMenuStep)));
}

// A marker overlay of an entry: the warm light `width` wide behind the
// entry's line at `top`, a ">" at `markX` and the entry again at `textX`.
inline void BuildEntryMark(K7OverlayData& overlay, const char* name, const char* entry, float markX, float textX,
                           float top, float width) {
    overlay.mName = name;
    overlay.mSpriteObjects.PushBack(
        OverlaySprite("light", kMenuLight, Vector2(markX - 0.02f, top - 0.01f), Vector2(width, 0.065f)));
    overlay.mTextObjects.PushBack(OverlayText("mark", ">", Vector2(markX, top)));
    overlay.mTextObjects.PushBack(OverlayText("entry", entry, Vector2(textX, top)));
}

inline void BuildMenuMark(K7OverlayData& overlay, int32_t entry) {
    BuildEntryMark(overlay, kMenuMarks[entry], kMenuEntries[entry], kMenuMarkX, kMenuTextX,
                   kMenuTop + float(entry) * kMenuStep, 0.22f);
}

// The story's end in a window (demo_game.lua): a last picture, the
// harbour at night (overlays/demo_end.png, made a d3dtx), with the end text
// and the two entries the player takes, "1. Back to the start" and "2.
// Quit", and one marker overlay an entry (">" and the entry again over the
// menu's light) for the entry under the pointer. Its texts are the english
// lines; the script sets each to its line in the game language (the older
// system's database, kEndLines) before the overlays first show. It fades
// as the loading screen does.
inline const char* const kEnd = "demo_end.overlay";
inline const char* const kEndBackground = "demo_end.d3dtx";
inline const char* const kEndMarks[] = {"demo_end_again.overlay", "demo_end_quit.overlay"};
struct EndLine {
    int32_t id;            // the record's in the database of each language
    const char* text[2];   // english, french
};
inline const EndLine kEndLines[] = {
    {1, {"Night falls on the old harbour. The end.", "La nuit tombe sur le vieux port. Fin."}},
    {2, {"1. Back to the start", "1. Revenir au d\xc3\xa9" "but"}},
    {3, {"2. Quit", "2. Quitter"}},
};
// The entries lie where the choices do (demo_game.lua takes a click on
// either line for the entry of its number).
inline constexpr float kEndTextX = 0.38f, kEndMarkX = 0.34f, kEndTop = 0.78f, kEndStep = 0.08f;

inline void BuildEnd(K7OverlayData& overlay) {
    overlay.mName = kEnd;
    overlay.mParams.mFadeTime = kLoadingFadeTime;
    overlay.mParams.mhBackgroundTexture =
        Handle<K7Texture>(ResourceAddress(Symbol(kEndBackground)), GetMetaClassDescription<K7Texture>());
    overlay.mTextObjects.PushBack(OverlayText("text", kEndLines[0].text[0], Vector2(0.25f, 0.32f)));
    overlay.mTextObjects.PushBack(OverlayText("again", kEndLines[1].text[0], Vector2(kEndTextX, kEndTop)));
    overlay.mTextObjects.PushBack(OverlayText("quit", kEndLines[2].text[0], Vector2(kEndTextX, kEndTop + kEndStep)));
}

inline void BuildEndMark(K7OverlayData& overlay, int32_t entry) {
    BuildEntryMark(overlay, kEndMarks[entry], kEndLines[entry + 1].text[0], kEndMarkX, kEndTextX,
                   kEndTop + float(entry) * kEndStep, 0.34f);
}

// The older system's database of the language (0 english, 1 french): its
// name, which makes its language the game language, and the end's lines.
inline void BuildOlderDatabase(LanguageDatabase& database, int32_t language) {
    database.mName = String(kDatabases[language]);
    for (const EndLine& line : kEndLines) {
        LanguageResource& record = database.mLanguageResources[line.id];
        record.mId = line.id;
        record.SetText(String(line.text[language]));
    }
}

// The overlay that keeps the time of the overlays' fades for the script
// (demo_game.lua bumps it and waits until it has gone): nothing to draw.
inline const char* const kClock = "demo_clock.overlay";

inline void BuildClock(K7OverlayData& overlay) { overlay.mName = kClock; }

inline void BuildOverlayPreferences(PropertySet& set) {
    const auto overlay = [](const char* name) {
        return Handle<K7OverlayData>(ResourceAddress(Symbol(name)), GetMetaClassDescription<K7OverlayData>());
    };
    set.SetKeyValue(kLoadingScreenKey, overlay(kLoadingScreen));
    set.SetKeyValue(kSaveIndicatorKey, overlay(kSaveIndicator));
}

}  // namespace demogame
