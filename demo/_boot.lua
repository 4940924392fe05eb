-- The demo's boot script: it plays the demo game (demo_game.lua). The
-- variable QUORVANE_DEMO_BOOT may name another script of the demo to boot
-- instead; the engine's own end-to-end checks boot demo_cycles.lua, the
-- town and its reset, that way.
local other = os.getenv("QUORVANE_DEMO_BOOT")
if other and other ~= "" then
    dofile(other)
else
    dofile("demo_game.lua")
end
