// The assembler library: the Lua text the resource framer runs before the
// description scripts. It defines the description helpers, the registry of
// descriptions and AssembleResources, which turns every registered
// description into locations and resource sets.
#include "gameengine/script/framer/resourceframer.h"

namespace {

// Engine functions and Print are looked up by name at each call, so a state
// that replaces one sees its own. Folder paths are never used as patterns:
// only the folder endings of a description are.
constexpr char kAssemblerLibrary[] = R"lua(
_resourceRegistry = {}

function AssembleResourcesStart()
end

function AssembleResourcesEnd()
end

local function Text(value)
    if value == nil then
        return ""
    end
    return tostring(value)
end

function CreateResourceLocationConfiguration(name)
    local set = {}
    if name == nil or name == "" then
        Print("cannot create set descriptions, missing name")
    end
    local n = Text(name)
    set.name = name
    set.setName = name
    set.descriptionFilenameOverride = nil
    set.logicalName = "<" .. n .. ">"
    set.logicalDestination = nil
    set.priority = 0
    set.localDir = _currentDirectory
    set.enableMode = "bootable"
    set.version = "trunk"
    set.descriptionPriority = 0
    set.gameDataName = n .. " Game Data"
    set.gameDataPriority = 0
    set.gameDataEnableMode = "constant"
    set.localDirIncludeBase = true
    set.localDirRecurse = true
    set.localDirIncludeOnly = nil
    set.localDirExclude = { "_dev/" }
    set.gameDataArchives = {}
    return set
end

function CreateDevConfigFromBaseConfig(baseSet)
    local base = baseSet or {}
    local set = CreateResourceLocationConfiguration(Text(base.name) .. " Dev")
    set.setName = "Dev"
    set.logicalDestination = nil
    set.priority = -9999
    set.enableMode = "localization"
    set.gameDataName = "Dev"
    set.gameDataEnableMode = "localization"
    set.logicalName = base.logicalName
    set.localDir = base.localDir
    set.localDirIncludeBase = false
    set.localDirIncludeOnly = { "_dev/" }
    set.localDirExclude = nil
    set.localDirRecurse = true
    set.includeOnlyRecurses = true
    return set
end

function RegisterResourceLocationConfiguration(set)
    if type(set) ~= "table" or set.name == nil or set.name == "" then
        return
    end
    set._currentDirectory = _currentDirectory
    if not rawget(_G, "_registerCollections") then
        return
    end
    local name = set.name
    local existing = _resourceRegistry[name]
    local priority = tonumber(set.descriptionPriority) or 0
    if existing == nil or (tonumber(existing.descriptionPriority) or 0) < priority then
        _resourceRegistry[name] = set
        return
    end
    Print("Cannot register location configuration " .. Text(name) .. " from " .. Text(_currentDirectory) ..
          Text(_currentFile) .. " at priority " .. Text(set.descriptionPriority))
    Print("The existing resource location configuration from " .. Text(existing.localDir) ..
          " is registered at higher priority " .. Text(existing.descriptionPriority))
end

function UnRegisterResourceLocationConfiguration(name)
    if name ~= nil and name ~= "" then
        _resourceRegistry[name] = nil
    end
end

function CreateSetDescription(name)
    return CreateResourceLocationConfiguration(name)
end

function CreateDevSetDescriptionFromBaseSet(baseSet)
    return CreateDevConfigFromBaseConfig(baseSet)
end

function RegisterSetDescription(set)
    return RegisterResourceLocationConfiguration(set)
end

function UnRegisterResourceDescription(name)
    return UnRegisterResourceLocationConfiguration(name)
end

function RegisterDescriptionWithResourceAssembler(set)
    Print("Using legacy description file '" .. Text(_currentDirectory) .. Text(_currentFile) ..
          "'. Please remove and update _Project directory")
end

-- The flags of a kind of set: dynamic, bootable, sticky.
local function KindFlags(mode)
    if mode == "bootable" then
        return true, true, false
    elseif mode == "localization" then
        return true, false, true
    end
    return false, false, false
end

-- A folder ending as a pattern with its letters matched in either case,
-- anchored at the end of the folder path after a "/".
local function CaseFreeEnding(entry)
    local out = {}
    local i = 1
    local inSet = false
    while i <= #entry do
        local c = entry:sub(i, i)
        if c == "%" then
            out[#out + 1] = entry:sub(i, i + 1)
            i = i + 2
        else
            if c:match("%a") then
                if inSet then
                    out[#out + 1] = c:lower() .. c:upper()
                else
                    out[#out + 1] = "[" .. c:lower() .. c:upper() .. "]"
                end
            else
                if c == "[" then
                    inSet = true
                elseif c == "]" then
                    inSet = false
                end
                out[#out + 1] = c
            end
            i = i + 1
        end
    end
    return "/" .. table.concat(out) .. "$"
end

-- True when the folder ends with one of the entries; an entry that is no
-- valid pattern matches nothing.
local function EndsWithAny(folder, entries)
    if type(entries) ~= "table" then
        return false
    end
    for _, entry in pairs(entries) do
        if type(entry) == "string" then
            local ok, found = pcall(string.find, folder, CaseFreeEnding(entry))
            if ok and found then
                return true
            end
        end
    end
    return false
end

-- The first occurrence of `find` in `text` replaced by `replacement`, all
-- three taken as plain text.
local function ReplacePlain(text, find, replacement)
    local first, last = string.find(text, find, 1, true)
    if first == nil then
        return text
    end
    return text:sub(1, first - 1) .. replacement .. text:sub(last + 1)
end

local function ArchiveCacheMode(resourceName)
    local lower = string.lower(resourceName)
    if string.find(lower, "_mem", 1, true) then
        return "mem"
    elseif string.find(lower, "_sync", 1, true) then
        return "hddsync"
    elseif not string.find(lower, "_disc", 1, true) then
        return "hdd"
    end
    return "none"
end

local function AssembleFolder(set)
    local folder = set.localDir
    if type(folder) ~= "string" or folder == "" or type(set.logicalName) ~= "string" then
        return
    end
    if set.localDirIncludeOnly ~= nil and not EndsWithAny(folder, set.localDirIncludeOnly) then
        return
    end
    if EndsWithAny(folder, set.localDirExclude) then
        return
    end
    local logicalPath = ReplacePlain(folder, set.localDir, set.logicalName .. "/")
    if logicalPath == set.logicalName .. "/" and not set.localDirIncludeBase then
        return
    end
    if ResourceExistsLogicalLocation(logicalPath) then
        Print("Attempting to create concrete location " .. logicalPath .. " from directory " .. folder ..
              " but it already has been defined.  Ignoring this assignment. Please fix!")
    elseif ResourceCreateConcreteDirectoryLocation(logicalPath, folder) then
        ResourceSetMapLocation(set.gameDataName, set.logicalName, logicalPath)
    end
end

local function AssembleArchives(set)
    if type(set.gameDataArchives) ~= "table" then
        return
    end
    for _, address in ipairs(set.gameDataArchives) do
        local locationId = ResourceResolveAddressToConcreteLocationID(address)
        local resourceName = ResourceAddressGetResourceName(address)
        if locationId ~= nil and resourceName ~= nil then
            local archiveId = locationId .. resourceName .. "/"
            ResourceCreateConcreteArchiveLocation(archiveId, resourceName, locationId,
                                                  ArchiveCacheMode(resourceName))
            ResourceSetMapLocation(set.gameDataName, set.logicalName, archiveId)
        else
            Print("The game-data archive " .. Text(address) .. " is in no resource location: it is skipped")
        end
    end
end

local function AssembleOne(set, apply)
    ResourceCreateLogicalLocation(set.logicalName)
    local mode = set.enableMode
    local hasMain = mode == "constant" or mode == "bootable" or mode == "localization"
    if hasMain then
        local dynamic, bootable, sticky = KindFlags(mode)
        ResourceSetCreate(set.setName, set.priority, dynamic, bootable, sticky, set._currentDirectory)
        if set.logicalDestination ~= nil and set.logicalDestination ~= "" then
            ResourceSetMapLocation(set.setName, set.logicalDestination, set.logicalName)
        end
    end
    local dynamic, bootable, sticky = KindFlags(set.gameDataEnableMode)
    ResourceSetCreate(set.gameDataName, set.gameDataPriority, dynamic, bootable, sticky, set._currentDirectory)
    -- Folders before archives: within the game-data set a folder's
    -- resources are found first.
    AssembleFolder(set)
    AssembleArchives(set)
    apply[#apply + 1] = set.gameDataName
    if hasMain and mode == "constant" then
        apply[#apply + 1] = set.setName
    end
    RegisterResourceDescriptionWithEngine(set)
end

function AssembleResources()
    AssembleResourcesStart()
    local apply = {}
    for name, set in pairs(_resourceRegistry) do
        if type(set) == "table" then
            local ok, message = pcall(AssembleOne, set, apply)
            if not ok then
                Print("Cannot assemble resource location configuration " .. Text(name) .. ": " .. Text(message))
            end
        end
    end
    local names = {}
    for _, name in ipairs(apply) do
        if name ~= nil then
            names[name] = true
        end
    end
    ResourceSetReconfigure(names)
    AssembleResourcesEnd()
end
)lua";

}  // namespace

// The text is static, so the caller must not free it. Running it assigns a new _resourceRegistry,
// so it has to run before the description scripts; a second run in the same state drops what they
// registered. Sets are stored only while _registerCollections is true, and a name already taken
// yields only to a strictly higher descriptionPriority: with 0 against 0 the first stays.
// AssembleResources then builds each set under pcall, so one that fails is printed and the rest go
// on, and passes the collected names to a single ResourceSetReconfigure at the end. Registry order
// is that of pairs, hence unspecified.
const char* ResourceFramer::GetAssemblerLibrary() { return kAssemblerLibrary; }
