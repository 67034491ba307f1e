# The two commands a fresh machine needs: `make run` and `make test`.
BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_FUZZ ?= build-fuzz
# Where `make run` runs the program: copies of the last build, with the state beside them. Not
# build output, so `make clean` leaves it (and the user's sites and history) alone.
RUN        ?= run
RUN_ARGS   ?=
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 30
# Extra configure flags; CI turns warnings into errors with -DPLACEWATCH_WERROR=ON.
CMAKE_FLAGS ?=

.PHONY: all deps configure build run run-built deb test test-asan fuzz bench format-check clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(MAKE) --no-print-directory run-built

# The last build, copied into $(RUN) and run from there; cp -f also replaces a copy that runs.
run-built:
	@mkdir -p $(RUN)
	@cp -f $(BUILD)/Placewatch $(BUILD)/placewatch-browser $(BUILD)/placewatch-chart.so $(RUN)/
	@$(RUN)/Placewatch --help | sed -n 's/^State folder: /Placewatch keeps its state in /p'
	$(RUN)/Placewatch $(RUN_ARGS)

# The Debian package, installing into /usr, in $(BUILD).
deb: build
	cd $(BUILD) && cpack -G DEB

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLACEWATCH_ASAN=ON -DPLACEWATCH_BENCH=OFF \
	    $(CMAKE_FLAGS)
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1 \
	    LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	    ctest --output-on-failure -j $(JOBS)

fuzz:
	@scripts/install-deps.sh --fuzz
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DPLACEWATCH_FUZZ=ON -DPLACEWATCH_TESTS=OFF -DPLACEWATCH_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	scripts/run-fuzzers.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

# Every tracked C++ source as .clang-format writes it; CI fails on a drifted file.
format-check:
	@scripts/install-deps.sh --format
	scripts/check-format.sh

# Every benchmark runs, a miss in one included; the target fails at the end, naming each miss.
bench: build
	@missed=""; \
	for b in $(BUILD)/bench/bench_*; do \
	    echo "== $$b"; \
	    $$b || missed="$$missed $$(basename $$b)"; \
	done; \
	if [ -n "$$missed" ]; then echo "Benchmarks that missed a bound:$$missed"; exit 1; fi

# Build output only: $(RUN) holds the state of `make run`.
clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ)
