// The catalogue of published script function names, lists 1 to 16 (one of
// four files, by list number): every name the engine publishes that the
// script area does not build itself. Each is there from the first state on,
// bound to a stub that logs "not implemented: <name>" once and returns nothing,
// until the area that builds the function binds it to the name
// (ScriptFunctionLists::Bind), as every area does at the engine's start. A list
// the script area builds whole has no entry here, and one it builds in part
// names only the rest.

#include "gameengine/script/stubs/scriptfunctionstubs.h"

// 2. Actors, models, freewalk and style idles.
QV_SCRIPT_FUNCTION_STUBS(Actors, "ActorToAgent", "AgentToActor", "AgentToModels", "EnableWalkAnimator1",
                         "GetAgents", "GetFreewalkEnabled", "ModelToAgents", "SetFreewalkEnabled",
                         "StyleGuideSetMoodGroupIdle", "StyleIdleSetManualControl",
                         "StyleIdleSetPersistentBehavior", "StyleIdleUsePersistentBehavior")

// 3. Agents and movies.
QV_SCRIPT_FUNCTION_STUBS(
    Agents, "AgentAddOnDestroyCallback", "AgentAtCursorPos", "AgentAtLogicalScreenPos", "AgentAtScreenPos",
    "AgentAttach", "AgentAttachToNode", "AgentCollide", "AgentContaining", "AgentContainingPos",
    "AgentCreate", "AgentDestroy", "AgentDetach", "AgentDistanceToAgent", "AgentDistanceToScreenPos",
    "AgentDuplicate", "AgentEnableMover", "AgentExists", "AgentExistsInScene", "AgentFacePos", "AgentFind",
    "AgentFindInScene", "AgentGetAnglesTo", "AgentGetAttachments", "AgentGetCamera", "AgentGetChild",
    "AgentGetChildren", "AgentGetClassProperties", "AgentGetControllers", "AgentGetCorner",
    "AgentGetForwardVec", "AgentGetLogicalScreenPos", "AgentGetName", "AgentGetParent", "AgentGetParentNode",
    "AgentGetPixelScale", "AgentGetPos", "AgentGetPriorityOfHighestPriorityContoller", "AgentGetProperties",
    "AgentGetProperty", "AgentGetQuat", "AgentGetRightVec", "AgentGetRot", "AgentGetRuntimeProperties",
    "AgentGetScene", "AgentGetSceneProperties", "AgentGetScreenPos", "AgentGetSelectionCenter",
    "AgentGetSelectionScreenPos", "AgentGetTransientProperties", "AgentGetWorldPos",
    "AgentGetWorldPosFromCursorPos", "AgentGetWorldPosFromScreenPos", "AgentGetWorldRot",
    "AgentGetWorldRotQuat", "AgentHasAlphaBlendedTexture", "AgentHasChild", "AgentHasNode",
    "AgentHasProperty", "AgentHide", "AgentImportAgentPropertyKeyValues", "AgentImportPropertyKeyValues",
    "AgentIncRot", "AgentIncYRot", "AgentInsert", "AgentIsAncestor", "AgentIsHidden", "AgentIsOnScreen",
    "AgentIsParentProperty", "AgentIsReferenced", "AgentIsUnderCursor", "AgentIsValid", "AgentLocalToWorld",
    "AgentPreLoad", "AgentRemoveOnDestroyCallback", "AgentRemovePropertyKeyValues",
    "AgentResetSkeletonHomogenousInfo", "AgentRestore", "AgentRotateToLocal", "AgentRotateToWorld",
    "AgentScreenArea", "AgentSelectionIsOccluded", "AgentSetLightingForAllTextures", "AgentSetName",
    "AgentSetPos", "AgentSetProperty", "AgentSetRot", "AgentSetRotFromQuat",
    "AgentSetRotIfNoActiveTransformKeys", "AgentSetSceneProperty", "AgentSetSelectable", "AgentSetWorldPos",
    "AgentSetWorldPosFromCursorPos", "AgentSetWorldPosFromLogicalScreenPos", "AgentSetWorldPosFromScreenPos",
    "AgentSetWorldRot", "AgentSetWorldRotFromQuat", "AgentTurnTowards", "AgentWorldToLocal",
    "AgentsAtLogicalScreenPos", "IsAgentAtLogicalScreenPos", "MovieGetDuration", "MovieGetStatus",
    "MovieGetTime", "MovieSetTime")

