-- The demo game: it opens demo_game.scene (a camera, a light, Hero and the
-- Guide) and plays the story, the legacy dialog "demo game" of
-- demo_game.dlg, in the language the preferences name. Each time the dialog
-- offers choices they are written out with their first lines; headless (no
-- display: SDL's offscreen video driver) the first is taken after a short
-- pause, in a window the player takes one with the keys 1 and 2 and Escape
-- quits. When the dialog has ended the run writes its summary and quits.
--
-- The engine's flag --frames N ends the run after that many frames instead,
-- whether the dialog has ended or not; the summary is written then.
local kScene = "demo_game"
local kDialogFile = "demo_game.dlg"
local kDialog = "demo game"
local kInputMap = "demo_input.imap"
local kKeyEscape = 27
local kKeyFirst = 49  -- the key 1; 2 is the next code
local kChoicePause = 0.5

local headless = os.getenv("SDL_VIDEODRIVER") == "offscreen"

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
local choicesOffered = 0

-- Called from the exchanges' enter scripts of the dialog.
function DemoGameSpoke(exchange, lines)
    linesSpoken = linesSpoken + lines
    Say(string.format("exchange %s: %d lines", exchange, lines))
end

local function Choose(index)
    if run == -1 or choicesOffered == 0 or index > choicesOffered then
        return
    end
    local name = DialogGetChoiceName(run, index)
    choicesOffered = 0
    table.insert(path, name)
    Say(string.format("chose %d: %s", index, name))
    DialogSelectChoice(run, index)
end

function DemoGameNewChoices(id)
    run = id
    choicesOffered = DialogGetNumChoices(id)
    for i = 1, choicesOffered do
        Say(string.format("choice %d: %s \"%s\"", i, DialogGetChoiceName(id, i), DialogGetChoiceFirstLine(id, i)))
    end
    if headless then
        local offered = choicesOffered
        ThreadStart(function()
            local from = GetTotalTime()
            while GetTotalTime() - from < kChoicePause do
                WaitForNextFrame()
            end
            if choicesOffered == offered then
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

DialogUISetNewChoiceCallback("DemoGameNewChoices")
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
    run = DialogRun(kDialogFile, kDialog)
    if run == -1 then
        Say("the story did not start")
        EngineQuit()
        return
    end
    Say("dialog " .. kDialog .. " started")
    DialogWait(run)
    Say("dialog " .. kDialog .. " ended")
    Summary()
    EngineQuit()
end)
