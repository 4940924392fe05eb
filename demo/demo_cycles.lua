-- The town and its reset, which the engine's end-to-end checks boot through
-- _boot.lua (QUORVANE_DEMO_BOOT=demo_cycles.lua). Each cycle opens the demo town: when it is open,
-- the town's agents and where its lantern (attached to the lamp post) hangs
-- are written out, and the market is added in the background. The first
-- cycle marks user bit 3, lets a number of frames pass and resets the engine;
-- the cycle after the reset checks that it sees reset code 2 and the bit,
-- then quits. What the second cycle found is left in the user bits, which the
-- engine reports at exit: bit 5 when all was as expected, bit 7 when not, and
-- bit 4 when the project name of project/project_demo.prop came through the
-- preferences.
--
-- demo_town.lua walks the town's Hero through its Door when the town is
-- open, and reports on the torch and hides it; the cycle waits for both (at
-- most a few seconds) before it goes on.
--
-- The input map "demo_input.imap" sends the A key and the pad's first button
-- to a handler table that writes each event out. Each cycle also writes out
-- what a few engine queries answer (a registry value, a text file, a build
-- label, the game name, the executable's size and the heap's size).
--
-- Each cycle's summary, written before it resets or quits, tells how many
-- of the town's agents the agent-setup callback saw set up, the engine's
-- version, the first property file of the save folder (listed by mask) and
-- whether the walk boxes hold Hero where the town placed him.
--
-- Where a storefront runs, the second cycle also looks for the demo's
-- achievement, setting bit 6 when an earlier run unlocked it, then unlocks it
-- and counts the run in a statistic before it quits. It then asks the
-- platform: a per-user value stored and read back, progress reported, the
-- graphics and device rows, and a child process ("sh -c 'exit 3'") waited
-- for in the cycle's thread; bit 2 when every answer was as expected.
local kFrames = 30
local kMarkBit = 3
local kCheckedBit = 5
local kAchievedBit = 6
local kFailedBit = 7
local kPlatformBit = 2
local kAchievement = "ACH_DEMO_RESET"
local kProjectNameBit = 4
local kProjectName = "Quorvane Demo"

local function WaitFrames(count)
    for _ = 1, count do
        WaitForNextFrame()
    end
end

-- Global: the town's script writes through it too.
function Say(text)
    io.write("demo: ", text, "\n")
    io.stdout:flush()
end

dofile("demo_town.lua")

-- Every agent set up in a scene passes through here once.
local setUpAgents = {}
EngineAddOnAgentSetupCallback(function(agent)
    setUpAgents[AgentGetName(agent)] = true
end)

local summary = {}

local function Summary()
    -- The save folder is the one the synchronized files live under.
    local saveFolder = string.gsub(GetSynchFSLocation(), "SyncFs/$", "")
    local firstSaved = FileFindFirst("*.prop", saveFolder) or "none"
    Say(string.format("summary: %d of %d town agents set up, engine %s, save folder first %s, "
        .. "Hero on the walk boxes %s", summary.seen or 0, summary.agents or 0, EngineGetVersion(), firstSaved,
        tostring(summary.heroOnWalkBoxes)))
end

local function WaitForTheWalk()
    local started = GetTotalTime()
    while not (DemoTownDone and DemoTorchDone) and GetTotalTime() - started < 5 do
        WaitForNextFrame()
    end
end

local function Sorted(names)
    table.sort(names)
    return table.concat(names, ", ")
end

function EngineOnSceneOpenFinished(scene)
    local names = SceneGetAgentNames(scene)
    summary.agents = #names
    summary.seen = 0
    for _, name in ipairs(names) do
        if setUpAgents[name] then
            summary.seen = summary.seen + 1
        end
    end
    summary.heroOnWalkBoxes = WalkBoxesValidatePosition("demo_walk.wbox", AgentGetWorldPos(AgentFind("Hero")))
    Say("opened, agents: " .. Sorted(names))
    local at = AgentGetWorldPos(AgentFind("lantern"))
    Say(string.format("lantern at %g %g %g", at.x, at.y, at.z))
    DemoTownWalk()
    ThreadStart(DemoTownTorch)
    SceneAddWithOptions("demo_market", { async = true })
