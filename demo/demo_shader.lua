-- The demo's shader check: it opens demo_game.scene (the demo game's
-- camera, light, Hero and Guide) without playing the story, swaps the
-- skin texture of Hero and of the Guide (who wears the hero's character)
-- for the one-colour hero_skin_green with ShaderSwapTexture,
-- writes what the mesh and material script functions read of the hero's
-- mesh and the town's cobblestone material, and ends the loading screen a
-- moment later as the demo game does. The engine's end-to-end check boots
-- it (QUORVANE_DEMO_BOOT=demo_shader.lua) with the flag --frames N, which
-- ends the run; the frame it shoots shows both in green.
local function Say(text)
    io.write("demo: ", text, "\n")
    io.stdout:flush()
end

function DemoShaderOpened()
    for _, agent in ipairs({"Hero", "Guide"}) do
        ShaderSwapTexture(agent, "hero_skin", "hero_skin_green")
    end
    Say("swapped hero_skin for hero_skin_green")
    Say(string.format("hero.d3dmesh vertices %d", MeshGetVertCount("hero.d3dmesh")))
    Say("town_cobblestone.prop crcs " .. table.concat(MaterialGetCrcs("town_cobblestone.prop"), " "))
    ThreadStart(function()
        local from = GetTotalTime()
        while GetTotalTime() - from < 1.0 do
            WaitForNextFrame()
        end
        OverlayShowLoadingScreen()
    end)
end

SceneOpen("demo_game", "DemoShaderOpened")
