# Two commands do everything: `make run` and `make test`. Each installs what
# is missing, builds into build/ and then runs.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test build deps-run deps-test bench sanitize fuzz memcheck soak lint screenshot clean

run: deps-run
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && ./sample_game

test: deps-test
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j $(JOBS)

build:
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) $(CMAKE_FLAGS); fi
	cmake --build $(BUILD) -j $(JOBS)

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
	@scripts/screenshot.sh

clean:
	rm -rf $(BUILD)
