# Entry points: `make run`, `make test`, `make bench`, `make check-sanitize`
# (the suite under ASan and UBSan, clang, in the fuzz targets' folder),
# `make check-sanitize-gcc` (the same from a GCC build), `make check-tsan`,
# `make fuzz` (FUZZ_SECONDS at most per target, 30 by default, all of them
# within FUZZ_BUDGET seconds, 300 by default),
# `make bench-build` (the benchmarks built, not run), `make check-headers`
# (only the build's check that each engine header compiles on its own), `make bench-once` (each
# benchmark run once, briefly), `make demo-references` (the
# demo game's reference frames and shots), `make demo-figures` (the demo's
# costs against the empty scene's at 1280x720), `make demo-window-shot` (the
# README's picture of the demo in its window). Each one installs what
# is missing and configures its own build folder as needed.
JOBS ?= $(shell nproc)
# Builds in other checkouts of the tree share the compiler cache.
export CCACHE_BASEDIR = $(CURDIR)
# Precompiled headers and ccache agree only with these allowances.
export CCACHE_SLOPPINESS = pch_defines,time_macros,include_file_mtime,include_file_ctime
CMAKE_GEN = -G Ninja
DEPS_STAMP = build/.deps-ok

.PHONY: all deps build run test bench bench-build bench-once check-sanitize check-sanitize-gcc check-tsan fuzz clean demo-references \
        demo-window-shot demo-figures check-headers

all: build

deps:
	@scripts/install-deps.sh

build/build.ninja: | deps
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps build/build.ninja
	cmake --build build -j $(JOBS)

run: build
	scripts/run-demo.sh build/gameengine

# The build and the header check in one run of the build tool, then CTest.
test: deps build/build.ninja
	cmake --build build -j $(JOBS) --target all qv_check_headers
	ctest --test-dir build --output-on-failure -j $(JOBS) --timeout 1800

# Every engine header in a translation unit of its own (cmake/checkheaders.cmake),
# not part of `make build`; `make test` checks them beside the build.
check-headers: deps build/build.ninja
	cmake --build build -j $(JOBS) --target qv_check_headers

# The demo game's reference frames: three frames of a headless run written
# into tests/data/demo/frames, then the five shots of the story into
# tests/data/demo/shots, written by the test that compares them, told to
# write them instead (QV_WRITE_DEMO_REFERENCES=1). Only this target writes
# them. The runs have user folders of their own whose preferences name no
# loading screen (tests/data/demo/prefs_without_loading_screen.prop.json).
DEMO_REFERENCES = tests/data/demo/frames
demo-references: build
	rm -rf $(DEMO_REFERENCES) tests/data/demo/shots
	home=$$(mktemp -d) && mkdir -p "$$home/data/Quorvane Games/build" "$$home/config" "$$home/cache" && \
	  build/tools/qvmeta-convert/qvmeta-convert tests/data/demo/prefs_without_loading_screen.prop.json \
	    "$$home/data/Quorvane Games/build/prefs.prop" && \
	  XDG_DATA_HOME="$$home/data" XDG_CONFIG_HOME="$$home/config" XDG_CACHE_HOME="$$home/cache" \
	    scripts/run-demo.sh build/gameengine --fixed-step 0.0333333 --frames 3 --screenshot $(DEMO_REFERENCES); \
	  status=$$?; rm -rf "$$home"; exit $$status
	QV_WRITE_DEMO_REFERENCES=1 QV_TEST_DATA=$(CURDIR)/tests/data \
	  build/tests/demo/test_demo --gtest_filter='DemoGameFrames.FiveShotsOfTheStoryMatchTheirReferences'

# The demo's figures against the empty scene's (the engine's fixed cost), in
# one run: boot to the first frame, the scene's load, the average and
# 99th-percentile frame times and the peak memory, in a 1280x720 window on
# an Xvfb server (llvmpipe), from the demo benchmark.
demo-figures: deps build/build.ninja
	cmake --build build -j $(JOBS) --target bench_demo
	build/bench/demo/bench_demo --benchmark_filter='BM_DemoGameAgainstEmptyScene/display:1' \
	  --benchmark_counters_tabular=true

