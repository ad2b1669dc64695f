# Top-level commands. `make demo` runs the main job on the built-in simulated
# hardware; `make test` builds and runs every test. Both install the Debian
# packages they need when run as root.

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
# Objects compiled in one checkout serve any other checkout on the machine
# (ccache, when installed, keys them by paths relative to the checkout).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# Seconds each fuzz target runs during `make test`.
FUZZ_SECONDS ?= 20

PACKAGES = cmake ninja-build g++ make libgtest-dev libgmock-dev libbenchmark-dev ccache \
           libcli11-dev nlohmann-json3-dev clang libclang-rt-dev \
           pybind11-dev python3-dev python3-pytest mypy qt6-base-dev qt6-svg-dev fonts-dejavu-core
# Only `make bench-report` draws plots, with Debian's Python and its matplotlib.
REPORT_PACKAGES = python3-matplotlib
REPORT_PYTHON ?= /usr/bin/python3

.PHONY: all deps configure build build-asan install demo cockpit test check test-asan test-under-load fuzz bench-report clean

all: build

deps:
	@scripts/install-deps.sh $(PACKAGES)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DFAULTBOX_WERROR=ON

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Installs the Python package faultbox where Debian's python3 finds it
# (below /usr/local), or below PREFIX: `make install PREFIX=/opt/faultbox`.
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

demo: build
	@scripts/demo.sh $(BUILD)

# The desktop on the sample benches: registers the built component in the
# user's settings store and starts faultbox-cockpit on the simulated benches.
cockpit: build
	@scripts/cockpit.sh $(BUILD)

# The quick loop: one build, all tests.
check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Everything CI runs: the tests, the tests again under the sanitizers, and a
# short run of every fuzz target.
test: check test-asan fuzz

# One clang tree serves the sanitizer run of the tests and the fuzz targets:
# the library is compiled once with both instrumentations instead of twice.
build-asan: deps
	@if [ -f $(ASAN_BUILD)/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' $(ASAN_BUILD)/CMakeCache.txt; then \
	  echo "$(ASAN_BUILD) was made with another compiler: starting it afresh"; rm -rf $(ASAN_BUILD); fi
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DFAULTBOX_WERROR=ON -DFAULTBOX_SANITIZE=ON -DFAULTBOX_FUZZ=ON \
	  -DFAULTBOX_BENCH=OFF -DFAULTBOX_GUI=OFF -DFAULTBOX_PYTHON=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Both suites again and again while other work keeps every core busy:
# RUNS=10 by default (scripts/test-under-load.sh, docs/developing.md).
test-under-load: build build-asan
	@scripts/test-under-load.sh $(or $(RUNS),10)

fuzz: build-asan
	@scripts/run-fuzzers.sh $(ASAN_BUILD) $(FUZZ_SECONDS)

# Runs the benchmarks and writes docs/performance.md with the plots in
# docs/images/ (a few minutes; best on a quiet machine).
bench-report: build
	@scripts/install-deps.sh $(REPORT_PACKAGES)
	$(REPORT_PYTHON) scripts/bench-report.py $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
