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
local ok, failure = pcall(dofile, name)
if not ok then
    io.stderr:write("demo: cannot boot ", name, ": ", tostring(failure), "\n")
    EngineQuit()
end
