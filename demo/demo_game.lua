-- The demo game: under the loading screen the engine shows at start-up it
-- opens demo_game.scene (a camera, a light, Hero and the Guide), ends the
-- loading screen once it is fully up and the scene's first frames are
-- drawn, and plays the story, the dialog graph demo_game.dlog, from its
-- start node, in the language the preferences name. Each time the dialog
-- offers choices they are written out with their first lines and, once
-- the loading screen has gone, shown on screen, one text agent a choice
-- below the characters (a choice is taken only once it shows); headless
-- (no display, or SDL's offscreen or dummy video driver) the first is
-- taken after a short pause, in a window the player clicks one (the one
-- under the mouse lights up) or presses the keys 1 and 2, and Escape opens
-- the menu. When the dialog has ended the run writes its summary and quits
-- headless; in a window the story ends on its last picture, from which the
-- player goes back to the story's start or quits.
--
-- Before the story starts the script reads the demo conversation graph
-- (demo_conversation.dlog) without running it: its folders, the speakers of
-- its spoken exchange, the presentation of its choices and the visibility
-- of one of them. It preloads the story from its start node (DlgPreload;
-- the story's package demo_game.dlog.preloadpackagertd lists what the
-- stretch after it needs) and the conversation whole (DlgPreloadAll; it has
-- no package, so nothing is preloaded), and the summary names how many of
-- the resources each preload brings in are in memory.
--
-- With QUORVANE_DEMO_SAVELOAD=1 (the engine's end-to-end check) the story
-- is played twice and loaded back once: after the first play, which takes
-- the first choice, the game is saved (SaveGame); the second play takes the
-- second choice; then the loading screen is shown and, once the screen is
-- black, the save loaded (LoadGame). The engine boots this script again,
-- told it is a load: the story's state is the saved one, so at its choices
-- the first leads to no unplayed line and the second does. The loading
-- screen ends when the scene has opened again (OverlayShowLoadingScreen()),
-- and the run quits.
--
-- The engine's flag --frames N ends the run after that many frames instead,
-- whether the dialog has ended or not; the summary is written then. With
-- QUORVANE_DEMO_STAY=1 as well (the frame benchmark sets it) the run stays
-- after the dialog until the count ends it, so a slow machine's headless run,
-- whose timed dialog is over in fewer frames, still has all its frames.
--
-- Escape opens the game's menu (the overlay demo_menu.overlay in the
-- default font, a marker overlay beside the chosen entry): Save, Load and
-- Quit, chosen with Up, Down and Return, the keys S, L and Q, or a click on
-- the entry; Escape again closes it. While it is open the story holds: the
-- dialog is paused and a walk stopped (re-issued when the menu closes).
-- Save writes the game (SaveGame "saves/demo_menu.save", the file
-- demo_menu.bundle in the user folder) at any moment; Load fades the screen
-- to black and loads it under the loading screen. The
-- story keeps where it stands in the runtime set "demo_story", which a save
-- carries: the node a load resumes from (the interrupted line's node: its
-- line is spoken again from its start), the parts of the path and the
-- lines spoken so far, the walk under way and its target, and the story's
-- game-logic keys. Booted again with `loaded` true the script reads that
-- set, re-issues the walk, runs the story from that node and plays to the
-- end.
--
-- In a window the game draws its own pointer, the cursor texture
-- demo_cursor.d3dtx (made by d3dtx-build from overlays/demo_cursor.png),
-- shown from before the first frame: the engine keeps the system's pointer
-- hidden over the window during play. The choice under it lights up, and
-- so does the menu entry under it (the entry becomes the chosen one).
--
-- Every save shows the "Saving" indicator (demo_saving.overlay, at least
-- half a second): the save is bracketed by SaveLoadPreSave and
-- SaveLoadPostSave. A save that fails is said so on screen (the note
-- demo_save_failed.overlay for a few seconds, once the indicator has gone)
-- and in the run's output ("demo: the save ... failed"); a load that does
-- not happen likewise (demo_load_failed.overlay, once the loading screen
-- has gone).
--
-- A test asks for the menu's actions at given frames (the frames the
-- script counts): QUORVANE_DEMO_SAVE_AT=F[,F...] saves at each frame
-- listed, QUORVANE_DEMO_QUIT_AFTER_SAVE=1 quits after the last of them,
-- QUORVANE_DEMO_LOAD_AT=F loads the menu's save at that frame,
-- QUORVANE_DEMO_MENU_AT=F opens the menu at that frame and leaves it open.
local kScene = "demo_game"
local kDialogFile = "demo_game.dlog"
local kDialog = "demo game"
local kStartNode = "story start"
-- The user property that names a choice of the story.
local kChoiceKey = "Demo Choice"
local kInputMap = "demo_input.imap"
local kKeyEscape = 27
local kKeyFirst = 49  -- the key 1; 2 is the next code
local kChoicePause = 0.5
local kMouseLeft = 816  -- "Mouse Left Button"
-- The choices on screen: agents of this class set, each centred at a
-- logical screen position (fractions of the game viewport), one line below
-- the other, at this depth in front of the camera; the one under the mouse
-- takes the second colour.
local kChoiceClass = "class_choice.prop"
local kChoiceX, kChoiceTop, kChoiceStep = 0.5, 0.8, 0.08
local kChoiceDepth = 3
local kChoiceColor = {r = 1, g = 0.93, b = 0.6, a = 1}
local kChoiceHoverColor = {r = 1, g = 1, b = 1, a = 1}
-- Each subtitle shows while its line plays: an agent of this class set
-- centred at this logical screen position, the speaker before the text.
local kSubtitleClass = "class_subtitle.prop"
local kSubtitleX, kSubtitleY = 0.5, 0.86
-- The loading screen (demo_loading.overlay, the overlay the preferences
-- name): each phase of its fade (the screen to black, the screen rising
-- from black, and back) lasts its fade time, by the clock the overlays'
-- fades run on.
local kLoadingFade = 0.5
-- That clock, for the script: an overlay that draws nothing, kept up for a
-- time (OverlayBump) and gone once the time has passed by the overlays' own
-- clock (the render thread's, or a fixed-step run's frame steps).
local kClockOverlay = "demo_clock.overlay"
-- How many frames the script runs ahead of what is drawn: a scene's first
-- frame has been drawn (its programs built) that many frames after it.
local kFramesInFlight = 5
-- The graph read before the story. What the preloads put in memory that a
-- script sees: the story's package and Hero's talking chore from it (the
-- voices it lists go to the sound system's own preloads); the conversation
-- has no package.
local kConversationFile = "demo_conversation.dlog"
local kStoryPreload = {kDialogFile .. ".preloadpackagertd", "hero_talk.chore"}
local kConversationPreload = {kConversationFile .. ".preloadpackagertd"}

-- Headless as the window layer decides it: a driver named drawing nowhere,
-- or none named and no display to open, when the layer falls back to the
-- offscreen driver by itself. Waiting there for keys would never end.
local function IsHeadless()
    local driver = os.getenv("SDL_VIDEODRIVER")
    if driver and driver ~= "" then
        return driver == "offscreen" or driver == "dummy"
    end
    local x11, wayland = os.getenv("DISPLAY"), os.getenv("WAYLAND_DISPLAY")
    return (not x11 or x11 == "") and (not wayland or wayland == "")
end
local headless = IsHeadless()
local stay = os.getenv("QUORVANE_DEMO_STAY") == "1"
local saveLoad = os.getenv("QUORVANE_DEMO_SAVELOAD") == "1"
-- Set by the engine when it boots this script to restore a save.
local restored = saveLoad and loaded == true
-- The choice a headless run takes: the first, but the second on the
-- second play of the save-and-load check.
local headlessChoice = 1
local kSaveName = "saves/demo_story.save"
-- The menu's save, and its file in the user folder.
local kMenuSaveName = "saves/demo_menu.save"
local kMenuSaveFile = "demo_menu.bundle"

-- Where the story stands, in a runtime set every save carries.
local kStorySet = "demo_story"
-- The story's node of each line (its exchange); the first line is resumed
-- from the parallel node that plays Hero's talking chore beside it.
local kLineNodes = {"ask together", "ask line 2", "leave line 3", "where line 4", "where line 5"}
-- Where the story goes on once a line is over ("" the dialog's end).
local kAfterLine = {"ask line 2", "to the harbour", "", "where line 5", ""}
-- A run started inside the parallel node ends with its element: the story
-- goes on from here.
local kOnwardFrom = {["ask line 2"] = "to the harbour"}
-- Where a part goes on once its script node has run, and where a choice's
-- part starts.
local kPartResume = {ask = "ask together", leave = "leave line 3", where = "where line 4"}
local kChoiceStart = {ask = "ask spoken", leave = "leave spoken"}
-- Hero walks to the Guide as the harbour part begins, over the walk boxes
-- through his path mover, and stops beside him.
local kWalker = "Hero"
local kWalkBoxes = "demo_walk.wbox"  -- the walkers' walk boxes (demo_game.scene)
local kWalkTarget = {x = 0.4, y = 0, z = 0.3}
-- He strolls: the path mover's speed scaled down, so the walk lasts past
-- the harbour part's lines.
local kWalkSpeedScale = 0.2
-- The cut-scene the story's first choice leads to before its answer: a
-- movie agent of the movie module, over the whole screen, playing
-- demo_cutscene.ts (made at build time, beside the archive in the data
-- folder, which FFmpeg reads the file from). It holds the story for its
-- length in game time, so a run with a fixed frame step resumes at the
-- same frame whatever the player's own clock did.
local kMovieAgent = "demo_cutscene"
local kMovieModule = "module_hls.prop"
local kMovieFile = "demo_cutscene.ts"
local kMovieLength = 3.0
-- The camera it faces, and how far in front of it (nearer than anything of
-- the scene's).
local kMovieCamera = "game_cam"
local kMovieDepth = 0.5
-- The movie module's keys exist only as these symbols.
local kMovieSourceKey = CRCToSymbol("8179822689007877469")
local kMovieScaleXKey = CRCToSymbol("2856129263159661504")
local kMovieScaleYKey = CRCToSymbol("14684359416734001272")
local kMoviePausedKey = CRCToSymbol("714709210358995416")
local kWalkLimit = 30  -- seconds a walk may take before the run gives up on it
-- The pointer: its picture's tip is its top-left texel, drawn at the
-- pointer's position (no offset).
local kCursorTexture = "demo_cursor.d3dtx"
local kCursorSize = 32
-- The notes a failed save or load shows, and for how long (seconds).
local kSaveFailedNote = "demo_save_failed.overlay"
local kLoadFailedNote = "demo_load_failed.overlay"
local kNoteTime = 4
-- The "Saving" indicator (demo_saving.overlay, the overlay the preferences
-- name): a failed save's note waits until it has gone.
local kSaveIndicator = "demo_saving.overlay"

-- The game's pointer, before the first frame: a window has one.
if not headless then
    CursorSetTexture(kCursorTexture)
    CursorSetSize(kCursorSize)
    CursorSetOffset(0, 0)
    CursorHide(false)
end

local function Say(text)
    io.write("demo: ", text, "\n")
    io.stdout:flush()
end

local run = -1
local path = {}
local linesSpoken = 0
local sceneName = "(none)"
-- The frames the scripts ran in (the engine's loop also turns without a
-- frame's time passing; those are not frames) and when the first began.
local frames = 0
local startedAt = nil
-- Each frame's wall-clock time in seconds (the stopwatch between the
-- script's frames), beside the game time the frames advanced.
local wallTimes = {}
local lastWall = nil
-- The choices offered now, as DlgGetChoices lists them; empty when none.
local offered = {}
-- Whether the game's menu is open (the story holds meanwhile).
local menuOpen = false
-- Whether the menu's Load is under way (the story holds, input waits).
local loadingGame = false
-- Whether the loading screen is fully up (below, where the scene opens).
local loadingUp = false

-- The story's runtime set (made when absent; nil without one).
local function StorySet()
    return SaveLoadGetRuntimeProperties(kStorySet)
end

-- The key of the set made (of the value's type) when the set has none.
local kKeyTypes = {string = "String", boolean = "bool", number = "float"}
local function SetKey(set, key, value)
    if PropertyExists(set, key) then
        PropertySet(set, key, value)
    else
        PropertyCreate(set, key, kKeyTypes[type(value)], value)
    end
end

local function Note(key, value)
    local set = StorySet()
    if set then
        SetKey(set, key, value)
    end
end

local function Noted(key)
    local set = StorySet()
    if set and PropertyExists(set, key) then
        return PropertyGet(set, key)
    end
    return nil
end

-- The story's game-logic keys: in the game-logic set where the game has
-- one, and in the story's set either way.
local function NoteLogic(key, value)
    Note(key, value)
    local logic = GameLogicGet()
    if logic then
        SetKey(logic, key, value)
    end
end

-- The node a load resumes from.
local resumeNode = kStartNode
local function ResumeAt(node)
    resumeNode = node
    Note("Resume Node", node)
end

local function Mark(event)
    Say(string.format("frame %d: %s", frames, event))
end

-- Waits until the loading screen has gone (faded out), ten seconds at most.
local function WaitForLoadingScreen()
    local from = GetTotalTime()
    while OverlayIsLoadingScreenShowing() and GetTotalTime() - from < 10 do
        WaitForNextFrame()
    end
end

-- Waits until this much time has passed by the clock the overlays' fades
-- run on (ten seconds of the game's at most). A first short time lines the
-- count up with a pass of the render thread, so that it never starts before
-- a fade asked for in the same frame.
local function WaitOverlayTime(seconds)
    local from = GetTotalTime()
    for _, span in ipairs({0.001, seconds}) do
        OverlayBump(kClockOverlay, span)
        while OverlayIsShowing(kClockOverlay) and GetTotalTime() - from < 10 do
            WaitForNextFrame()
        end
    end
end

-- Waits for the screen to be black once the loading screen is asked for
-- with its fade (OverlayShowLoadingScreen(true)): one fade time; at once
-- where the preferences name no loading screen.
local function WaitForBlack()
    if OverlayIsLoadingScreenShowing() then
        WaitOverlayTime(kLoadingFade)
    end
end

-- A save as the player sees it: the "Saving" indicator from before the
-- save to after it (and half a second at least), the file's name when it
-- was written; when it was not, nil, a line saying so and a note on screen
-- once the indicator has gone (the two never show together).
local function SaveShown(name)
    SaveLoadPreSave()
    local saved = SaveGame(name)
    SaveLoadPostSave()
    if saved then
        Say("saved: " .. saved)
    else
        Say("the save " .. name .. " failed: the game could not be written")
        ThreadStart(function()
            local from = GetTotalTime()
            while OverlayIsShowing(kSaveIndicator) and GetTotalTime() - from < 10 do
                WaitForNextFrame()
            end
            OverlayBump(kSaveFailedNote, kNoteTime)
            Mark("the save's note shows")
        end)
    end
    return saved
end

-- The walk under way, and the script thread following it.
local walking = false
local walkHeld = false

-- His steps while he walks: the walk cycle (hero_step.chore, of
-- characters/hero.animations.json) lifts each foot in turn and puts it down
-- again; the leg IK sets a foot that is down on the walk boxes' ground.
local kStepChore = "hero_step.chore"
local stepping = nil

local function StartSteps()
    if not stepping then
        stepping = ChorePlay(kStepChore)
        if stepping then
            ControllerSetLooping(stepping, true)
        end
    end
end

local function StopSteps()
    if stepping then
        ControllerKill(stepping)
        stepping = nil
    end
end

local function IssueWalk()
    local target = Vector(kWalkTarget.x, kWalkTarget.y, kWalkTarget.z)
    PathAgentSetSpeedScale(kWalker, kWalkSpeedScale)
    PathAgentTo(kWalker, target)
    StartSteps()
end

-- What the walk's steps did, each frame: each foot's height above the walk
-- boxes under it (on the ground while planted, lifted between steps) and
-- how far the walker's forward axis was from the way he moved.
local kFeet = {"ankle_L", "ankle_R"}
local function NewStepWatch()
    local watch = {moving = 0, facing = 0, worst = 0, feet = {}}
    for _, foot in ipairs(kFeet) do
        watch.feet[foot] = {frames = 0, ground = 0, low = 0, lowest = 1, highest = -1, lifts = 0, down = false}
    end
    return watch
end

local function WatchSteps(watch, last)
    local walker = AgentFind(kWalker)
    if not walker then
        return last
    end
    for _, foot in ipairs(kFeet) do
        local at = AgentGetWorldPosBetweenNodes(walker, foot, foot)
        local f = watch.feet[foot]
        if at then
            local height = at.y - WalkBoxesPosOnWalkBoxes(at, 0, kWalkBoxes).y
            f.frames = f.frames + 1
            f.lowest = math.min(f.lowest, height)
            f.highest = math.max(f.highest, height)
            if math.abs(height) <= 0.005 then
                f.ground = f.ground + 1
                f.down = true
            elseif height < 0.04 then
                f.low = f.low + 1
            elseif height > 0.05 and f.down then
                f.lifts = f.lifts + 1
                f.down = false
            end
        end
    end
    local now = AgentGetWorldPos(walker)
    if last then
        local vx, vz = now.x - last.x, now.z - last.z
        local speed = math.sqrt(vx * vx + vz * vz)
        local forward = AgentGetForwardVec(walker, true)
        local fl = math.sqrt(forward.x * forward.x + forward.z * forward.z)
        if speed > 1e-4 and fl > 1e-6 then
            local cosine = math.max(-1, math.min(1, (forward.x * vx + forward.z * vz) / (speed * fl)))
            local off = math.deg(math.acos(cosine))
            watch.moving = watch.moving + 1
            watch.worst = math.max(watch.worst, off)
            if off <= 30 then
                watch.facing = watch.facing + 1
            end
        end
    end
    return now
end

local function SayStepWatch(watch)
    local parts = {}
    for _, foot in ipairs(kFeet) do
        local f = watch.feet[foot]
        parts[#parts + 1] = string.format("%s %d frames, %d on the ground, %d low off it, lowest %.4f, "
            .. "highest %.3f, %d lifts", foot, f.frames, f.ground, f.low, f.lowest, f.highest, f.lifts)
    end
    Say("walk feet: " .. table.concat(parts, "; "))
    Say(string.format("walk heading: %d moving frames, %d facing within 30 degrees, the worst %.0f degrees",
        watch.moving, watch.facing, watch.worst))
end

local function FollowWalk()
    ThreadStart(function()
        WaitForNextFrame()
        -- Over once the walker has stood still for a few frames (a path
        -- may take a frame to be found), or after the limit.
        local from, still = GetTotalTime(), 0
        local watch, last = NewStepWatch(), nil
        while walking and still < 3 and GetTotalTime() - from < kWalkLimit do
            if walkHeld or PathAgentIsPathing(kWalker) then
                still = 0
            else
                still = still + 1
            end
            last = WatchSteps(watch, last)
            WaitForNextFrame()
        end
        StopSteps()
        if not walking then
            return
        end
        SayStepWatch(watch)
        walking = false
        Note("Walking", false)
        NoteLogic("Demo Walked", true)
        Mark("walk ends")
    end)
end

local function StartWalk()
    if not AgentFind(kWalker) then
        Say("the walker " .. kWalker .. " is not in the scene")
        return
    end
    walking = true
    Note("Walking", true)
    Mark("walk begins")
    IssueWalk()
    FollowWalk()
end

-- Called from the story's script nodes: the part that speaks and its lines.
function DemoGameSpoke(part, lines)
    table.insert(path, part)
    linesSpoken = linesSpoken + lines
    Say(string.format("exchange %s: %d lines", part, lines))
    Note("Path", table.concat(path, " > "))
    Note("Lines Spoken", linesSpoken)
    ResumeAt(kPartResume[part] or "")
    if part == "where" then
        StartWalk()
    end
end

-- The conversation graph as its queries describe it, one line.
local function DescribeConversation()
    local folders = DlgGetFolderNames(kConversationFile) or {}
    local speakers = DlgGetExchangeNodeSpeakerNames(kConversationFile, "talk speak") or {}
    local shown = 0
    for _ in pairs(DlgChoicesGetDisplayProps(kConversationFile, "talk ask") or {}) do
        shown = shown + 1
    end
    local wave = DlgGetVisibilityConditions(kConversationFile, "choose wave") or {}
    Say(string.format("conversation: folders %d, speakers %d, choices shown %d, wave visibility \"%s\" dies off %s",
        #folders, #speakers, shown, tostring(wave.script), tostring(wave.diesOff)))
end

-- How many of the listed resources are in memory.
local function CountLoaded(names)
    local count = 0
    for _, name in ipairs(names) do
        if ResourceIsLoaded(name) then
            count = count + 1
        end
    end
    return count
end

-- The preloads: the story's from its start node, the conversation's whole.
-- The story's loads are queued and go on while it plays; the summary counts
-- what they brought in.
local function PreloadDialogs()
    DlgPreload(kDialogFile, kStartNode, 0)
    DlgPreloadAll(kConversationFile)
end

local function ChoiceName(choice)
    return DlgGetObjUserPropsValue(kDialogFile, choice["Choice Object ID"], kChoiceKey) or "?"
end

-- The choice agents on screen, by the index of their choice, and the one
-- under the mouse.
local shown = {}
local hovered = nil

local function HideChoices()
    for _, agent in ipairs(shown) do
        AgentDestroy(agent)
    end
    shown = {}
    hovered = nil
end

local function ShowChoices()
    HideChoices()
    for i, choice in ipairs(offered) do
        local agent = AgentCreate("demo_choice_" .. i, kChoiceClass)
        if not agent then
            Say("choice " .. i .. " cannot be shown")
        else
            AgentSetWorldPosFromLogicalScreenPos(agent, {x = kChoiceX, y = kChoiceTop + (i - 1) * kChoiceStep},
                kChoiceDepth)
            TextSet(agent, string.format("%d. %s", i, choice["First Line"]))
            shown[i] = agent
        end
    end
end

-- The subtitle system calls these with a subtitle's id as its line comes
-- and goes: the line gets a text agent of its own for as long as it shows.
local subtitles = {}
-- The line of each subtitle shown, and the line under way (nil between lines).
local lineOf = {}
local currentLine = nil

local function LineIndex(id)
    local resource = tonumber(SubtitleGetLangResID(id))
    return resource and resource % 4096 or nil
end

-- ---- acting: lip sync and look-at -----------------------------------------

-- Who speaks each line, and to whom. Both inherit the speakers' class set
-- (class_speaker.prop): lip sync over the phoneme table hero.ptable, whose
-- mouth shapes move the "mouth" bone of the hero's skeleton; each line's
-- lip-sync animation (demo_voice_N.anm, made from its voice's tone at build
-- time) keys the phonemes a syllable at a time.
local kSpeakers = {"Hero", "Guide", "Hero", "Hero", "Guide"}
local kListener = {Hero = "Guide", Guide = "Hero"}
-- Each one's look-at chore (characters/hero.animations.json) turns the
-- head, up to 60 degrees either side, about a private node at the body
-- (level with the feet), so that the head's forward axis points at the
-- agent's gaze target, the way the face looks: each one's gaze target
-- ("Hero_gaze", "Guide_gaze", agents of the plain prop class) stands where
-- the other is, level with the looker's feet, so the face comes round to the
-- other without tilting. The script moves both targets each frame,
-- so they follow the speaker as Hero walks. Both play from the moment the
-- scene shows (the loading screen's hold over). Each line switches them
-- through the look-at's own switch of the agent (a key of its property set
-- that every look-at playing on it follows, fading the turn in or out): the
-- listener's comes on, so whoever listens looks at whoever speaks; the
-- speaker's is on when he says the line to the other's face, and off when
-- he looks away as he speaks (his head back at rest, facing ahead).
-- The same switch turns the eyes: each eye ("eye_L", "eye_R", children of
-- the head) has its own look-at chore, which turns the eye's iris bone,
-- up to 40 degrees either side, about a private node at the eye's centre,
-- towards the other's "LookHere" node (between his eyes). So the eyes
-- follow whoever speaks the rest of the way the head does not turn, and
-- look ahead with the head when the switch is off.
local kLookChores = {
    Hero = {"hero_look.chore", "hero_eye_l.chore", "hero_eye_r.chore"},
    Guide = {"guide_look.chore", "guide_eye_l.chore", "guide_eye_r.chore"},
}
local kEyes = {eye_L = "iris_L", eye_R = "iris_R"}
local kGazeClass = "class_prop.prop"
local kLookEnabledKey = CRCToSymbol("14507454227946202515")
local kLookFadeKey = CRCToSymbol("9575820497443891822")
local kLookFade = 0.25
-- Whether each line's speaker looks at the one he speaks to (the lines that
-- do carry his look command).
local kFacesListener = {false, true, false, true, false}
-- The mouth bone's distance from the head's at rest (hero.skl).
local kMouthRest = 0.25
-- Each one's style idles (their sets in the agent map, hero_idles.prop and
-- guide_idles.prop): the scene stands both on "stand"; each line's acting
-- command ("{happy}", "{calm}") keys its speaker's style idle to a palette
-- class of the speaker's guide, whose idle plays in the standing one's place
-- while the line is spoken.
local kIdleLoops = {
    Hero = {stand = "hero_stand.anm", happy = "hero_happy.anm", Sad = "hero_sad.anm"},
    Guide = {stand = "guide_stand.anm", calm = "guide_calm.anm", stern = "guide_stern.anm"},
}
local kActing = {"happy", "calm", "Sad", "Sad", "stern"}

-- How far the agent's idle of that name plays now (its contribution; 0
-- when it is not playing).
local function IdlePlays(who, idle)
    local controller = ControllerFind(kIdleLoops[who][idle])
    if controller and ControllerIsPlaying(controller) then
        return ControllerGetContribution(controller)
    end
    return 0
end

-- The look-at chores playing for each one, and its gaze target.
local lookers = {}
local gazes = {}

local function PlaceGazes()
    for who, other in pairs(kListener) do
        local self, there = AgentFind(who), AgentFind(other)
        if gazes[who] and self and there then
            local a, b = AgentGetWorldPos(self), AgentGetWorldPos(there)
            AgentSetWorldPos(gazes[who], Vector(b.x, a.y, b.z))
        end
    end
end

-- Turns the line's listener to its speaker, and the speaker to the
-- listener or away, as the line says.
-- The speaker's head is the line's to turn: a line he says to the other's
-- face carries its look command ("{look at GUIDE}"), which turns his head to
-- the other's "LookHere" node while the line plays; so his own head look
-- fades out while he speaks and back in when he listens.
local function LookForLine(line)
    local speaker = kSpeakers[line]
    for who, on in pairs({[speaker] = kFacesListener[line], [kListener[speaker]] = true}) do
        local agent = AgentFind(who)
        if agent then
            AgentSetProperty(agent, kLookEnabledKey, on)
        end
        local head = lookers[who] and lookers[who][kLookChores[who][1]]
        if head then
            ControllerFadeTo(head, kLookFade, who == speaker and 0 or 1)
        end
    end
end

local function StartLooks()
    for _, who in ipairs({"Hero", "Guide"}) do
        -- The agent's own set gets both keys (its classes have neither).
        local agent = AgentFind(who)
        if agent then
            local props = AgentGetProperties(agent)
            if not AgentHasProperty(agent, kLookEnabledKey) then
                PropertyCreate(props, kLookEnabledKey, "bool", true)
            end
            if not AgentHasProperty(agent, kLookFadeKey) then
                PropertyCreate(props, kLookFadeKey, "float", kLookFade)
            end
        end
        if not gazes[who] and AgentFind(who) then
            gazes[who] = AgentFind(who .. "_gaze") or AgentCreate(who .. "_gaze", kGazeClass)
        end
    end
    PlaceGazes()
    for _, who in ipairs({"Hero", "Guide"}) do
        if not lookers[who] and gazes[who] then
            lookers[who] = {}
            for _, chore in ipairs(kLookChores[who]) do
                local controller = ChorePlay(chore)
                if controller then
                    ControllerSetLooping(controller, true)
                    lookers[who][chore] = controller
                end
            end
        end
    end
    ThreadStart(function()
        while true do
            PlaceGazes()
            WaitForNextFrame()
        end
    end)
end

local function NodeAt(agent, node)
    return AgentGetWorldPosBetweenNodes(agent, node, node)
end

-- How far (degrees, level) the agent's face turns from the other's head:
-- the face is the way from its head to its mouth.
local function FaceAngle(agent, other)
    local head, mouth, there = NodeAt(agent, "head"), NodeAt(agent, "mouth"), NodeAt(other, "head")
    local fx, fz = mouth.x - head.x, mouth.z - head.z
    local tx, tz = there.x - head.x, there.z - head.z
    local f, t = math.sqrt(fx * fx + fz * fz), math.sqrt(tx * tx + tz * tz)
    if f < 1e-6 or t < 1e-6 then
        return 180
    end
    local cosine = math.max(-1, math.min(1, (fx * tx + fz * tz) / (f * t)))
    return math.deg(math.acos(cosine))
end

-- The angle (degrees) between the way from `a` to `b` and the way from `c`
-- to `d`; nil when either is too short to have a way.
local function AngleBetween(a, b, c, d)
    local ux, uy, uz = b.x - a.x, b.y - a.y, b.z - a.z
    local vx, vy, vz = d.x - c.x, d.y - c.y, d.z - c.z
    local u = math.sqrt(ux * ux + uy * uy + uz * uz)
    local v = math.sqrt(vx * vx + vy * vy + vz * vz)
    if u < 1e-6 or v < 1e-6 then
        return nil
    end
    return math.deg(math.acos(math.max(-1, math.min(1, (ux * vx + uy * vy + uz * vz) / (u * v)))))
end

-- How far (degrees) the farther of the agent's eyes looks from the other's
-- "LookHere" node: an eye looks from its centre through its iris.
local function EyesAngle(agent, other)
    local there = NodeAt(other, "LookHere")
    local worst = 0
    for eye, iris in pairs(kEyes) do
        local from = NodeAt(agent, eye)
        local angle = AngleBetween(from, NodeAt(agent, iris), from, there)
        if not angle then
            return 180
        end
        worst = math.max(worst, angle)
    end
    return worst
end

-- How far (degrees) the agent's head is bowed on his body: the angle from
-- his body's way up (body to head) to the way from his head to his
-- "LookHere" node between his eyes (which lip sync leaves where it is), less
-- its 32.0 degrees at rest (hero.skl). The Guide's stern line nods it
-- ("{BodyAccent_nod}"); a head turning aside leaves it as it is.
local function HeadBow(agent)
    local head = NodeAt(agent, "head")
    local angle = AngleBetween(NodeAt(agent, "body"), head, head, NodeAt(agent, "LookHere"))
    return angle and angle - 32.0 or 0
end

-- While the line plays: how near the listener's face came to the speaker,
-- how far the speaker's face was from the listener at its end, and how far
-- the speaker's mouth bone moved from rest; written when the line ends.
local function FollowLine(line)
    local speaker = kSpeakers[line]
    local listener = kListener[speaker]
    ThreadStart(function()
        local moved, nearest, away = 0, 180, 180
        -- How far the listener's eyes look from the speaker at the nearest and
        -- at the line's end, and the speaker's from the listener at its end.
        local heedingEyes, lookingEyes, nearestEyes = 180, 180, 180
        -- Whether the listener's look-at was on, and the speaker's is on at
        -- the line's end.
        local heeding, looking = false, false
        local acted, acting, standing = "none", 0, 0
        -- How far the speaker's own head look weighs at the line's end, and
        -- how near his face and eyes came to the listener once it weighed
        -- nothing (the line's look, where it has one, fades out as the line
        -- ends).
        local ownHead, facing, eyeing = 0, 180, 180
        -- How far the speaker's head bowed (a line's accent nods it) and
        -- the highest acting intensity he had (a line's "{very stern}").
        local bowed, intensity = 0, 0
        while currentLine == line do
            local head = lookers[speaker] and lookers[speaker][kLookChores[speaker][1]]
            ownHead = head and ControllerGetContribution(head) or 0
            local talker, other = AgentFind(speaker), AgentFind(listener)
            if talker and AgentGetProperty(talker, "Style Idle") == kActing[line] then
                acted = kActing[line]
            end
            acting = math.max(acting, IdlePlays(speaker, kActing[line]))
            standing = math.max(standing, IdlePlays(listener, "stand"))
            if talker then
                bowed = math.max(bowed, HeadBow(talker))
                intensity = math.max(intensity, AgentGetProperty(talker, "Acting Intensity") or 0)
                local apart = VectorDistance(NodeAt(talker, "mouth"), NodeAt(talker, "head"))
                moved = math.max(moved, math.abs(apart - kMouthRest))
                if other then
                    nearest = math.min(nearest, FaceAngle(other, talker))
                    away = FaceAngle(talker, other)
                    heedingEyes = EyesAngle(other, talker)
                    nearestEyes = math.min(nearestEyes, heedingEyes)
                    lookingEyes = EyesAngle(talker, other)
                    -- Once his own head look has faded out, only the line's
                    -- turns his face.
                    if ownHead < 0.01 then
                        facing = math.min(facing, away)
                        eyeing = math.min(eyeing, lookingEyes)
                    end
                    heeding = heeding or AgentGetProperty(other, kLookEnabledKey) == true
                end
                looking = AgentGetProperty(talker, kLookEnabledKey) == true
            end
            WaitForNextFrame()
        end
        Say(string.format("acting: line %d: %s speaks; %s looks at %s, %.0f degrees off at the nearest; "
            .. "%s looks at %s, %.0f degrees off at the end; %s's mouth moved %.3f", line, speaker, listener,
            heeding and speaker or "none", nearest, speaker, looking and listener or "none", away, speaker, moved))
        Say(string.format("eyes: line %d: %s's eyes %.1f degrees off %s at the nearest, %.1f at the end; %s's eyes "
            .. "%.1f degrees off %s at the end", line, listener, nearestEyes, speaker, heedingEyes, speaker, lookingEyes,
            listener))
        Say(string.format("look: line %d: %s's own head look weighs %.2f at the end; his face came within %.0f "
            .. "degrees of %s, his eyes within %.1f", line, speaker, ownHead, facing, listener, eyeing))
        Say(string.format("style: line %d: %s acts %s, its idle at %.2f; %s stands, its idle at %.2f", line,
            speaker, acted, acting, listener, standing))
        Say(string.format("accent: line %d: %s's head bowed %.1f degrees at the most; his acting intensity %.2f",
            line, speaker, bowed, intensity))
    end)
end

function DemoGameSubtitleShown(id)
    local line = LineIndex(id)
    if line and kLineNodes[line] then
        lineOf[id] = line
        currentLine = line
        ResumeAt(kLineNodes[line])
        Mark("line " .. line .. " begins")
        LookForLine(line)
        FollowLine(line)
    end
    local agent = AgentCreate("demo_subtitle_" .. id, kSubtitleClass)
    if not agent then
        return
    end
    AgentSetWorldPosFromLogicalScreenPos(agent, {x = kSubtitleX, y = kSubtitleY}, kChoiceDepth)
    local prefix, text = SubtitleGetPrefix(id), SubtitleGetText(id)
    local shown = prefix ~= "" and (prefix .. ": " .. text) or text
    TextSet(agent, shown)
    Say("subtitle: " .. shown)
    SubtitleBindDisplayAgent(id, agent)
    subtitles[id] = agent
end

function DemoGameSubtitleGone(id)
    local line = lineOf[id]
    lineOf[id] = nil
    if line and line == currentLine then
        currentLine = nil
        ResumeAt(kAfterLine[line])
        Mark("line " .. line .. " ends")
    end
    local agent = subtitles[id]
    subtitles[id] = nil
    if agent then
        SubtitleUnbindDisplayAgent(id, agent)
        AgentDestroy(agent)
    end
end

-- The key in the list of the agent that is the given one, or nil.
local function KeyOfAgent(list, agent)
    if not agent then
        return nil
    end
    local name = AgentGetName(agent)
    for i, each in pairs(list) do
        if AgentGetName(each) == name then
            return i
        end
    end
    return nil
end

-- The index of the choice whose agent is the given one, or nil.
local function ChoiceOfAgent(agent)
    return KeyOfAgent(shown, agent)
end

-- The movie's file: in the data folder a test names, else in the working
-- folder (scripts/run-demo.sh runs the engine in the data folder).
local function MovieFile()
    local folder = os.getenv("QUORVANE_DEMO_DATA")
    if folder and folder ~= "" then
        return folder .. "/" .. kMovieFile
    end
    return kMovieFile
end

-- Plays the cut-scene to its end; the menu pauses it while open.
local moviePlayed = false
local function PlayCutScene()
    -- Not under the loading screen: it starts once the scene shows.
    WaitForLoadingScreen()
    local agent = AgentCreate(kMovieAgent, kMovieModule)
    if not agent then
        Say("the cut-scene could not be set up: no " .. kMovieModule)
        return
    end
    -- The movie's quad faces the camera in front of it and covers the
    -- view: its height is the view's at that depth (two points of the
    -- screen's top and bottom edges placed there), its width the movie's
    -- 16:9 of that, wider than the screen, whose sides crop it. Turned as
    -- the camera is, the quad shows its back: the negative width mirrors
    -- the picture the right way round.
    AgentSetWorldPosFromLogicalScreenPos(agent, {x = 0.5, y = 0}, kMovieDepth)
    local top = AgentGetWorldPos(agent)
    AgentSetWorldPosFromLogicalScreenPos(agent, {x = 0.5, y = 1}, kMovieDepth)
    local height = VectorDistance(top, AgentGetWorldPos(agent)) * 1.05
    AgentSetWorldPosFromLogicalScreenPos(agent, {x = 0.5, y = 0.5}, kMovieDepth)
    local camera = AgentFind(kMovieCamera)
    if camera then
        AgentSetWorldRot(agent, AgentGetWorldRot(camera))
    end
    AgentSetProperty(agent, kMovieScaleXKey, -height * 16 / 9)
    AgentSetProperty(agent, kMovieScaleYKey, height)
    AgentSetProperty(agent, kMovieSourceKey, MovieFile())
    Mark("movie begins")
    local shown, last, paused = 0, GetTotalTime(), false
    while shown < kMovieLength do
        WaitForNextFrame()
        local now = GetTotalTime()
        if menuOpen ~= paused then
            paused = menuOpen
            AgentSetProperty(agent, kMoviePausedKey, paused)
        end
        if not menuOpen then
            shown = shown + (now - last)
        end
        last = now
    end
    local status, at = MovieGetStatus(agent)
    Mark(string.format("movie ends: %s at %.1f s of %.1f s", tostring(status), at or 0,
        MovieGetDuration(agent) or 0))
    AgentSetProperty(agent, kMovieSourceKey, "")
    AgentDestroy(agent)
end

-- Takes the choice: only one whose text shows on screen.
local function Choose(index)
    local choice = offered[index]
    if run == -1 or not choice or not shown[index] or loadingGame then
        return
    end
    offered = {}
    HideChoices()
    local name = ChoiceName(choice)
    Say(string.format("chose %d: %s", index, name))
    NoteLogic("Demo Choice", name)
    ResumeAt(kChoiceStart[name] or kStartNode)
    Mark("chose " .. name)
    if DemoLogEvent then
        DemoLogEvent("choice", {index = index, choice = ChoiceName(choice)})
    end
    -- The first choice plays the cut-scene before its answer. A save made
    -- meanwhile already resumes at the answer: a load goes on after it.
    -- (Not in the save-and-load check, which plays the story twice.)
    if not moviePlayed and not saveLoad then
        moviePlayed = true
        local id = run
        ThreadStart(function()
            PlayCutScene()
            DlgSelectChoice(id, choice["Choice ID"])
        end)
        return
    end
    DlgSelectChoice(run, choice["Choice ID"])
end

function DemoGameChoicesAvailable(id)
    run = id
    offered = DlgGetChoices(id)
    for i, choice in ipairs(offered) do
        Say(string.format("choice %d: %s \"%s\"", i, ChoiceName(choice), choice["First Line"]))
        if saveLoad then
            Say(string.format("choice %d: %s leads to an unplayed line: %s", i, ChoiceName(choice),
                tostring(DlgChoiceLeadsToUnplayedNode("Exchange", id, choice["Choice ID"]))))
        end
    end
    ResumeAt("story choices")
    Mark("choices offered")
    -- The choices show once the loading screen has gone: none is taken
    -- before the player has seen its text (a key pressed under the loading
    -- screen takes nothing).
    local these = offered
    ThreadStart(function()
        WaitForLoadingScreen()
        if offered ~= these then
            return
        end
        ShowChoices()
        Mark("choices shown")
        if not headless then
            return
        end
        -- The pause counts only while the menu is closed.
        local waited, last = 0, GetTotalTime()
        while waited < kChoicePause do
            WaitForNextFrame()
            local now = GetTotalTime()
            if not menuOpen then
                waited = waited + (now - last)
            end
            last = now
        end
        if offered == these then
            Choose(headlessChoice)
        end
    end)
end

-- Lights up the choice under the mouse, each frame.
local function FollowMouse()
    local under = ChoiceOfAgent(AgentAtCursorPos())
    if under == hovered then
        return
    end
    if hovered and shown[hovered] then
        TextSetColor(shown[hovered], kChoiceColor)
    end
    if under then
        TextSetColor(shown[under], kChoiceHoverColor)
    end
    hovered = under
end

local summarized = false
local Summary

-- ---- the game's menu ------------------------------------------------------

-- The menu's overlay (its title, the entries and a hint) and one marker
-- overlay an entry, shown beside the entry chosen now.
local kMenuOverlay = "demo_menu.overlay"
local kMenuEntries = {"save", "load", "quit"}
local kMenuMarks = {"demo_menu_save.overlay", "demo_menu_load.overlay", "demo_menu_quit.overlay"}
-- Where a click picks an entry: a selection box of the choices' class set
-- (with no text) centred on each entry's line, as the overlay places them.
local kMenuX, kMenuRows = 0.5, {0.47, 0.55, 0.63}
local kKeyReturn, kKeyUp, kKeyDown = 13, 38, 40
local kKeyS, kKeyL, kKeyQ = 83, 76, 81
local menuIndex = 1
-- Where the mouse was in the last frame the menu was open (nil: not yet).
local menuHovered = nil
local menuAgents = {}

local function ShowMenuMark()
    for i, mark in ipairs(kMenuMarks) do
        OverlayShow(mark, i == menuIndex)
    end
end

-- The story holds while the menu is open: the dialog pauses and a walk
-- stops where it is, to be issued again to its target.
local function HoldStory()
    if run ~= -1 and DlgIsRunning(run) then
        DlgPause(run)
    end
    if walking then
        walkHeld = true
        PathAgentStop(kWalker, true)
        StopSteps()
    end
end

local function ReleaseStory()
    if run ~= -1 and DlgIsRunning(run) then
        DlgResume(run)
    end
    if walking and walkHeld then
        walkHeld = false
        IssueWalk()
    end
end

local function OpenMenu()
    if menuOpen then
        return
    end
    menuOpen = true
    menuIndex = 1
    menuHovered = nil
    HoldStory()
    OverlayShow(kMenuOverlay, true)
    ShowMenuMark()
    -- Only a window has a mouse to click with.
    for i, y in ipairs(headless and {} or kMenuRows) do
        local agent = AgentCreate("demo_menu_" .. kMenuEntries[i], kChoiceClass)
        if agent then
            AgentSetWorldPosFromLogicalScreenPos(agent, {x = kMenuX, y = y}, kChoiceDepth)
            TextSet(agent, "")
            menuAgents[i] = agent
        end
    end
    Mark("menu opens")
end

-- The menu off the screen; the story goes on, unless `held` (a load keeps
-- it held until it is done, or has failed).
local function CloseMenu(held)
    if not menuOpen then
        return
    end
    menuOpen = false
    for _, mark in ipairs(kMenuMarks) do
        OverlayShow(mark, false)
    end
    OverlayShow(kMenuOverlay, false)
    for _, agent in pairs(menuAgents) do
        AgentDestroy(agent)
    end
    menuAgents = {}
    if not held then
        ReleaseStory()
    end
    Mark("menu closes")
end

local function Interrupted()
    return string.format("node \"%s\", %s, %s", resumeNode,
        currentLine and ("mid-line " .. currentLine) or "between lines",
        walking and "mid-walk" or "no walk")
end

-- The menu's Save: the game written at once, whatever the story is doing.
local function SaveFromMenu()
    Say("saving at frame " .. frames .. ": " .. Interrupted())
    local saved = SaveShown(kMenuSaveName)
    if saved and DemoLogEvent then
        DemoLogEvent("save", {file = saved, node = resumeNode, frame = frames})
    end
    return saved
end

-- The menu's Load: the screen fades to black, the save is loaded under
-- the loading screen, which comes up from the black; the engine boots this
-- script again, told it is a load, and the loading screen goes once it is
-- fully up. The story stays held meanwhile, and the player's input waits.
local function LoadFromMenu()
    Say("loading " .. kMenuSaveFile .. " at frame " .. frames)
    CloseMenu(true)
    loadingGame = true
    OverlayShowLoadingScreen(true)
    ThreadStart(function()
        WaitForBlack()
        LoadGame(kMenuSaveFile)
        -- A load carried out ends this script's threads within a frame or
        -- two; one that was not (no save to load) leaves the game as it
        -- was: the loading screen goes once it has come up, the story goes
        -- on and a note says so.
        for _ = 1, 10 do
            WaitForNextFrame()
        end
        Say("the save " .. kMenuSaveFile .. " did not load")
        if OverlayIsLoadingScreenShowing() then
            WaitOverlayTime(kLoadingFade)
        end
        OverlayShowLoadingScreen()
        WaitForLoadingScreen()
        loadingGame = false
        ReleaseStory()
        OverlayBump(kLoadFailedNote, kNoteTime)
    end)
end

local function QuitFromMenu()
    Say("quitting from the menu")
    Summary()
    EngineQuit()
end

local function TakeMenuEntry(index)
    local entry = kMenuEntries[index]
    if entry == "save" then
        SaveFromMenu()
        CloseMenu()
    elseif entry == "load" then
        LoadFromMenu()
    elseif entry == "quit" then
        QuitFromMenu()
    end
end

local function MenuEntryOfAgent(agent)
    return KeyOfAgent(menuAgents, agent)
end

local function MoveMenuMark(step)
    menuIndex = (menuIndex - 1 + step) % #kMenuEntries + 1
    ShowMenuMark()
end

-- The menu entry under the mouse lights up as the mouse moves: it becomes
-- the chosen one. A mouse at rest (where it was when the menu opened, or
-- after the arrows moved the choice) leaves the choice to the keys.
local function FollowMenuMouse()
    local at = CursorGetPos()
    if not at then
        return
    end
    local moved = menuHovered and (at.x ~= menuHovered.x or at.y ~= menuHovered.y)
    menuHovered = {x = at.x, y = at.y}
    local under = moved and MenuEntryOfAgent(AgentAtCursorPos())
    if under and under ~= menuIndex then
        menuIndex = under
        ShowMenuMark()
    end
end

-- ---- the story's end ----------------------------------------------------

-- In a window the story ends on a last picture (demo_end.overlay: the
-- harbour at night, the end text and two entries), its texts in the game
-- language (the records of the language database the preferences name),
-- the entry under the pointer lit by its marker overlay: 1, or a click on
-- the first entry, goes back to the story's start (a new game: the loading
-- screen comes up over the black and the game starts anew); 2, or a click
-- on the second, quits. Headless the run ends after the dialog instead.
local ending = {
    overlay = "demo_end.overlay",
    marks = {"demo_end_again.overlay", "demo_end_quit.overlay"},
    -- The records of the end's lines: the end text and the two entries, in
    -- the order of the overlay's text objects; a marker's entry is its
    -- second.
    lines = {1, 2, 3},
    -- Where a click takes an entry: a selection box of the choices' class
    -- set (with no text) centred on each entry's line, where the choices
    -- lie.
    x = 0.5,
    rows = {0.8, 0.88},
    shown = false,  -- up and taking input
    agents = {},
    hovered = nil,
}

function ending.Line(id)
    local text = LanguageGetTextFromID(LanguageGetDatabase(), id)
    if text and text ~= "" then
        return text
    end
    return nil
end

-- The overlays' texts in the game language, before they first show (an
-- overlay keeps the texts it was first shown with).
function ending.SetTexts()
    for index, id in ipairs(ending.lines) do
        local text = ending.Line(id)
        if text then
            OverlaySetText(ending.overlay, index - 1, text)
            Say(string.format("the end's line %d: %s", index, text))
        end
    end
    for i, mark in ipairs(ending.marks) do
        local text = ending.Line(ending.lines[i + 1])
        if text then
            OverlaySetText(mark, 1, text)
        end
    end
end

function ending.ShowMark(index)
    for i, mark in ipairs(ending.marks) do
        OverlayShow(mark, i == index)
    end
end

-- The entry under the mouse lights up, each frame.
function ending.FollowMouse()
    local under = KeyOfAgent(ending.agents, AgentAtCursorPos())
    if under ~= ending.hovered then
        ending.hovered = under
        ending.ShowMark(under)
    end
end

function ending.Show()
    ending.SetTexts()
    OverlayShow(ending.overlay, true)
    Mark("the end begins")
    ThreadStart(function()
        -- The scene goes to black and the picture rises: then it takes input.
        WaitOverlayTime(2 * kLoadingFade)
        for i, y in ipairs(ending.rows) do
            local agent = AgentCreate("demo_end_" .. i, kChoiceClass)
            if agent then
                AgentSetWorldPosFromLogicalScreenPos(agent, {x = ending.x, y = y}, kChoiceDepth)
                TextSet(agent, "")
                ending.agents[i] = agent
            end
        end
        ending.shown = true
        -- What a picture of the window waits for.
        Mark("the end shows")
    end)
end

function ending.Take(index)
    if not ending.shown then
        return
    end
    ending.shown = false
    ending.hovered = nil
    ending.ShowMark(nil)
    for _, agent in pairs(ending.agents) do
        AgentDestroy(agent)
    end
    ending.agents = {}
    Summary()
    if index ~= 1 then
        Say("quitting at the end")
        EngineQuit()
        return
    end
    Say("back to the story's start")
    -- The picture goes down to black, and the engine shows the loading
    -- screen for the new game, which comes up from the black. Asked for
    -- just before the black (the new game is carried out a frame later, and
    -- the fade reaches the render thread later still), so that the scene
    -- under the picture never comes back from the black meanwhile.
    OverlayShow(ending.overlay, false)
    ThreadStart(function()
        WaitOverlayTime(0.8 * kLoadingFade)
        NewGame("_boot.lua")
    end)
end

-- In a window: a click on a choice or the keys 1 and 2 take it; Escape
-- opens the menu (and closes it again), where the arrows and Return, the
-- keys S, L and Q or a click take an entry. At the end the keys 1 and 2 and
-- a click take the end's entries. Nothing is taken while a load is under way
-- or the loading screen shows.
local GameInput = {
    DemoGameClick = function(self, e)
        if ending.shown then
            local entry = KeyOfAgent(ending.agents, AgentAtCursorPos())
            if entry then
                Say(string.format("clicked end entry %d", entry))
                ending.Take(entry)
            end
            return
        end
        if menuOpen then
            local entry = MenuEntryOfAgent(AgentAtCursorPos())
            if entry then
                Say(string.format("clicked menu %s", kMenuEntries[entry]))
                TakeMenuEntry(entry)
            end
            return
        end
        local index = ChoiceOfAgent(AgentAtCursorPos())
        if index then
            Say(string.format("clicked choice %d", index))
            Choose(index)
        end
    end,
    DemoGameEscape = function(self, e)
        -- No menu under the loading screen (the player sees none) nor over
        -- the story's end.
        if loadingGame or OverlayIsLoadingScreenShowing() or OverlayIsShowing(ending.overlay) then
            return
        end
        if menuOpen then
            Say("escape: closing the menu")
            CloseMenu()
        else
            Say("escape: opening the menu")
            OpenMenu()
        end
    end,
    DemoGameChoice1 = function(self, e)
        if ending.shown then
            ending.Take(1)
        elseif not menuOpen then
            Choose(1)
        end
    end,
    DemoGameChoice2 = function(self, e)
        if ending.shown then
            ending.Take(2)
        elseif not menuOpen then
            Choose(2)
        end
    end,
    DemoGameMenuUp = function(self, e)
        if menuOpen then
            MoveMenuMark(-1)
        end
    end,
    DemoGameMenuDown = function(self, e)
        if menuOpen then
            MoveMenuMark(1)
        end
    end,
    DemoGameMenuTake = function(self, e)
        if menuOpen then
            TakeMenuEntry(menuIndex)
        end
    end,
    DemoGameMenuSave = function(self, e)
        if menuOpen then
            TakeMenuEntry(1)
        end
    end,
    DemoGameMenuLoad = function(self, e)
        if menuOpen then
            TakeMenuEntry(2)
        end
    end,
    DemoGameMenuQuit = function(self, e)
        if menuOpen then
            TakeMenuEntry(3)
        end
    end,
}
InputMapperAddEvent(kInputMap, kMouseLeft, 0, "DemoGameClick")
InputMapperAddEvent(kInputMap, kKeyEscape, 0, "DemoGameEscape")
InputMapperAddEvent(kInputMap, kKeyFirst, 0, "DemoGameChoice1")
InputMapperAddEvent(kInputMap, kKeyFirst + 1, 0, "DemoGameChoice2")
InputMapperAddEvent(kInputMap, kKeyUp, 0, "DemoGameMenuUp")
InputMapperAddEvent(kInputMap, kKeyDown, 0, "DemoGameMenuDown")
InputMapperAddEvent(kInputMap, kKeyReturn, 0, "DemoGameMenuTake")
InputMapperAddEvent(kInputMap, kKeyS, 0, "DemoGameMenuSave")
InputMapperAddEvent(kInputMap, kKeyL, 0, "DemoGameMenuLoad")
InputMapperAddEvent(kInputMap, kKeyQ, 0, "DemoGameMenuQuit")
InputMapperAddHandler(kInputMap, GameInput)

-- The frames a test asks the menu's actions at.
local function FrameList(text)
    local list = {}
    for number in string.gmatch(text or "", "%d+") do
        list[tonumber(number)] = true
    end
    return list
end
local saveAt = FrameList(os.getenv("QUORVANE_DEMO_SAVE_AT"))
local lastSaveAt = 0
for frame in pairs(saveAt) do
    lastSaveAt = math.max(lastSaveAt, frame)
end
local quitAfterSave = os.getenv("QUORVANE_DEMO_QUIT_AFTER_SAVE") == "1"
-- Only the first boot loads: the one a load boots goes on from the save.
local loadAt = loaded ~= true and tonumber(os.getenv("QUORVANE_DEMO_LOAD_AT") or "") or nil
local menuAt = loaded ~= true and tonumber(os.getenv("QUORVANE_DEMO_MENU_AT") or "") or nil

-- Each frame: the menu's actions a test asked for at this one.
local function ActionsAt(frame)
    if saveAt[frame] then
        OpenMenu()
        TakeMenuEntry(1)
        if quitAfterSave and frame == lastSaveAt then
            OpenMenu()
            TakeMenuEntry(3)
        end
    end
    if menuAt == frame then
        OpenMenu()
    end
    if loadAt == frame then
        OpenMenu()
        TakeMenuEntry(2)
    end
end

-- The scene's state at the end: where each character stands and the
-- story's game-logic keys.
local function FinalState()
    local function At(name)
        local agent = AgentFind(name)
        if not agent then
            return "(absent)"
        end
        local at = AgentGetWorldPos(agent)
        return string.format("(%.3f, %.3f, %.3f)", at.x, at.y, at.z)
    end
    local logic = GameLogicGet() or StorySet()
    local function Logic(key)
        if logic and PropertyExists(logic, key) then
            return tostring(PropertyGet(logic, key))
        end
        return "(none)"
    end
    Say(string.format("final: Hero %s, Guide %s, Demo Choice %s, Demo Walked %s", At("Hero"), At("Guide"),
        Logic("Demo Choice"), Logic("Demo Walked")))
end

function Summary()
    if summarized then
        return
    end
    summarized = true
    local elapsed = startedAt and GetTotalTime() - startedAt or 0
    local average = frames > 0 and elapsed / frames or 0
    local wallAverage, wallP99 = 0, 0
    if #wallTimes > 0 then
        local sorted, sum = {}, 0
        for i, t in ipairs(wallTimes) do
            sorted[i] = t
            sum = sum + t
        end
        table.sort(sorted)
        wallAverage = sum / #sorted
        wallP99 = sorted[math.min(#sorted, math.floor(#sorted * 0.99) + 1)]
    end
    local pathText = #path > 0 and table.concat(path, " > ") or "(none)"
    Say(string.format("summary: frames %d, scene %s, dialog path %s, lines spoken %d, game time a frame %.2f ms, "
        .. "wall-clock frame average %.2f ms, p99 %.2f ms, render %s, preloaded %s %d, %s %d", frames, sceneName,
        pathText, linesSpoken, average * 1000, wallAverage * 1000, wallP99 * 1000,
        DemoRenderSettings or "as the engine started", kDialogFile, CountLoaded(kStoryPreload),
        kConversationFile, CountLoaded(kConversationPreload)))
    if DemoLogEvent then
        DemoLogEvent("end", {path = pathText, lines = linesSpoken})
    end
    FinalState()
end

function DemoGameOpened()
    local names = SceneGetActiveSceneNames()
    table.sort(names)
    sceneName = table.concat(names, ", ")
    Say("opened " .. sceneName)
    -- The scene is there: the loading screen the engine showed at start-up
    -- (or the script before a load) goes, back through black to the scene,
    -- once it is fully up and the scene's first frames have been drawn
    -- under it (their programs built), so that its fade runs smoothly.
    ThreadStart(function()
        for _ = 1, kFramesInFlight do
            WaitForNextFrame()
        end
        while not loadingUp do
            WaitForNextFrame()
        end
        StartLooks()
        OverlayShowLoadingScreen()
        -- Gone once the overlay has faded out (a few seconds at most).
        WaitForLoadingScreen()
        if restored then
            Say("loading screen showing: " .. tostring(OverlayIsLoadingScreenShowing()))
        else
            -- What a picture of the window waits for (scripts/demo-window-shot.sh).
            Say("the scene shows")
        end
    end)
end

-- The engine's --frames count reached: the run ends now.
function EngineOnFrameLimitReached()
    Summary()
end

-- The window closed (or the engine shut down some other way): the run ends
-- as the menu's Quit ends it, with the summary and the session's end event
-- (nothing more when the summary was written already).
function DemoGameShutdown()
    Summary()
end
RegisterShutdownCallback("DemoGameShutdown")

-- The loading screen is up while the scene opens: the engine showed it at
-- its start (over a screen that showed nothing yet) and for a new game,
-- this script's earlier run before a load (once the screen was black).
-- Shown again here, a new game's end of it is called off (the engine ends
-- it a few frames after booting this script); an overlay already coming
-- up is left as it is. It is fully up two fades after this script began
-- (the fade to black, the rise), one after a load (the rise).
OverlayShowLoadingScreen(true)
ThreadStart(function()
    if OverlayIsLoadingScreenShowing() then
        WaitOverlayTime((loaded == true and 1 or 2) * kLoadingFade)
    end
    loadingUp = true
end)

DlgAddCallbackChoicesAvailable("DemoGameChoicesAvailable")
SubtitleSetCreateCallback("DemoGameSubtitleShown")
SubtitleSetDestroyCallback("DemoGameSubtitleGone")
-- The first style slot follows each one's "Style Idle" at all times (the
-- scene's "stand"), not only while a line's chore keys it.
StyleIdleSetPersistentBehavior(1, true)
SceneOpen(kScene, "DemoGameOpened")

-- A load of the menu's save: the story's set as the save carried it.
local resumed = loaded == true and not saveLoad
if resumed then
    resumeNode = Noted("Resume Node") or kStartNode
    local noted = Noted("Path")
    if noted and noted ~= "" then
        for part in string.gmatch(noted, "[^>]+") do
            table.insert(path, (part:gsub("^%s+", ""):gsub("%s+$", "")))
        end
    end
    linesSpoken = Noted("Lines Spoken") or 0
    walking = Noted("Walking") == true
end

ThreadStart(function()
    WaitForNextFrame()
    startedAt = GetTotalTime()
    if DemoLogEvent then
        DemoLogEvent("start", {scene = kScene, dialog = kDialogFile, loaded = tostring(loaded == true)})
    end
    ThreadStart(function()
        while true do
            frames = frames + 1
            local now = PerfElapsed()
            if lastWall then
                wallTimes[#wallTimes + 1] = now - lastWall
            end
            lastWall = now
            ActionsAt(frames)
            if not headless and ending.shown then
                ending.FollowMouse()
            elseif not headless and menuOpen then
                FollowMenuMouse()
            elseif not headless and #shown > 0 then
                FollowMouse()
            end
            WaitForNextFrame()
        end
    end)
    DescribeConversation()
    PreloadDialogs()
    -- The story from the node, to its end; false when it did not start.
    local function PlayFrom(node)
        while node and node ~= "" do
            ResumeAt(node)
            run = DlgRun(kDialogFile, node)
            if run == -1 then
                Say("the story did not start")
                EngineQuit()
                return false
            end
            Say("dialog " .. kDialog .. " started")
            DlgWait(run)
            node = kOnwardFrom[node]
        end
        ResumeAt("")
        Mark("dialog ends")
        Say("dialog " .. kDialog .. " ended")
        return true
    end
    local function PlayStory()
        return PlayFrom(kStartNode)
    end
    -- The story's end, once the walk is over: in a window its last
    -- picture; headless the summary, and the run ends.
    local function Finish()
        local from = GetTotalTime()
        while (walking or menuOpen) and GetTotalTime() - from < kWalkLimit do
            WaitForNextFrame()
        end
        if stay then
            return
        end
        if not headless then
            ending.Show()
            return
        end
        Summary()
        EngineQuit()
    end
    if resumed then
        -- A save made during the cut-scene resumes after it: its agent goes.
        local movie = AgentFind(kMovieAgent)
        if movie then
            AgentSetProperty(movie, kMovieSourceKey, "")
            AgentDestroy(movie)
        end
        -- A save from before the choice plays it at the choice.
        local chosen = Noted(kChoiceKey)
        moviePlayed = chosen ~= nil and chosen ~= ""
        Say(string.format("resumed from node \"%s\", path %s, lines spoken %d, %s", resumeNode,
            #path > 0 and table.concat(path, " > ") or "(none)", linesSpoken, walking and "walking" or "no walk"))
        if DemoLogEvent then
            DemoLogEvent("load", {file = kMenuSaveFile, node = resumeNode})
        end
        -- The story goes on once the loading screen has gone: the line the
        -- save cut off is spoken again where the player sees and hears it.
        WaitForLoadingScreen()
        Mark("story resumes")
        -- The walk the save interrupted goes on to its target once the
        -- walker is in the scene again.
        if walking then
            while not AgentFind(kWalker) do
                WaitForNextFrame()
            end
            Mark("walk re-issued")
            IssueWalk()
            FollowWalk()
        end
        if resumeNode ~= "" and not PlayFrom(resumeNode) then
            return
        end
        Finish()
        return
    end
    if restored then
        Say("restored: loading screen showing: " .. tostring(OverlayIsLoadingScreenShowing()))
        if not PlayStory() then
            return
        end
        WaitForLoadingScreen()
        EngineQuit()
        return
    end
    if not PlayStory() then
        return
    end
    if saveLoad then
        local saved = SaveShown(kSaveName)
        headlessChoice = 2
        if not saved or not PlayStory() then
            EngineQuit()
            return
        end
        OverlayShowLoadingScreen(true)
        Say("loading: " .. saved .. ", loading screen showing: " .. tostring(OverlayIsLoadingScreenShowing()))
        -- Loaded once the screen is black, as the menu's Load does.
        WaitForBlack()
        LoadGame(saved)
        return
    end
    Finish()
end)