// 4. Animations.
QV_SCRIPT_FUNCTION_STUBS(Animations, "AnimationAddLuaEntry", "AnimationClear", "AnimationCreate",
                         "AnimationGetLength", "AnimationGetName", "PlayAnimation", "PlayAnimationAndWait",
                         "PlayAnimationLooping", "PlayAnimationMirrored")

// 5. Audio and voice playback.
QV_SCRIPT_FUNCTION_STUBS(AudioVoice, "AudioPlay", "AudioPlayAndWait", "GetVoiceLength", "VoicePlay",
                         "VoicePlayAndWait")

// 6. Event logs.
QV_SCRIPT_FUNCTION_STUBS(EventLogs, "CreateEventLogEvent", "CreateSessionEventLog",
                         "DeleteAllEventsAfterEvent", "DeleteEventsInRange", "EventLogActive",
                         "EventLogAddData", "EventLogAddTags", "EventLogBeginEvent", "EventLogCreate",
                         "EventLogEndEvent", "EventLogGetActiveSessionLogName", "EventLogIsPaused",
                         "EventLogRemove", "EventLogSetPaused", "FlushPerformanceMonitor",
                         "ForceEventLogFlushPage", "GetLastEventLogEvent", "GetSessionEventLogName",
                         "ProcessLogsForUpload", "QueryEventLog", "RegisterEventLogForUpload",
                         "SessionLogProcess", "SessionLogUploadSetEnabled", "SetEventLogUploadEnable",
                         "UploadEventLog", "UploadEventLogResource")

// 7. Sounds.
QV_SCRIPT_FUNCTION_STUBS(Sounds, "GetFMODVersion", "ReloadMasterAudioBus", "SoundGetRawTime", "SoundPlay",
                         "SoundPlayAndWait", "SoundPlayNoReturn", "SoundRawAdjustTime", "SoundRawSetTime",
                         "SoundSetPitch", "SoundStopWithCoda", "SoundUnload")

// 8. Sound system.
QV_SCRIPT_FUNCTION_STUBS(SoundSystem, "SoundSystemActivateAdvancedFeatures", "SoundSystemCreateBuses",
                         "SoundSystemPlayFireAndForgetEvent", "SoundSystemPlayFireAndForgetEventWithVolume",
                         "SoundSystemSetAudioThreadPauseThreshold")

// 9. Sound events and banks.
QV_SCRIPT_FUNCTION_STUBS(SoundEvents, "SoundDebugDumpMessageQueueStatistics", "SoundGetGuidFromProperty",
                         "SoundLoadEventBank", "SoundPlayEventByGuid", "SoundPlayEventByGuidAndWait",
                         "SoundPlayEventByName", "SoundPlayEventByNameAndWait",
                         "SoundStartMusicDriftForSceneChange", "SoundUnloadEventBank")

// 10. Cameras.
QV_SCRIPT_FUNCTION_STUBS(Cameras, "CameraActivate", "CameraBlendPop", "CameraBlendPush", "CameraGetFOV",
                         "CameraGetLogicalScreenPos", "CameraGetScreenPosFromWorldPos", "CameraGetSettled",
                         "CameraGetWorldPosFromLogicalScreenPos", "CameraPop", "CameraPush", "CameraSetFOV",
                         "CameraSetNavChore", "CameraSetNavHome", "CameraSetNavMode",
                         "CameraSetNavResetOnActivate", "CameraSetNavTarget", "CameraSetNavTargetOffset",
                         "CameraSetUserInputEnabled", "CameraSettle", "SceneGetCameraLayerStack")

