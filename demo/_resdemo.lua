-- The demo's data: this folder and its archive, mapped straight into the
-- root "<>", so _project.lua and _boot.lua resolve from there.
local set = CreateResourceLocationConfiguration("Demo")
set.logicalDestination = "<>"
set.enableMode = "constant"
set.priority = 100
set.gameDataArchives = { _currentDirectory .. "demo.qvarch2" }
RegisterResourceLocationConfiguration(set)
