# Two commands do everything: `make run` and `make test`. Each installs what
# is missing, builds into build/ and then runs. `make run` needs only the
# game's packages and builds only the library and the game; `make test`
# turns the tests on in the same build directory and builds everything.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test build build-game deps-run deps-test bench sanitize fuzz memcheck soak lint screenshot clean-room clean web web-serve web-test

# The game exits with status 1 however it ends (closing the window too):
# run-game.sh counts a close as success and anything else as failure.
run: deps-run
	@$(MAKE) --no-print-directory build-game
	@cd $(BUILD) && $(CURDIR)/scripts/run-game.sh ./sample_game

# Every test, under a virtual X display of its own; then the browser build's
# tests when its toolchain and browser are installed (`make web-test`).
test: deps-test
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && python3 -B $(CURDIR)/tests/support/xsession.py run -- \
	  ctest --output-on-failure -j $(JOBS)
	@if scripts/install-deps.sh web --check; then $(MAKE) --no-print-directory web-test; \
	else echo "make test: the browser build's tests skipped (make web-test installs what they need)"; fi

# The library, the sample game and the examples for the browser, in build-web/.
web:
	@scripts/install-deps.sh web
	@JOBS=$(JOBS) scripts/web.sh

# build-web/ on 127.0.0.1 (PORT, default 8080).
web-serve:
	@scripts/web-serve.sh

# The browser build's unit tests under node and its pages in headless Chromium.
web-test:
	@scripts/install-deps.sh web
	@JOBS=$(JOBS) scripts/web-test.sh

# The default preset (CMakePresets.json). A build directory made by `make run`
# has the tests off, one made for the library alone has the game off too:
# `make test` turns both on (CMake keeps the rest of the cache) and builds
# everything.
build:
	@if ! grep -qs '^SAPLING_BUILD_TESTS:BOOL=ON$$' $(BUILD)/CMakeCache.txt || \
	    ! grep -qs '^SAPLING_BUILD_GAME:BOOL=ON$$' $(BUILD)/CMakeCache.txt; then \
	  cmake --preset default -B $(BUILD) -DSAPLING_BUILD_GAME=ON $(CMAKE_FLAGS); fi
	cmake --build $(BUILD) -j $(JOBS)

# Only the library and the game; a build directory that has the tests on
# already keeps them (their packages are installed then) but doesn't build them.
# One configured without the game (the library alone, as the README shows)
# gets it turned back on, so `make run` always starts the game of this tree.
build-game:
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then \
	  cmake --preset default -B $(BUILD) -DSAPLING_BUILD_TESTS=OFF $(CMAKE_FLAGS); \
	elif ! grep -qs '^SAPLING_BUILD_GAME:BOOL=ON$$' $(BUILD)/CMakeCache.txt; then \
	  cmake -S $(CURDIR) -B $(BUILD) -DSAPLING_BUILD_GAME=ON $(CMAKE_FLAGS); fi
	cmake --build $(BUILD) -j $(JOBS) --target sample_game

deps-run:
	@scripts/install-deps.sh run

deps-test:
	@scripts/install-deps.sh test

bench:
	@scripts/install-deps.sh bench
	@scripts/bench.sh

sanitize:
	@scripts/install-deps.sh sanitize
	@scripts/sanitize.sh

fuzz:
	@scripts/install-deps.sh fuzz
	@scripts/fuzz.sh $(SECONDS)

memcheck:
	@scripts/install-deps.sh memcheck
	@scripts/memcheck.sh

soak:
	@scripts/install-deps.sh soak
	@scripts/soak.sh $(SECONDS)

lint:
	@scripts/install-deps.sh lint
	@scripts/lint.sh

screenshot:
	@scripts/install-deps.sh test
	@$(MAKE) --no-print-directory build
	@BUILD=$(BUILD) python3 -B scripts/screenshot.py

# The README's two commands in a fresh Debian 12 root, as a newcomer runs them.
clean-room:
	@scripts/install-deps.sh clean-room
	@scripts/clean-room.sh

clean:
	rm -rf $(BUILD)
