-- The demo's session events: the game calls DemoLogEvent(name, fields) at
-- the session's start, at each choice, at a save, at a load and at its end.
-- Each call records one event in the event log "demo_session" through the
-- engine's event-log functions: the key "Demo Event" holds the event's name,
-- and each field of the table is a key of its own holding the field's value
-- (a number as a number, anything else as text). The fields go in in the
-- order of their names, so two runs that log the same things log them the
-- same way (a table's own order differs from run to run).
--
-- The events go to the online services' "eventlog" service at the address
-- the preferences name under "Network Services URL", the setting every
-- online service of the engine reads: when the session ends (the event
-- "end") the log is uploaded as the document "elog_demo_session". No key or
-- token is written here; what a service needs beyond its address is a
-- setting of the engine's. Without an address the events stay in the log in
-- memory, nothing is sent, and one line says so.
--
-- The log outlives the script state: a load boots the scripts again, and the
-- events logged before it stay in the log. The end removes it.
local kLog = "demo_session"
local kNameKey = "Demo Event"
local kServiceSetting = "Network Services URL"
local kEndEvent = "end"

local service = nil
local started = false

local function Say(text)
    io.write("demo: events: ", text, "\n")
    io.stdout:flush()
end

-- The services' address the preferences name; nil without one.
local function ServiceAddress()
    local prefs = GetPreferences()
    local address = prefs and PropertyGet(prefs, kServiceSetting)
    if type(address) == "string" and address ~= "" then
        return address
    end
    return nil
end

-- The log, made on first use (once a process: a load finds it there). It
-- keeps only the events naming themselves under the name key; the fields'
-- keys are added to what it keeps as they come.
local function Start()
    if started then
        return
    end
    started = true
    service = ServiceAddress()
    if not EventLogActive(kLog) then
        EventLogCreate(kLog, {kNameKey})
    end
    if service then
        Say("logging to " .. service)
    else
        Say("no event-log service set (\"" .. kServiceSetting .. "\"): the events stay in memory")
    end
end

-- A field's value as the log takes it: numbers stay numbers, the rest is text.
local function FieldValue(value)
    if type(value) == "number" then
        return value
    end
    return tostring(value)
end

function DemoLogEvent(name, fields)
    Start()
    fields = fields or {}
    local keys = {}
    for key in pairs(fields) do
        if type(key) == "string" then
            table.insert(keys, key)
        end
    end
    table.sort(keys)
    EventLogAddTags(kLog, {}, keys)
    EventLogBeginEvent()
    EventLogAddData(kNameKey, tostring(name))
    for _, key in ipairs(keys) do
        EventLogAddData(key, FieldValue(fields[key]))
    end
    EventLogEndEvent()
    if name ~= kEndEvent then
        return
    end
    if service then
        UploadEventLog(kLog)
        Say("uploaded " .. kLog)
    end
    -- The session is over: its log goes (a log made in memory has nowhere
    -- to be written), and an event after this starts a new one.
    EventLogRemove(kLog)
    started = false
end