// 11. Chores.
QV_SCRIPT_FUNCTION_STUBS(Chores, "ChoreAddAttachmentKey", "ChoreAgentEnableRandomSFX",
                         "ChoreForceLookAtConstraint", "ChoreGetAgentAttachment", "ChoreGetAgentNames",
                         "ChoreGetAgents", "ChoreGetAttachmentData", "ChoreGetBackgroundFade",
                         "ChoreGetBackgroundLoop", "ChoreGetBaseChore", "ChoreGetBlockingKeysTable",
                         "ChoreGetCut", "ChoreGetEndPause", "ChoreGetLength", "ChoreGetMasterCut",
                         "ChoreGetPropertyKeysAsStrings", "ChoreGetResetNavCamsOnExit",
                         "ChoreGoToPauseAndKill", "ChorePlay", "ChorePlayAndWait",
                         "ChoreRegenerateStyleIdleTransitions", "ChoreRemoveAgent",
                         "ChoreResourceRemoveAnimatedValue", "ChoreSetAgentRemap", "ChoreSetAttachmentAgent",
                         "ChoreSetAttachmentLeaveAttached", "ChoreSetAttachmentPosition",
                         "ChoreSetAttachmentPreserveWorldPos", "ChoreSetAttachmentQuaternion",
                         "ChoreSetAttachmentRotation", "ChoreSetLength")

// 12. Cursor.
QV_SCRIPT_FUNCTION_STUBS(Cursor, "CursorConfine", "CursorEnable", "CursorEnableMultiple",
                         "CursorEnableRelativeMode", "CursorGet3DDirection", "CursorGet3DOrigin",
                         "CursorGetAgent", "CursorGetDevicePos", "CursorGetPointOnAgent", "CursorGetPos",
                         "CursorGetTexture", "CursorHidden", "CursorHide", "CursorIsEnabled", "CursorReset",
                         "CursorSet", "CursorSetAtScreenCenter", "CursorSetColor", "CursorSetOffset",
                         "CursorSetPos", "CursorSetSize", "CursorSetTexture", "ScreenPosToWorldDir")

// 13. Legacy dialogs.
QV_SCRIPT_FUNCTION_STUBS(
    LegacyDialogs, "DialogAdvanceCurrentLine", "DialogClearRuntimeState", "DialogContinue",
    "DialogContinueAndWait", "DialogExchangeExitsDialog", "DialogExchangeGetChore",
    "DialogExchangeGetNumLines", "DialogExists", "DialogGetAllNames", "DialogGetChoiceDispText",
    "DialogGetChoiceFirstLine", "DialogGetChoiceName", "DialogGetChoiceTexture", "DialogGetChoiceUserdata",
    "DialogGetCurPlaybackController", "DialogGetCurrentID", "DialogGetInstanceActiveDlgName",
    "DialogGetMissingChores", "DialogGetNumChoices", "DialogGetPlaybackController", "DialogGetSoloItemChore",
    "DialogGetSoloItemNotes", "DialogGetSoloItemNumExchanges", "DialogGetSoloItemUserdata", "DialogGetText",
    "DialogIsRunning", "DialogIsSoloItemCutscene", "DialogIsSoloItemRunning", "DialogItemExitsDialog",
    "DialogJumpToBranch", "DialogLineIsRunning", "DialogRun", "DialogRunAndWait", "DialogSanityCheck",
    "DialogSelectChoice", "DialogSetAllowDispTextForEmptyExchangesBehavior", "DialogSetBCEnterItemBehavior",
    "DialogSetBCItemExecuteBehavior", "DialogSetBGChoreBehaviorVersion2", "DialogSetBranch",
    "DialogSetBranchBackgroundChore", "DialogSetChoreAgentRemap", "DialogSetDialogBackgroundChore",
    "DialogSetExchangeRepeatedCallback", "DialogStop", "DialogStopAll", "DialogUISetBranchBeginCallback",
    "DialogUISetBranchEndCallback", "DialogUISetDlgBeginCallback", "DialogUISetDlgEndCallback",
    "DialogUISetDlgTestCallback", "DialogUISetExchangeBeginCallback", "DialogUISetExchangeEndCallback",
    "DialogUISetItemBeginCallback", "DialogUISetItemEndCallback", "DialogUISetNewChoiceCallback",
    "DialogWait", "TimedTextUseCreateChores")

