-- The demo project's property files: this folder becomes "<Project>",
-- mapped into the root, where start-up finds "project.prop" and the
-- "project_*.prop" files that give the preferences their defaults.
local set = CreateResourceLocationConfiguration("Project")
set.logicalDestination = "<>"
set.enableMode = "constant"
set.priority = 90
RegisterResourceLocationConfiguration(set)
