# Thin front end over CMake. `make run` starts the magazine, `make web` builds it as one web
# page, `make test` runs every test; each installs what it needs first on a fresh Debian machine.

BUILD      ?= build
ASAN_BUILD ?= build-asan
WASM_BUILD ?= $(BUILD)/wasm
NPM_DIR    ?= $(BUILD)/npm
WEB_PAGE   ?= $(BUILD)/web/glimmerquarter.html
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local
# Where we develop, a warning stops the build; a packager's configure line leaves it a warning.
WERROR     ?= -DGQ_WERROR=ON

# Debian's Emscripten finds its JavaScript parser (acorn) only through NODE_PATH when it runs
# on a Node.js that is not Debian's.
export NODE_PATH ?= /usr/share/nodejs

.PHONY: all run web npm test test-terminals deps-terminals test-sanitize fuzz release-check install deb deps-deb bench bench-ssh bench-web tour screens art deps deps-web deps-test deps-bench deps-screens clean

all: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

run: all
	./$(BUILD)/glimmerquarter

# The page is built by Emscripten; the content compiler it runs comes from the native build.
web: deps-web
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR)
	cmake --build $(BUILD) -j $(JOBS) --target contentc
	emcmake cmake -S . -B $(WASM_BUILD) -DCMAKE_BUILD_TYPE=MinSizeRel $(WERROR) \
	  -DGQ_HOST_CONTENTC=$(abspath $(BUILD))/tools/contentc/contentc \
	  -DGQ_WEB_PAGE=$(abspath $(WEB_PAGE))
	cmake --build $(WASM_BUILD) -j $(JOBS)

# playwright-core for the page's tests, at the version of the lock file.
npm: $(NPM_DIR)/node_modules/.package-lock.json
$(NPM_DIR)/node_modules/.package-lock.json: web/package.json web/package-lock.json
	mkdir -p $(NPM_DIR)
	cp web/package.json web/package-lock.json $(NPM_DIR)/
	cd $(NPM_DIR) && npm ci --no-audit --no-fund

# The page after the native build: both configure $(BUILD).
test: deps-test all npm
	$(MAKE) web
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The real binary in xterm, urxvt, kitty and GNU screen inside xterm under Xvfb, each screen
# read back by screenshot (also part of `make test`); the screenshots go to docs/screens/terminals/.
test-terminals: deps-terminals all
	GQ_TERMINAL_SCREENS=$(abspath docs/screens/terminals) \
	  ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -R RealTerminal

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer. The page's browser
# test runs in `make test`: the page holds no native code to sanitize.
test-sanitize: deps-test
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug $(WERROR) -DGQ_SANITIZE=ON -DGQ_BENCHMARKS=OFF \
	  -DGQ_WEB_TESTS=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Installs under $(PREFIX) (default /usr/local), staged under $(DESTDIR) when that is set.
install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, built the way Debian builds packages, from a copy of this tree (without
# build trees and npm modules) so that the checkout stays clean; lintian reads the result.
DEB_DIR := $(BUILD)/deb
deb: deps-deb
	rm -rf $(DEB_DIR) && mkdir -p $(DEB_DIR)/glimmerquarter
	tar -c --exclude-vcs --exclude='./build*' --exclude=node_modules -f - . | \
	  tar -x -C $(DEB_DIR)/glimmerquarter -f -
	cd $(DEB_DIR)/glimmerquarter && dpkg-buildpackage -us -uc -b
	lintian --fail-on error,warning $(DEB_DIR)/*.changes

# A packager's configure line, with our warnings as errors: a Release build of everything
# (the optimiser finds warnings the other builds do not), and of the program with clang
# where it is installed.
release-check: deps-test
	cmake -S . -B $(BUILD)-release -DCMAKE_BUILD_TYPE=Release $(WERROR) -DGQ_TESTS=ON -DGQ_BENCHMARKS=ON
	cmake --build $(BUILD)-release -j $(JOBS)
	if command -v clang++ >/dev/null 2>&1; then \
	  CXX=clang++ cmake -S . -B $(BUILD)-release-clang -DCMAKE_BUILD_TYPE=Release $(WERROR) \
	    -DGQ_TESTS=OFF -DGQ_BENCHMARKS=OFF && \
	  cmake --build $(BUILD)-release-clang -j $(JOBS) --target glimmerquarter; fi

# The fuzzers at length, in four processes each (about an hour on four cores): 10^8 inputs to
# the key decoder, 10^7 to the whole program, five minutes of the renderer. `make test` runs
# each for half a minute.
fuzz: deps-test
	tests/fuzz/run-fuzzers . $(BUILD)/fuzz 300 4 key_decoder=100000000 program=10000000

# Ours, ncurses and the lower bound over the recorded tour, and the whole binary's figures:
# one table, ending with the ratio lines (docs/PERFORMANCE.md).
bench: deps-bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR)
	cmake --build $(BUILD) -j $(JOBS) --target glimmerquarter tour_bench process_probe
	./$(BUILD)/bench/process/process_probe $(BUILD)/glimmerquarter > $(BUILD)/bench-process.txt
	./$(BUILD)/bench/report/tour_bench bench/tour/frames.bin --extra $(BUILD)/bench-process.txt

# Re-records the tour every benchmark runs on (after a change to content or program flow).
tour: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR)
	cmake --build $(BUILD) -j $(JOBS) --target tour_record
	./$(BUILD)/bench/tour/tour_record bench/tour/frames.bin

# Readers at once through Debian's sshd with the deploy drop-in, rising counts until one is not
# held with every screen right: connection time, key-to-screen latency, memory and CPU per
# reader (docs/DEPLOY.md). Needs openssh-server; about four minutes.
bench-ssh: deps-test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR)
	cmake --build $(BUILD) -j $(JOBS) --target glimmerquarter ssh_load
	./$(BUILD)/bench/ssh/ssh_load

# The page's size and the time from navigation to its first frame, over fresh loads.
bench-web: deps-test web npm
	node bench/web/page_load.mjs --page $(WEB_PAGE) --modules $(NPM_DIR)/node_modules --loads 20

# The real binary in tmux, walked to each picture, a review page and the intro; each screen
# as tmux shows it, rendered to a PNG under docs/screens/.
screens: deps-screens all
	rm -rf $(BUILD)/screens
	./$(BUILD)/tools/screens/gq_screens $(BUILD)/screens
	/usr/bin/python3 tools/screens/render_screens.py $(BUILD)/screens docs/screens

# Every picture as .bin and .ans with a SAUCE record, and their FILE_ID.DIZ, in build/art/.
art: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR)
	cmake --build $(BUILD) -j $(JOBS) --target art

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

deps-terminals:
	@tools/install-deps terminals

deps-deb:
	@tools/install-deps deb

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BUILD)-release $(BUILD)-release-clang
