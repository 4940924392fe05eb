-- The demo's data: this folder and its archive, mapped straight into the
-- root "<>", so _project.lua and _boot.lua resolve from there.
local set = CreateResourceLocationConfiguration("Demo")
set.logicalDestination = "<>"
set.enableMode = "constant"
set.priority = 100
set.gameDataArchives = { _currentDirectory .. "demo.qvarch2" }
RegisterResourceLocationConfiguration(set)

-- French, a language of the game: its resource set (it holds nothing of its
-- own; the french lines are in the archive) lets the game language become
-- french when the preferences name "french.langdb".
local french = CreateResourceLocationConfiguration("french")
french.enableMode = "localization"
french.localDirIncludeBase = false
RegisterResourceLocationConfiguration(french)
