# Entry points: `make run`, `make test`, `make bench`, `make check-sanitize`,
# `make check-tsan`, `make fuzz` (FUZZ_SECONDS per target, 30 by default),
# `make bench-build` (the benchmarks built, not run), `make bench-once` (each
# benchmark run once, briefly), `make demo-references` (the
# demo game's reference frames), `make demo-window-shot` (the README's picture
# of the demo in its window). Each one installs what
# is missing and configures its own build folder as needed.
JOBS ?= $(shell nproc)
# Builds in other checkouts of the tree share the compiler cache.
export CCACHE_BASEDIR = $(CURDIR)
# Precompiled headers and ccache agree only with these allowances.
export CCACHE_SLOPPINESS = pch_defines,time_macros,include_file_mtime,include_file_ctime
CMAKE_GEN = -G Ninja
DEPS_STAMP = build/.deps-ok

.PHONY: all deps build run test bench bench-build bench-once check-sanitize check-tsan fuzz clean demo-references \
        demo-window-shot

all: build

deps:
	@scripts/install-deps.sh

build/build.ninja: | deps
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps build/build.ninja
	cmake --build build -j $(JOBS)

run: build
	scripts/run-demo.sh build/gameengine

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS) --timeout 600

# The demo game's reference frames: three frames of a headless run written
# into tests/data/demo/frames. Only this target writes them; no test does.
# The run has user folders of its own whose preferences name no loading
# screen (tests/data/demo/prefs_without_loading_screen.prop.json), as the
# frames test's runs do.
DEMO_REFERENCES = tests/data/demo/frames
demo-references: build
	rm -rf $(DEMO_REFERENCES)
	home=$$(mktemp -d) && mkdir -p "$$home/data/Quorvane Games/build" "$$home/config" "$$home/cache" && \
	  build/tools/qvmeta-convert/qvmeta-convert tests/data/demo/prefs_without_loading_screen.prop.json \
	    "$$home/data/Quorvane Games/build/prefs.prop" && \
	  XDG_DATA_HOME="$$home/data" XDG_CONFIG_HOME="$$home/config" XDG_CACHE_HOME="$$home/cache" \
	    scripts/run-demo.sh build/gameengine --frames 3 --screenshot $(DEMO_REFERENCES); \
	  status=$$?; rm -rf "$$home"; exit $$status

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

# The sanitizer builds build the test programs and what they run (target
# qv_tests), each folder's tests as one unity translation unit: that also
# shows any file-local name two test files of a folder share.
build-asan/build.ninja: | deps
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQV_SANITIZE=address,undefined -DQV_BUILD_BENCH=OFF -DQV_TEST_UNITY_BATCH=0

check-sanitize: deps build-asan/build.ninja
	cmake --build build-asan -j $(JOBS) --target qv_tests
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  scripts/ctest-sanitized.sh build-asan -j $(JOBS) --timeout 900

# Thread-sanitized build of the tests that exercise threads: test suites whose
# names end in "Threads".
build-tsan/build.ninja: | deps
	cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQV_SANITIZE=thread -DQV_BUILD_BENCH=OFF -DQV_TEST_UNITY_BATCH=0

check-tsan: deps build-tsan/build.ninja
	cmake --build build-tsan -j $(JOBS) --target qv_tests
	MESA_SHADER_CACHE_DISABLE=true TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS) --timeout 900 -R 'Threads\.'

# Every libFuzzer target, each run for FUZZ_SECONDS from its seed corpus.
FUZZ_SECONDS ?= 30
fuzz: deps
	JOBS=$(JOBS) scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-tsan build-fuzz