// 14. Input and input mappers.
QV_SCRIPT_FUNCTION_STUBS(
    Input, "AppleControllerIsConnected", "AppleGameControllerSetConnectedCallback",
    "AppleGameControllerSetDisconnectedCallback", "DbgToggleInputTester", "InputEnableNunchuk",
    "InputGetInputCodeName", "InputGetKeyboardLayout", "InputGetVibrationNumAxes", "InputHasJoystick",
    "InputHasKeyboard", "InputHasMouse", "InputHasTouch", "InputMapperActivate", "InputMapperAddEvent",
    "InputMapperAddHandler", "InputMapperClear", "InputMapperDeactivate", "InputMapperDeactivateAll",
    "InputMapperDeleteEvent", "InputMapperGetActiveMapperNames", "InputMapperGetAllEvents",
    "InputMapperGetCallback", "InputMapperGetControllerOverride", "InputMapperGetEventMapping",
    "InputMapperGetEventType", "InputMapperGetInput", "InputMapperGetNumEvents", "InputMapperIsActive",
    "InputMapperKeyPressed", "InputMapperKeyValue", "InputMapperQueueEvent", "InputMapperRemoveHandler",
    "InputMapperSetCallback", "InputMapperSetControllerOverride", "InputMapperSetEvent",
    "InputMapperSetEventType", "InputMapperSetInput", "InputPCIsVKeyPressed", "InputPCMouseButtonsAreSwapped",
    "InputPlatformSupportsEvent", "InputSetTouchEnabled", "InputSetVibration", "InputSetVibrationEx",
    "InputSupportsJoystick", "InputSupportsKeyboard", "InputSupportsMouse", "InputSupportsTouch",
    "InputSwapsConfirmCancelButtons", "IsJoystickXbox")

// 15. Mail.
QV_SCRIPT_FUNCTION_STUBS(Mail, "MailAddEmailFileAttachment", "MailAddEmailRecipient", "MailBeginSession",
                         "MailCanBeSent", "MailCheckMailboxEmail", "MailCreateEmail",
                         "MailDeleteMailboxEmail", "MailEndSession", "MailGetAllContactIDs",
                         "MailGetContactAddressType", "MailGetContactName", "MailGetContactProps",
                         "MailGetMailboxEmailIDs", "MailGetMailboxEmailNumAttachments",
                         "MailGetMailboxEmailSubject", "MailGetMailboxEmailText", "MailGetNumMailboxEmails",
                         "MailInit", "MailSaveMailboxEmailAttachmentAs", "MailSendAllEmails",
                         "MailSetEmailSubject", "MailSetEmailText")

