# Thin front end over CMake. `make run` starts the magazine, `make web` builds it as one web
# page, `make test` runs every test; each installs what it needs first on a fresh Debian machine.

BUILD      ?= build
ASAN_BUILD ?= build-asan
WASM_BUILD ?= $(BUILD)/wasm
NPM_DIR    ?= $(BUILD)/npm
WEB_PAGE   ?= $(BUILD)/web/glimmerquarter.html
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

# Debian's Emscripten finds its JavaScript parser (acorn) only through NODE_PATH when it runs
# on a Node.js that is not Debian's.
export NODE_PATH ?= /usr/share/nodejs

.PHONY: all run web npm test test-sanitize bench bench-ssh bench-web tour screens deps deps-web deps-test deps-bench deps-screens clean

all: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: all
	./$(BUILD)/glimmerquarter

# The page is built by Emscripten; the content compiler it runs comes from the native build.
web: deps-web npm
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target contentc
	emcmake cmake -S . -B $(WASM_BUILD) -DCMAKE_BUILD_TYPE=MinSizeRel \
	  -DGQ_HOST_CONTENTC=$(abspath $(BUILD))/tools/contentc/contentc \
	  -DGQ_NPM_MODULES=$(abspath $(NPM_DIR))/node_modules \
	  -DGQ_WEB_PAGE=$(abspath $(WEB_PAGE))
	cmake --build $(WASM_BUILD) -j $(JOBS)

# xterm.js for the page and playwright-core for its test, at the versions of the lock file.
npm: $(NPM_DIR)/node_modules/.package-lock.json
$(NPM_DIR)/node_modules/.package-lock.json: web/package.json web/package-lock.json
	mkdir -p $(NPM_DIR)
	cp web/package.json web/package-lock.json $(NPM_DIR)/
	cd $(NPM_DIR) && npm ci --no-audit --no-fund

# The page after the native build: both configure $(BUILD).
test: deps-test all
	$(MAKE) web
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer. The page's browser
# test runs in `make test`: the page holds no native code to sanitize.
test-sanitize: deps-test
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DGQ_SANITIZE=ON -DGQ_BENCHMARKS=OFF \
	  -DGQ_WEB_TESTS=OFF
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

# Readers at once through Debian's sshd with the deploy drop-in, rising counts until one is not
# held with every screen right: connection time, key-to-screen latency, memory and CPU per
# reader (docs/DEPLOY.md). Needs openssh-server; about four minutes.
bench-ssh: deps-test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target glimmerquarter ssh_load
	./$(BUILD)/bench/ssh/ssh_load

# The page's size and the time from navigation to its first frame, over fresh loads.
bench-web: deps-test web
	node bench/web/page_load.mjs --page $(WEB_PAGE) --modules $(NPM_DIR)/node_modules --loads 40

# The real binary in tmux, walked to each picture, a review page and the intro; each screen
# as tmux shows it, rendered to a PNG under docs/screens/.
screens: deps-screens all
	rm -rf $(BUILD)/screens
	./$(BUILD)/tools/screens/gq_screens $(BUILD)/screens
	/usr/bin/python3 tools/screens/render_screens.py $(BUILD)/screens docs/screens

deps:
	@tools/install-deps build

deps-web:
	@tools/install-deps web

deps-test:
	@tools/install-deps test

deps-bench:
	@tools/install-deps bench

deps-screens:
	@tools/install-deps screens

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
