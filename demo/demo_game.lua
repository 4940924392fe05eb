-- The demo game: it opens demo_game.scene (a camera, a light, Hero and the
-- Guide) and plays the story, the dialog graph demo_game.dlog, from its
-- start node, in the language the preferences name. Each time the dialog
-- offers choices they are written out with their first lines; headless (no
-- display, or SDL's offscreen or dummy video driver) the first is taken
-- after a short pause, in a window the player takes one with the keys 1
-- and 2 and Escape quits. When the dialog has ended the run writes its
-- summary and quits.
--
-- The engine's flag --frames N ends the run after that many frames instead,
-- whether the dialog has ended or not; the summary is written then.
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

local function ChoiceName(choice)
    return DlgGetObjUserPropsValue(kDialogFile, choice["Choice Object ID"], kChoiceKey) or "?"
end

local function Choose(index)
    local choice = offered[index]
    if run == -1 or not choice then
        return
    end
    offered = {}
    Say(string.format("chose %d: %s", index, ChoiceName(choice)))
    DlgSelectChoice(run, choice["Choice ID"])
end

function DemoGameChoicesAvailable(id)
    run = id
    offered = DlgGetChoices(id)
    for i, choice in ipairs(offered) do
        Say(string.format("choice %d: %s \"%s\"", i, ChoiceName(choice), choice["First Line"]))
    end
    if headless then
        local these = offered
        ThreadStart(function()
            local from = GetTotalTime()
            while GetTotalTime() - from < kChoicePause do
                WaitForNextFrame()
            end
            if offered == these then
                Choose(1)
            end
        end)
    end
end

-- In a window: the keys 1 and 2 take a choice, Escape quits.
local GameInput = {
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
    Say(string.format("summary: frames %d, scene %s, dialog path %s, lines spoken %d, average frame time %.2f ms",
        frames, sceneName, pathText, linesSpoken, average * 1000))
end

function DemoGameOpened()
    local names = SceneGetActiveSceneNames()
    table.sort(names)
    sceneName = table.concat(names, ", ")
    Say("opened " .. sceneName)
end

-- The engine's --frames count reached: the run ends now.
function EngineOnFrameLimitReached()
    Summary()
end

DlgAddCallbackChoicesAvailable("DemoGameChoicesAvailable")
SceneOpen(kScene, "DemoGameOpened")

ThreadStart(function()
    WaitForNextFrame()
    startedAt = GetTotalTime()
    ThreadStart(function()
        while true do
            frames = frames + 1
            WaitForNextFrame()
        end
    end)
    run = DlgRun(kDialogFile, kStartNode)
    if run == -1 then
        Say("the story did not start")
        EngineQuit()
        return
    end
    Say("dialog " .. kDialog .. " started")
    DlgWait(run)
    Say("dialog " .. kDialog .. " ended")
    Summary()
    EngineQuit()
end)
