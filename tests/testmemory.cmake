# What each test entry holds at its peak under the address sanitizer, in
# units of 256 MB of CTest's "memory" resource, read by ctest for each test
# program (QV_TEST_PROGRAM, and QV_TEST_ENTRIES: its entries). scripts/ctest-sanitized.sh
# offers the machine's available memory as that resource, so entries run side
# by side only while they fit; other runs give no resource file and ignore
# the weights.
#
# The figures were read with the sanitizer options of `make check-sanitize`:
# the peak of the entry's whole process group (the test program and the
# engine runs it starts), with a margin. A run of the demo game that draws
# on the GL device or a boot of its scene holds about 2.2 GB; a test program
# on its own about 250 MB, one that loads the demo's data about 800 MB. The
# runs that read no picture draw on the null device (--null-device) and hold
# about a sixth of a drawn run's memory without the sanitizer (85 MB against
# 555 MB): their entries' weights here scale that by the drawn runs' ratio,
# with a margin of half again. Weigh a new entry here when it holds more
# than 1 GB.

# Triples of a pattern for the entry's name, its weight and the seconds it
# takes under the sanitizer, a line each (the script reads the weights from
# these lines: it offers at least the heaviest, which then runs alone where
# less memory is available); the first pattern that matches an entry gives
# them. The seconds are its CTest cost: ctest starts the costliest entries
# first, so the long ones do not start last (a fresh build folder has no
# costs of its own). The save test comes first of all: an entry waits until
# its whole weight is free, and with lighter ones always starting beside
# it, so much would be free only at the end of the run.
set(qv_test_memory_weights
  "^DemoGameSaveLoad\\."                                           12 120
  "^DemoGameEvents\\."                                             10 300
  "^MeshSceneEndToEnd\\."                                          10 300
  "^(DemoGameFrames|DemoGameLoadingScreen|DemoGameMovie|DemoOnScreen|DemoGameRun)\\." 10 200
  "^(DemoGameWindow|Executable|Languages/DemoGameRun|DemoGameSaveAtomic|DemoGameActing|DemoGameSaveMissing)\\." 4 40
  "^RenderShot\\."                                                 16 80
  "^(DemoBootEffectPreload|EnginePackageGl)\\."                    14 20
  "^(Lights/MeshSceneLocalShadows)\\."                             10 33
  "^DemoBoot(LocalShadows|Occlusion|RenderStart|HarbourLights|LightScene|PerformanceMonitor|TownSun|TownSunTarget)\\." 10 40
  "^(Languages/DemoGame|DemoGameStory\\.)"                           4  170
  "^(DemoBoot|Levels/|MeshScene|Post[A-Za-z]*OnDevice\\.|ParticleSceneEndToEnd\\.|MovieSceneEndToEnd\\.|UtilityDraws\\.)" 5 30
)

# A program's entries weigh, unless named above: one that loads the demo's
# data, 1 GB; any other, 512 MB.
set(qv_default_weight 2)
if(QV_TEST_PROGRAM STREQUAL "test_demo")
  set(qv_default_weight 4)
endif()

foreach(qv_entry IN LISTS QV_TEST_ENTRIES)
  set(qv_weight ${qv_default_weight})
  set(qv_cost "")
  set(qv_triples ${qv_test_memory_weights})
  while(qv_triples)
    list(POP_FRONT qv_triples qv_pattern qv_pattern_weight qv_pattern_cost)
    if(qv_entry MATCHES "${qv_pattern}")
      set(qv_weight ${qv_pattern_weight})
      set(qv_cost ${qv_pattern_cost})
      break()
    endif()
  endwhile()
  set_tests_properties("${qv_entry}" PROPERTIES RESOURCE_GROUPS "memory:${qv_weight}")
  if(qv_cost)
    set_tests_properties("${qv_entry}" PROPERTIES COST ${qv_cost})
  endif()
endforeach()
