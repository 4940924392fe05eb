-- The demo game: under the loading screen the engine shows at start-up it
-- opens demo_game.scene (a camera, a light, Hero and the Guide), ends the
-- loading screen a moment later and plays the story, the dialog graph demo_game.dlog, from its
-- start node, in the language the preferences name. Each time the dialog
-- offers choices they are written out with their first lines and shown on
-- screen, one text agent a choice below the characters; headless (no
-- display, or SDL's offscreen or dummy video driver) the first is taken
-- after a short pause, in a window the player clicks one (the one under
-- the mouse lights up) or presses the keys 1 and 2, and Escape quits. When
-- the dialog has ended the run writes its summary and quits.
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
-- second choice; then the loading screen is shown and the save loaded
-- (LoadGame). The engine boots this script again, told it is a load: the
-- story's state is the saved one, so at its choices the first leads to no
-- unplayed line and the second does. The loading screen ends when the
-- scene has opened again (OverlayShowLoadingScreen()), and the run quits.
--
-- The engine's flag --frames N ends the run after that many frames instead,
-- whether the dialog has ended or not; the summary is written then. With
-- QUORVANE_DEMO_STAY=1 as well (the frame benchmark sets it) the run stays
-- after the dialog until the count ends it, so a slow machine's headless run,
-- whose timed dialog is over in fewer frames, still has all its frames.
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
-- How long the loading screen stays once the scene is open, in seconds.
local kLoadingScreenHold = 1.0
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
-- The choices offered now, as DlgGetChoices lists them; empty when none.
local offered = {}

-- Called from the story's script nodes: the part that speaks and its lines.
function DemoGameSpoke(part, lines)
    table.insert(path, part)
    linesSpoken = linesSpoken + lines
    Say(string.format("exchange %s: %d lines", part, lines))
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

function DemoGameSubtitleShown(id)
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
    local agent = subtitles[id]
    subtitles[id] = nil
    if agent then
        SubtitleUnbindDisplayAgent(id, agent)
        AgentDestroy(agent)
    end
end

-- The index of the choice whose agent is the given one, or nil.
local function ChoiceOfAgent(agent)
    if not agent then
        return nil
    end
    local name = AgentGetName(agent)
    for i, each in ipairs(shown) do
        if AgentGetName(each) == name then
            return i
        end
    end
    return nil
end

local function Choose(index)
    local choice = offered[index]
    if run == -1 or not choice then
        return
    end
    offered = {}
    HideChoices()
    Say(string.format("chose %d: %s", index, ChoiceName(choice)))
    if DemoLogEvent then
        DemoLogEvent("choice", {index = index, choice = ChoiceName(choice)})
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
    ShowChoices()
    if headless then
        local these = offered
        ThreadStart(function()
            local from = GetTotalTime()
            while GetTotalTime() - from < kChoicePause do
                WaitForNextFrame()
            end
            if offered == these then
                Choose(headlessChoice)
            end
        end)
    end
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

-- In a window: a click on a choice or the keys 1 and 2 take it, Escape
-- quits.
local GameInput = {
    DemoGameClick = function(self, e)
        local index = ChoiceOfAgent(AgentAtCursorPos())
        if index then
            Say(string.format("clicked choice %d", index))
            Choose(index)
        end
    end,
    DemoGameEscape = function(self, e)
        Say("escape: quitting")
        EngineQuit()
    end,
    DemoGameChoice1 = function(self, e)
        Choose(1)
    end,
    DemoGameChoice2 = function(self, e)
        Choose(2)
    end,
}
InputMapperAddEvent(kInputMap, kMouseLeft, 0, "DemoGameClick")
InputMapperAddEvent(kInputMap, kKeyEscape, 0, "DemoGameEscape")
InputMapperAddEvent(kInputMap, kKeyFirst, 0, "DemoGameChoice1")
InputMapperAddEvent(kInputMap, kKeyFirst + 1, 0, "DemoGameChoice2")
InputMapperAddHandler(kInputMap, GameInput)

local summarized = false
local function Summary()
    if summarized then
        return
    end
    summarized = true
    local elapsed = startedAt and GetTotalTime() - startedAt or 0
    local average = frames > 0 and elapsed / frames or 0
    local pathText = #path > 0 and table.concat(path, " > ") or "(none)"
    Say(string.format("summary: frames %d, scene %s, dialog path %s, lines spoken %d, average frame time %.2f ms, "
        .. "preloaded %s %d, %s %d", frames, sceneName, pathText, linesSpoken, average * 1000, kDialogFile,
        CountLoaded(kStoryPreload), kConversationFile, CountLoaded(kConversationPreload)))
    if DemoLogEvent then
        DemoLogEvent("end", {path = pathText, lines = linesSpoken})
    end
end

function DemoGameOpened()
    local names = SceneGetActiveSceneNames()
    table.sort(names)
    sceneName = table.concat(names, ", ")
    Say("opened " .. sceneName)
    -- The scene is there: the loading screen the engine showed at start-up
    -- (or the script before a load) stays a moment, then goes, back through
    -- black to the scene.
    ThreadStart(function()
        local from = GetTotalTime()
        while GetTotalTime() - from < kLoadingScreenHold do
            WaitForNextFrame()
        end
        OverlayShowLoadingScreen()
        if restored then
            -- Gone once the overlay has faded out (a few seconds at most).
            local ending = GetTotalTime()
            while OverlayIsLoadingScreenShowing() and GetTotalTime() - ending < 10 do
                WaitForNextFrame()
            end
            Say("loading screen showing: " .. tostring(OverlayIsLoadingScreenShowing()))
        end
    end)
end

-- The engine's --frames count reached: the run ends now.
function EngineOnFrameLimitReached()
    Summary()
end

DlgAddCallbackChoicesAvailable("DemoGameChoicesAvailable")
SubtitleSetCreateCallback("DemoGameSubtitleShown")
SubtitleSetDestroyCallback("DemoGameSubtitleGone")
SceneOpen(kScene, "DemoGameOpened")

ThreadStart(function()
    WaitForNextFrame()
    startedAt = GetTotalTime()
    if DemoLogEvent then
        DemoLogEvent("start", {scene = kScene, dialog = kDialogFile, loaded = tostring(loaded == true)})
    end
    ThreadStart(function()
        while true do
            frames = frames + 1
            if not headless and #shown > 0 then
                FollowMouse()
            end
            WaitForNextFrame()
        end
    end)
    DescribeConversation()
    PreloadDialogs()
    local function PlayStory()
        run = DlgRun(kDialogFile, kStartNode)
        if run == -1 then
            Say("the story did not start")
            EngineQuit()
            return false
        end
        Say("dialog " .. kDialog .. " started")
        DlgWait(run)
        Say("dialog " .. kDialog .. " ended")
        return true
    end
    if restored then
        Say("restored: loading screen showing: " .. tostring(OverlayIsLoadingScreenShowing()))
        if not PlayStory() then
            return
        end
        local from = GetTotalTime()
        while OverlayIsLoadingScreenShowing() and GetTotalTime() - from < 10 do
            WaitForNextFrame()
        end
        EngineQuit()
        return
    end
    if not PlayStory() then
        return
    end
    if saveLoad then
        local saved = SaveGame(kSaveName)
        Say("saved: " .. tostring(saved))
        headlessChoice = 2
        if not saved or not PlayStory() then
            EngineQuit()
            return
        end
        OverlayShowLoadingScreen(true)
        Say("loading: " .. saved .. ", loading screen showing: " .. tostring(OverlayIsLoadingScreenShowing()))
        LoadGame(saved)
        return
    end
    if stay then
        return
    end
    Summary()
    EngineQuit()
end)
