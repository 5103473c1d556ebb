# Thin front end over CMake. `make run` starts the magazine, `make test` runs every test;
# both install what they need first on a fresh Debian machine.

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all run test test-sanitize bench tour deps deps-test clean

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

# Re-records the tour every benchmark runs on (after a change to content or program flow).
tour: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target tour_record
	./$(BUILD)/bench/tour/tour_record bench/tour/frames.bin

deps:
	@tools/install-deps build

deps-test:
	@tools/install-deps test

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
