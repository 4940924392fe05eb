-- The demo's empty scene: it opens demo_empty.scene, a scene of its scene
-- agent alone, ends the loading screen a second later as the demo game
-- does, and does nothing else, so that a run of it shows what the engine
-- costs without a game's content. The demo benchmark boots it
-- (QUORVANE_DEMO_BOOT=demo_empty.lua) with the engine's flag --frames N,
-- which ends the run; without that flag it runs until the window closes.
function DemoEmptyOpened()
    local names = SceneGetActiveSceneNames()
    table.sort(names)
    io.write("demo: opened ", table.concat(names, ", "), "\n")
    io.stdout:flush()
    ThreadStart(function()
        local from = GetTotalTime()
        while GetTotalTime() - from < 1.0 do
            WaitForNextFrame()
        end
        OverlayShowLoadingScreen()
    end)
end

SceneOpen("demo_empty", "DemoEmptyOpened")
