# Thin front end over CMake. `make run` starts the magazine, `make test` runs every test;
# both install what they need first on a fresh Debian machine.

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all run test test-sanitize bench screens deps deps-test deps-screens clean

all: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: all
	./$(BUILD)/glimmerquarter

test: deps-test all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps-test
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DGQ_SANITIZE=ON -DGQ_BENCHMARKS=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The real binary in tmux, walked to each picture, a review page and the intro; each screen
# as tmux shows it, rendered to a PNG under docs/screens/.
screens: deps-screens all
	rm -rf $(BUILD)/screens
	./$(BUILD)/tools/screens/gq_screens $(BUILD)/screens
	/usr/bin/python3 tools/screens/render_screens.py $(BUILD)/screens docs/screens

deps:
	@tools/install-deps build

deps-test:
	@tools/install-deps test

deps-screens:
	@tools/install-deps screens

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
