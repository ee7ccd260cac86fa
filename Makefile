# Two entry points: `make run` starts the program, `make test` runs every test.
BUILD      ?= build
SAN_BUILD  ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: setup configure build run test test-fast test-asan test-fuzz bench clean

setup:
	@scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The demo starts one level below the repository root, where it finds ../Test.txt.
run: build
	@if [ ! -x $(BUILD)/app/zmdemo ]; then $(BUILD)/tools/zmsetprinter printers; \
	 elif [ -z "$$DISPLAY$$WAYLAND_DISPLAY$$QT_QPA_PLATFORM" ]; then \
	   echo "make run: the demo is a window and needs a display, and none is set (DISPLAY, WAYLAND_DISPLAY)." >&2; \
	   echo "  Without a screen, start a virtual X server and point DISPLAY at it:" >&2; \
	   echo "    xvfb-run -a make run          (or: Xvfb :99 & DISPLAY=:99 make run)" >&2; exit 1; \
	 else cd app && ../$(BUILD)/app/zmdemo; fi

# The test targets print a line per build and per test program, failures in
# full, and `make test` ends with one line over all of them (scripts/testrun.py).
TESTRUN := scripts/testrun.py

test-fast: configure
	@$(TESTRUN) build release -- cmake --build $(BUILD) -j $(JOBS)
	@$(TESTRUN) ctest release $(BUILD) $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer. The
# list of suppressions used is not printed: tests compare programs' stderr.
test-asan: setup
	@cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZM_SANITIZE=ON -DZM_BUILD_QT=ON $(CMAKE_ARGS) >/dev/null
	@$(TESTRUN) build sanitizers -- cmake --build $(SAN_BUILD) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 $(TESTRUN) ctest sanitizers $(SAN_BUILD) $(JOBS)

# The settings-stream and printer-description readers and the text channel
# under libFuzzer with the sanitizers; FUZZ_SECONDS is the whole run, shared
# between the targets.
test-fuzz: setup
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DZM_FUZZ=ON -DZM_BUILD_QT=OFF $(CMAKE_ARGS) >/dev/null
	@$(TESTRUN) build fuzz -- cmake --build $(FUZZ_BUILD) -j $(JOBS) --target stream_fuzz description_fuzz text_fuzz
	@$(TESTRUN) record fuzz-stream $(FUZZ_BUILD) -- fuzz/run.sh $(FUZZ_BUILD)/fuzz/stream_fuzz $$(( $(FUZZ_SECONDS) / 3 ))
	@$(TESTRUN) record fuzz-description $(FUZZ_BUILD) -- \
	  fuzz/run.sh $(FUZZ_BUILD)/fuzz/description_fuzz $$(( $(FUZZ_SECONDS) / 3 )) fuzz/description-corpus
	@$(TESTRUN) record fuzz-text $(FUZZ_BUILD) -- fuzz/run.sh $(FUZZ_BUILD)/fuzz/text_fuzz $$(( $(FUZZ_SECONDS) / 3 )) fuzz/text-corpus

# Every run goes ahead when one fails; the closing line tells, and the exit status.
test: export ZM_TEST_DEFER := 1
test: test-fast test-asan test-fuzz
	@$(TESTRUN) summary $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)

bench: setup
	@scripts/setup.sh --bench
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZM_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)

# The component as other programs use it. `make install PREFIX=DIR` installs
# the default (static) build; `make package` makes the Debian packages from a
# build with shared libraries; `make test-install` checks both, with the
# example built three ways (scripts/check-install.sh).
PKG_BUILD ?= build-pkg
PREFIX    ?= /usr/local

.PHONY: install package test-install screenshots clean-pkg

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

package: setup
	@cmake -S . -B $(PKG_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_SHARED_LIBS=ON \
	  -DBUILD_TESTING=OFF -DZM_DEBIAN_LAYOUT=ON $(CMAKE_ARGS) >/dev/null
	@cmake --build $(PKG_BUILD) -j $(JOBS)
	@cd $(PKG_BUILD) && cpack -G DEB >cpack.log || { cat cpack.log; exit 1; }
	@ls $(PKG_BUILD)/*.deb

test-install: package
	@scripts/check-install.sh $(PKG_BUILD) $(JOBS)

test: test-install

# The README's pictures of the demo and the setup dialog, taken under Xvfb.
screenshots: build
	@scripts/screenshots.sh $(BUILD) doc

clean: clean-pkg
clean-pkg:
	rm -rf $(PKG_BUILD)

# The code's layout (.clang-format), applied to every C++ file git tracks.
.PHONY: format
format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i