// 16. Engine, system and debugging; the last name is the global that passes a
// usage-tracking count to an optional outside library.
QV_SCRIPT_FUNCTION_REST_STUBS(
    Engine, "ActivateSystemHUD", "AgentBGMActive", "AgentBGMTransitioning", "AgentGetForwardAnimVelocity",
    "AgentGetLookAtPosition", "AgentGetWalkAnimatorForwardController", "AgentGetWalkAnimatorIdleController",
    "AgentGetWorldPosBetweenNodes", "AgentSetBGMTransitionTarget", "AgentSetRunning",
    "AgentSetWalkAnimatorPrevPos", "AgentTransitionBGM", "Analytics_RecordEvent", "Base64ToSymbol",
    "CRCToSymbol", "CanActivateSystemHUD", "Color", "ConsoleSetChannel", "ConsoleSetVerbosity",
    "CriticalError", "DbgSetAssertLevel", "DbgSetFakeSlowIOFactors", "DbgSetFixedTimeStep",
    "DbgSetMinFrameTime", "DbgStat", "DbgTracePropChanges", "DeveloperKeyPressed", "DeviceToViewport",
    "DoLoad", "DoString", "EditorMode", "EnableControllerTimeCheats", "EngineQuit", "Execute", "FullScreen",
    "GameComm_Send", "GameEngine_AddBuildVersionInfo", "GameEngine_GetBuildVersionInfo", "GameGetName",
    "GameMode", "GameSetName", "GameSetPermitsManualSaves", "GarbageCollect", "GetAverageFrameTime",
    "GetDateTimeWii", "GetDeviceDimensions", "GetDevicePhysicalSize", "GetExecutable", "GetFrameNumber",
    "GetFrameTime", "GetHeapAllocated", "GetHeapSizeMB", "GetInstallPath", "GetNeedResetEngine",
    "GetPreferences", "GetProjectName", "GetResetCode", "GetResetUserBit", "GetSubProjectExists",
    "GetSynchFSLocation", "GetTextFileContents", "GetThresholdFrameTimeFailCount", "GetTimeScale",
    "GetTotalTime", "GetUserSystemLanguage", "GetViewportDimensions", "GetVramAllocated", "GetVramSize",
    "Hex64ToDec", "HexwellHashString", "IsEditorMode", "IsEngineAndroid", "IsEngineAndroidTV",
    "IsEngineIPhone", "IsEngineLinux", "IsEngineMac", "IsEngineNX", "IsEnginePC", "IsEnginePS3",
    "IsEnginePS4", "IsEngineVita", "IsEngineWii", "IsEngineWiiU", "IsEngineWin10", "IsEngineXBOne",
    "IsEngineXbox360", "IsFullScreen", "IsRunningFromCommandLine", "IsRunningFromMaya", "IsRunningGog",
    "IsRunningRail", "IsRunningSteam", "IsSafeMode", "IsScriptObject", "IsShipping", "IsToolBuild",
    "IsToolBuildRaw", "LoadScript", "LuaNotTrace", "LuaSTFU", "LuaSetTrace", "MemoryReclaimHeap",
    "MemoryReclaimVram", "MemorySetIncrementalParams", "MemorySetReclaimParams", "MouseClick",
    "NoteAddCategory", "PerfElapsed", "PerfElapsedAndReset", "PerfReset", "PointerEnable", "ProjectSetID",
    "RandomFloat", "RandomInt", "RandomSeed", "ReclaimOld", "RegionGetGeo", "RegionGetLocale",
    "RegisterShutdownCallback", "RegisterSuspendCallback", "RegistryGetValue", "RegistryKeyExists",
    "RegistrySetValue", "ResetEngine", "ResetSourceSafe", "ResetSystemHardware",
    "ResetThresholdFrameTimeFail", "ScreenBurnInProtectionEnable", "ScreenToViewport", "ScriptEnumSetValues",
    "ScriptManagerGetCurrentScriptName", "ScriptManagerSetCurrentScriptName", "SendQueuedTaskNotifications",
    "SetBlockedAssetLogging", "SetDoPostUpdateScriptCall", "SetOverlayVerbosity", "SetResetUserBit",
    "SetSourceSafeNoToAll", "SetSubProject", "SetSystemInterruptionDelayTime",
    "SetSystemInterruptionDelayTimeToDefault", "SetTimeScale", "StringToSymbol", "SuspendSystemExits",
    "SymbolToCRC", "SymbolToString", "SystemHUDSetBGTexture", "SystemInterruptionEnable", "ToolComm_Connect",
    "ToolModeGet", "ToolModeSet", "TypeName", "UpdateUsagePrefs", "ValidateK7Object", "VexFunc", "VexFunc2",
    "VexFunc3", "ViewportToDevice", "ViewportToScreen", "WalkAnimatorUseCurrentPriorities",
    "WalkAnimatorUsePrioritiesVer2", "gic", "MorrowSendTracking")
