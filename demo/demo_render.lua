-- The render settings a game's options set at boot, which the engine's
-- end-to-end check boots through _boot.lua (QUORVANE_DEMO_BOOT=demo_render.lua)
-- under tools/render-shot --game: it asks for quality 3 (Low+, which this
-- platform does not allow, so the level stays), switches glow off and holds
-- rendering back for three frames; then it writes out the level, the
-- features of the level, whether glow is on and the game viewport's size,
-- and opens the empty scene, whose frames the tool counts and shoots.
RenderSetCurQualityLevel(3)
RenderSetFeatureEnabled("glow", false)
RenderDelay(3, true)

local screen = RenderGetScreenResolution()
io.write("demo: render quality ", RenderGetCurQualityLevel(), "; features ",
    table.concat(RenderGetFeatures(), " "), "; glow ", tostring(RenderGetFeatureEnabled("glow")),
    "; screen ", screen.x, "x", screen.y, "\n")
io.stdout:flush()

function DemoRenderOpened()
    io.write("demo: render scene open\n")
    io.stdout:flush()
end

SceneOpen("demo_empty", "DemoRenderOpened")
