-- The game's own description: its data resolves from the root, the folder
-- first and then the archive beside it, which is held in memory.
local set = CreateResourceLocationConfiguration("Game")
set.logicalDestination = "<>"
set.enableMode = "constant"
set.priority = 100
set.gameDataPriority = 20
set.gameDataArchives = { _currentDirectory .. "Game_mem.qvarch2" }
RegisterResourceLocationConfiguration(set)
