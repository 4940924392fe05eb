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
