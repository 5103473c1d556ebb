# Thin front end over CMake. `make run` starts the magazine, `make test` runs every test;
# both install what they need first on a fresh Debian machine.

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all run test test-sanitize bench tour deps deps-test deps-bench clean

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

# Ours, ncurses and the lower bound over the recorded tour, and the whole binary's figures:
# one table, ending with the ratio lines (docs/PERFORMANCE.md).
bench: deps-bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target glimmerquarter tour_bench process_probe
	./$(BUILD)/bench/process/process_probe $(BUILD)/glimmerquarter > $(BUILD)/bench-process.txt
	./$(BUILD)/bench/report/tour_bench bench/tour/frames.bin --extra $(BUILD)/bench-process.txt

# Re-records the tour every benchmark runs on (after a change to content or program flow).
tour: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target tour_record
	./$(BUILD)/bench/tour/tour_record bench/tour/frames.bin

deps:
	@tools/install-deps build

deps-test:
	@tools/install-deps test

deps-bench:
	@tools/install-deps bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
