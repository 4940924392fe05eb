-- The demo's boot script: it plays the demo game (demo_game.lua). The
-- variable QUORVANE_DEMO_BOOT may name another script of the demo to boot
-- instead; the engine's own end-to-end checks boot demo_cycles.lua, the
-- town and its reset, that way. A script that does not load or run ends the
-- run with the reason. Every boot first loads demo_events.lua, the session's
-- event log (DemoLogEvent); without it the game runs unlogged.
local loggedOk, loggedFailure = pcall(dofile, "demo_events.lua")
if not loggedOk then
    io.stderr:write("demo: cannot load demo_events.lua: ", tostring(loggedFailure), "\n")
end
local name = os.getenv("QUORVANE_DEMO_BOOT")
if not name or name == "" then
    name = "demo_game.lua"
end
-- The render quality for the graphics adapter. The engine starts at the
-- richest level the platform allows (High); an adapter the platform layer
-- rates low-end (PlatformGetGPUQuality 2 or below: a software rasterizer
-- such as Mesa's llvmpipe, an integrated part) plays at Mid, the scene
-- drawn at 320 lines and scaled up to the window, low shadows, no glow and
-- FXAA at the drawn size: on a software rasterizer the frame's cost is what
-- each pass draws, and these are the settings that take the most of it
-- away. FXAA stands in for the engine's temporal antialiasing there, which
-- with its default jitter (none) leaves the drawn lines' stair steps, and
-- whose jitter stops on frames slower than a tenth of a second anyway: it
-- smooths the edges before the copy up, for a slightly softer picture.
-- QUORVANE_DEMO_QUALITY names a level instead ("High" or "Mid", with the
-- engine's settings as they are);
-- the render settings themselves are not kept between runs (the antialias
-- type, a preference, is, and every boot sets it again). Only the demo
-- game is given a pick (a script that plays it under another name asks for
-- it first, as the window tests' does): the other scripts booted here (the
-- engine's checks) see the engine's own level.
DemoRenderSettings = nil
-- The antialias type is an engine preference (key 0xc276ccefb65c7b80, an
-- EnumRenderAntialiasType: 1 FXAA, 7 the engine's default, temporal over
-- MSAA, which plays as plain temporal below High): the adapter's Mid pick
-- sets FXAA, every other level and every other boot the default.
local kAntialiasKey = CRCToSymbol(Hex64ToDec("c276ccefb65c7b80"))
local kEngineAntialias = 7
function DemoSetAntialiasType(value)
    local prefs = GetPreferences()
    if not prefs then
        return
    end
    if PropertyExists(prefs, kAntialiasKey) then
        PropertySet(prefs, kAntialiasKey, value)
    elseif value ~= kEngineAntialias then
        PropertyCreate(prefs, kAntialiasKey, "EnumRenderAntialiasType", value)
    end
end
function DemoPickRenderSettings()
    local asked = os.getenv("QUORVANE_DEMO_QUALITY")
    if asked ~= "High" and asked ~= "Mid" then
        asked = nil  -- anything else leaves the pick to the adapter
    end
    local picked = {level = asked}
    if asked == "High" then
        RenderSetCurQualityLevel(9)
    elseif asked == "Mid" then
        RenderSetCurQualityLevel(6)
    elseif PlatformGetGPUQuality() <= 2 then
        picked = {level = "Mid", lines = 320, shadows = "low", glow = false, fxaa = true}
        RenderSetCurQualityLevel(6)
        RenderSetScaleForResolution(picked.lines)
        RenderSetShadowQuality(picked.shadows)
        RenderSetFeatureEnabled("glow", picked.glow)
    end
    DemoSetAntialiasType(picked.fxaa and 1 or kEngineAntialias)
    local level = RenderGetCurQualityLevel() >= 7 and "High" or "Mid"
    local parts = {level}
    if picked.lines then
        parts[#parts + 1] = "drawn at " .. picked.lines .. " lines"
    end
    if picked.shadows then
        parts[#parts + 1] = "shadows " .. picked.shadows
    end
    if picked.glow == false then
        parts[#parts + 1] = "glow off"
    end
    if picked.fxaa then
        parts[#parts + 1] = "FXAA"
    end
    parts[#parts + 1] = "class quality " .. PlatformGetGPUQuality()
    DemoRenderSettings = table.concat(parts, ", ")
    io.write("demo: render settings ", DemoRenderSettings, asked and " (asked)" or "", "\n")
end
if name == "demo_game.lua" then
    DemoPickRenderSettings()
else
    DemoSetAntialiasType(kEngineAntialias)
end
local ok, failure = pcall(dofile, name)
if not ok then
    io.stderr:write("demo: cannot boot ", name, ": ", tostring(failure), "\n")
    EngineQuit()
end
