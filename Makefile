# make run   - set up, build what runs (no tests) in build-run, and start the package on an example
# make test  - set up, build, and run every test (and again in a sanitizer build)
# make package - the unpacked package in build/package, tarred as build/Kravenor.tar.gz
# make guide-pictures - the modeller's guide's pictures, taken from the running
#   programs by its walk-through test, into guide/pictures
# make bench - the benchmarks;  make fuzz - the fuzz targets, time-bounded
#   (FUZZ_SECONDS each; FUZZ_TARGETS="a b" runs only fuzz_a and fuzz_b), and
#   generated models the whole road (ROAD_COUNT seeds from ROAD_SEED;
#   FUZZ_TARGETS=road_models runs only those)

JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
BENCH_BUILD ?= build-bench
RUN_BUILD ?= build-run
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
ROAD_SEED ?= 1
ROAD_COUNT ?= 500
CMAKE_GEN := -G Ninja

.PHONY: deps build run package guide-pictures test test-main test-asan bench fuzz clean

deps:
	@sh tools/install-deps.sh

# The tests build with warnings as errors; `make run` and `make package`
# build without, so a new compiler's warning cannot stop them.
CONFIGURE_MAIN := cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps
	$(CONFIGURE_MAIN) -DKRV_WERROR=OFF
	cmake --build $(BUILD) -j $(JOBS)

# Only what it runs: the programs, the runtime units and the package, in a
# folder of its own, so neither the tests nor `make test`'s folder are built.
# What to do first is said before the build and again as Helmsman starts.
run:
	@sh tools/run-example.sh --steps $(RUN_BUILD)
	@sh tools/install-deps.sh
	cmake -S . -B $(RUN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DKRV_WERROR=OFF
	cmake --build $(RUN_BUILD) -j $(JOBS)
	sh tools/run-example.sh $(RUN_BUILD)

# Flat, as a user unpacks it into a directory of their choice.
package: build
	cd $(BUILD)/package && tar -czf ../Kravenor.tar.gz *
	@echo "$(BUILD)/Kravenor.tar.gz: unpack it into a new directory and run ./setup there"

# The walk through the guide's steps, saving each picture it shows; the
# package then ships them beside the guide.
guide-pictures: deps
	$(CONFIGURE_MAIN)
	cmake --build $(BUILD) -j $(JOBS) --target guide_walk_tests kravenor_layout
	rm -f guide/pictures/*.png
	mkdir -p guide/pictures
	cd $(BUILD) && KRV_GUIDE_PICTURES=$(CURDIR)/guide/pictures KRV_SCREENSHOT_DIR=$(CURDIR)/$(BUILD)/real-input-screens \
	  ./bin/guide_walk_tests
	cmake --build $(BUILD) -j $(JOBS) --target kravenor_layout

test: test-main test-asan

test-main: deps
	$(CONFIGURE_MAIN) -DKRV_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKRV_WITH_QT=ON -DKRV_SANITIZE=ON -DKRV_WERROR=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) --timeout 600

bench:
	@sh tools/install-deps.sh bench
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKRV_WITH_QT=ON -DKRV_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	sh tools/run-bench.sh $(BENCH_BUILD)

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRV_WITH_QT=OFF -DKRV_FUZZ=ON -DKRV_BENCH=OFF \
	  -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	ROAD_SEED=$(ROAD_SEED) ROAD_COUNT=$(ROAD_COUNT) sh tools/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(RUN_BUILD)
