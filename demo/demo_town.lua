-- The town's door. Hero (a selectable agent) walks from the west through
-- Door (a trigger agent) to the lamp post on a kinematic move; the trigger
-- starts HeroEnteredDoor and HeroExitedDoor as Hero passes. Once Hero is
-- through, the town's rule set runs twice: its one rule runs once (it keeps
-- "Inactive" in its runtime set from then on) and switches the door off.
-- Say, the demo's writer, is the boot script's.
local kWalkSeconds = 0.3

DemoTownDone = false

function HeroEnteredDoor()
    Say("Hero entered the door")
end

function HeroExitedDoor()
    Say("Hero left the door")
    RulesExecute("demo_town.rules")
    RulesExecute("demo_town.rules")
    Say("the town's rules ran")
    DemoTownDone = true
end

function DemoTownWalk()
    DemoTownDone = false
    PhysicsMoveAgentToByTime(AgentFind("Hero"), AgentGetWorldPos(AgentFind("lamp_post")), kWalkSeconds, true)
end

-- The torch on the lamp post, a particle emitter its visibility switches
-- (class_torch.prop). Once it has five particles, its count and what it spawned
-- are written out, then the spawn counter once more (the first read reset
-- it); the torch is hidden and after ten frames has spawned nothing more,
-- keeping the particles it has.
DemoTorchDone = false

function DemoTownTorch()
    DemoTorchDone = false
    local torch = AgentFind("torch")
    local started = GetTotalTime()
    while ParticleEmitterGetCount(torch) < 5 and GetTotalTime() - started < 5 do
        WaitForNextFrame()
    end
    local count = ParticleEmitterGetCount(torch)
    local spawned = ParticleEmitterGetAndResetSpawnCounter(torch)
    local again = ParticleEmitterGetAndResetSpawnCounter(torch)
    Say(string.format("torch: %d particles, %d spawned, then %d", count, spawned, again))
    AgentHide(torch, true)
    for _ = 1, 10 do
        WaitForNextFrame()
    end
    Say(string.format("torch hidden: %d particles, %d spawned", ParticleEmitterGetCount(torch),
        ParticleEmitterGetAndResetSpawnCounter(torch)))
    DemoTorchDone = true
end