# The README's picture: the demo in its window on an Xvfb server, read back
# through X into docs/demo-window.png.
demo-window-shot: build
	scripts/demo-window-shot.sh docs/demo-window.png

# The benchmarks are not part of `make build`: `make bench` builds and runs
# them, `make bench-build` only builds them, `make bench-once` runs each
# once at its smallest time (what CI runs: a crash or a benchmark's error fails).
bench: bench-build
	scripts/run-bench.sh build

bench-once: bench-build
	scripts/run-bench.sh build --once

bench-build: deps build/build.ninja
	cmake --build build -j $(JOBS) --target qv_bench_all

# The sanitized suite: every test program and what it runs (target qv_tests)
# built in build-fuzz/, the clang folder of the fuzz targets (address and
# undefined-behaviour checks and libFuzzer's coverage in every engine area,
# configured by scripts/configure-fuzz.sh for both), so `make fuzz` and
# `make check-sanitize` compile the engine once between them. Each folder's
# tests are one unity translation unit there: that also shows any file-local
# name two test files of a folder share. `make check-sanitize-gcc` runs the
# same suite from a GCC build with the same checks (build-asan/), which CI
# does not build.
#
# A freed block waits in AddressSanitizer's quarantine (to show a use after its
# free) up to 32 MB in all and 256 KB a thread, not the 256 MB and 1 MB it
# keeps by default: a sanitized demo run then holds 1.8 GB, not 3.2 GB. The
# entries run side by side as the machine's memory allows
# (tests/testmemory.cmake).
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:quarantine_size_mb=32:thread_local_quarantine_size_kb=256 \
	UBSAN_OPTIONS=print_stacktrace=1
# The routine listing's entries (seams.*) read the source through the plain
# build's reader and run no engine code: the plain suite runs them, and the
# sanitized builds, which build the test programs alone, leave them out.
SANITIZE_SKIP = -E '^seams\.'

check-sanitize: deps
	scripts/configure-fuzz.sh
	cmake --build build-fuzz -j $(JOBS) --target qv_tests
	$(SANITIZE_ENV) scripts/ctest-sanitized.sh build-fuzz -j $(JOBS) --timeout 1800 $(SANITIZE_SKIP)

build-asan/build.ninja: | deps
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQV_SANITIZE=address,undefined -DQV_BUILD_BENCH=OFF -DQV_TEST_UNITY_BATCH=0

check-sanitize-gcc: deps build-asan/build.ninja
	cmake --build build-asan -j $(JOBS) --target qv_tests
	$(SANITIZE_ENV) scripts/ctest-sanitized.sh build-asan -j $(JOBS) --timeout 1800 $(SANITIZE_SKIP)

# Thread-sanitized build of the tests that exercise threads: test suites whose
# names end in "Threads".
build-tsan/build.ninja: | deps
	cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQV_SANITIZE=thread -DQV_BUILD_BENCH=OFF -DQV_TEST_UNITY_BATCH=32

check-tsan: deps build-tsan/build.ninja
	cmake --build build-tsan -j $(JOBS) --target qv_tests
	MESA_SHADER_CACHE_DISABLE=true TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS) --timeout 900 -R 'Threads\.'

# Every libFuzzer target run from its seed corpus, JOBS at a time, for at
# most FUZZ_SECONDS each and all of them within about FUZZ_BUDGET seconds of
# wall time: the targets share the budget, so fewer cores give each less
# time, never less than its seeds' run (scripts/fuzz.sh). FUZZ_BUDGET= (empty)
# gives every target FUZZ_SECONDS. The fuzz targets are built in build-fuzz/,
# where `make check-sanitize` builds the test programs.
FUZZ_SECONDS ?= 30
FUZZ_BUDGET ?= 300
fuzz: deps
	JOBS=$(JOBS) scripts/fuzz.sh $(FUZZ_SECONDS) $(FUZZ_BUDGET)

clean:
	rm -rf build build-asan build-tsan build-fuzz
