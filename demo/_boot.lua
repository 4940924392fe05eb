-- The demo's boot script. The first cycle marks user bit 3, lets a number of
-- frames pass and resets the engine; the cycle after the reset checks that it
-- sees reset code 2 and the bit, then quits. What the second cycle found is
-- left in the user bits, which the engine reports at exit: bit 5 when all was
-- as expected, bit 7 when not, and bit 6 when the project name of
-- project/project_demo.prop came through the preferences.
local kFrames = 30
local kMarkBit = 3
local kCheckedBit = 5
local kFailedBit = 7
local kProjectNameBit = 6
local kProjectName = "Quorvane Demo"

local function WaitFrames(count)
    for _ = 1, count do
        WaitForNextFrame()
    end
end

if GetResetCode() == 1 then
    SetResetUserBit(kMarkBit, true)
    ThreadStart(function()
        WaitFrames(kFrames)
        ResetEngine()
    end)
else
    ThreadStart(function()
        WaitFrames(kFrames)
        if GetResetCode() == 2 and GetResetUserBit(kMarkBit) then
            SetResetUserBit(kCheckedBit, true)
        else
            SetResetUserBit(kFailedBit, true)
        end
        if GetProjectName() == kProjectName then
            SetResetUserBit(kProjectNameBit, true)
        end
        EngineQuit()
    end)
end