end

function EngineOnSceneAddFinished(scene)
    Say("added in the background, open scenes: " .. Sorted(SceneGetActiveSceneNames()))
end

function DemoTownOpened()
    Say("the town's completion callback ran")
end

SceneOpen("demo_town", "DemoTownOpened")

-- The demo's input map: a key and the pad's first button, handled by a table
-- whose methods write out the events they get.
local function SayEvent(kind, e)
    Say(string.format("%s code %d type %d x %g y %g controller %d agent '%s'", kind, e.code, e.type, e.x, e.y,
        e.controller, e.agentName))
end

local DemoInput = {
    OnKey = function(self, e)
        SayEvent("key", e)
    end,
    OnButton = function(self, e)
        SayEvent("button", e)
    end,
}
InputMapperAddHandler("demo_input.imap", DemoInput)
Say("input map active: " .. tostring(InputMapperIsActive("demo_input.imap")))

-- The engine's queries, in each cycle: the cycle's reset code written to the
-- registry and read back, the demo's note file, a build label and the game
-- name, and the executable's size, the platform and the heap's size.
RegistrySetValue("Demo", "cycle", GetResetCode())
Say("registry cycle: " .. tostring(RegistryGetValue("Demo", "cycle")))
Say("notes: " .. GetTextFileContents("demo_notes.txt"))
GameEngine_AddBuildVersionInfo("Quorvane Demo episode_number not specified")
GameSetName("The Quorvane Demo")
local labels = GameEngine_GetBuildVersionInfo()
Say("build label: " .. labels[#labels] .. ", game: " .. GameGetName())
Say(string.format("tool mode %d, PC %s, heap %s MB", ToolModeGet(), tostring(IsEnginePC()),
    tostring(GetHeapSizeMB())))

local function CheckThePlatform()
    local stored = PlatformGlobalData_Set("Demo", "runs", 7)
    PlatformReportProgress(0.5)
    local quality = PlatformGetGPUQuality()
    local answered = stored and PlatformGlobalData_Get("Demo", "runs") == "7"
        and quality >= 0 and quality <= 4 and #PlatformGetGPUDeviceID() == 8
        and type(PlatformGetGPUDescription()) == "string" and PlatformGetGPUMemory() >= 0
        and PlatformGetGPUMemoryQuality() >= 0 and PlatformGetDeviceType() == "PC"
        and PlatformGetDeviceName() ~= ""
    local code = PlatformLaunchProcess('sh -c "exit 3"')
    Say("platform: value " .. PlatformGlobalData_Get("Demo", "runs") .. ", child exit " .. tostring(code))
    if answered and code == 3 then
        SetResetUserBit(kPlatformBit, true)
    end
end

local function RecordTheRun()
    if not IsRunningSteam() then
        return
    end
    local found = PlatformGetAchievements({kAchievement})
    if found and found[kAchievement] and found[kAchievement].achieved then
        SetResetUserBit(kAchievedBit, true)
    end
    PlatformUnlockAchievement(kAchievement)
    PlatformSetStat("demo_runs", (PlatformGetStat("demo_runs", "int") or 0) + 1, "int")
    -- The storefront stores them at its next update.
    WaitFrames(2)
    CheckThePlatform()
end

if GetResetCode() == 1 then
    SetResetUserBit(kMarkBit, true)
    ThreadStart(function()
        WaitFrames(kFrames)
        WaitForTheWalk()
        Summary()
        ResetEngine()
    end)
else
    ThreadStart(function()
        WaitFrames(kFrames)
        WaitForTheWalk()
        if GetResetCode() == 2 and GetResetUserBit(kMarkBit) then
            SetResetUserBit(kCheckedBit, true)
        else
            SetResetUserBit(kFailedBit, true)
        end
        if GetProjectName() == kProjectName then
            SetResetUserBit(kProjectNameBit, true)
        end
        RecordTheRun()
        Summary()
        EngineQuit()
    end)
end
