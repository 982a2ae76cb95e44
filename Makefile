# The two commands of the README, and what they need.
#   make run   builds asioloop and the stand-in only, and starts asioloop on
#              the built-in simulated device
#   make test  builds everything, the Windows builds too, and runs the whole
#              test suite
#   make test-repeat N=20 R=jack  runs the cases matching R, N times in a row
#   make dist  the package for Windows users
#   make screenshots  the pictures of the page in docs/images, made afresh
PRESET ?= native
BUILD := build/$(PRESET)
VERSION := $(shell awk '/^project.asioloop VERSION/ { print $$3 }' CMakeLists.txt)
RUN_PACKAGES := cmake ninja-build g++ make nlohmann-json3-dev
DEBIAN_PACKAGES := cmake ninja-build g++ make pkg-config nlohmann-json3-dev libgtest-dev libgmock-dev \
	libbenchmark-dev libjack-jackd2-dev
TEST_PACKAGES := valgrind clang python3 libclang-rt-dev chromium jackd2 pipewire pipewire-bin pipewire-jack wireplumber dbus sox libsndfile1
SCREENSHOT_PACKAGES := $(RUN_PACKAGES) pkg-config chromium
WINDOWS_PACKAGES := g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 \
	binutils-mingw-w64-x86-64 wine64

FUZZ_SECONDS ?= 60
# The fuzz targets, one a line in tests/fuzz/targets.txt.
FUZZ_TARGETS := $(shell sed 's/\#.*//' tests/fuzz/targets.txt)
# Left by tests/windows/setup_wine32.sh where it registered qemu-i386.
WINE32_NOTE := /run/asioloop-setup-wine32.registered
# Everything the native build can build; `make run` configures it without the
# tests, the benchmarks and the viewer.
FULL_BUILD := -DASIOLOOP_BUILD_TESTS=ON -DASIOLOOP_BUILD_BENCH=ON -DASIOLOOP_BUILD_VIEW=ON

.PHONY: all run-deps deps test-deps windows-deps screenshot-deps screenshots configure build windows sanitizers fuzz-build fuzz run test-build test test-repeat bench soak dist clean

all: build

# Installs the Debian packages that are missing when run as root; otherwise
# says which ones to install.
run-deps deps test-deps windows-deps screenshot-deps:
	@missing=""; \
	for p in $(if $(filter run-deps,$@),$(RUN_PACKAGES),$(if $(filter windows-deps,$@),$(WINDOWS_PACKAGES),$(if $(filter test-deps,$@),$(TEST_PACKAGES),$(if $(filter screenshot-deps,$@),$(SCREENSHOT_PACKAGES),$(DEBIAN_PACKAGES))))); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ $@ = deps -o $@ = screenshot-deps ] && ! command -v npm >/dev/null; then missing="$$missing nodejs npm"; fi; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	  else \
	    echo "Missing packages:$$missing"; \
	    echo "Install them with: sudo apt-get install$$missing"; \
	    exit 1; \
	  fi; \
	fi

configure: deps
	cmake --preset $(PRESET) $(if $(filter native,$(PRESET)),$(FULL_BUILD)) >/dev/null

build: configure
	cmake --build --preset $(PRESET)

# Only what it runs: the program and the stand-in.
run: run-deps
	cmake --preset native -DASIOLOOP_BUILD_TESTS=OFF -DASIOLOOP_BUILD_BENCH=OFF -DASIOLOOP_BUILD_VIEW=OFF >/dev/null
	cmake --build --preset native --target asioloop bassasio
	build/native/asioloop

# The Windows builds, cross-compiled; 32-bit Wine through user-mode
# emulation where it can be set up (its tests skip, saying why, where not).
windows: deps windows-deps
	cmake --preset win32 >/dev/null
	cmake --build --preset win32
	cmake --preset win64 >/dev/null
	cmake --build --preset win64
	@mkdir -p build; if bash tests/windows/setup_wine32.sh 2>build/wine32-unavailable.txt; then \
	  rm -f build/wine32-unavailable.txt; else cat build/wine32-unavailable.txt; fi

# The builds with AddressSanitizer and UndefinedBehaviorSanitizer, and with
# ThreadSanitizer; every test program of theirs runs from the native build's
# test run, which builds them again first.
sanitizers: deps test-deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan

# The libFuzzer targets (clang) of tests/fuzz/targets.txt. `make fuzz` runs
# each for FUZZ_SECONDS, as does the test run.
fuzz-build: deps test-deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz

fuzz: fuzz-build
	@for target in $(FUZZ_TARGETS); do \
	  echo "bash tests/fuzz/run_fuzz.sh build/fuzz/$$target $(FUZZ_SECONDS)"; \
	  bash tests/fuzz/run_fuzz.sh build/fuzz/$$target $(FUZZ_SECONDS) || exit 1; \
	done

# Everything the test run runs, built.
test-build: deps test-deps windows sanitizers fuzz-build
	cmake --preset native $(FULL_BUILD) -DASIOLOOP_WINDOWS_TESTS=ON -DASIOLOOP_SANITIZER_TESTS=ON -DASIOLOOP_FUZZ_TESTS=ON \
	  -DASIOLOOP_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	cmake --build --preset native

test: test-build
	@status=0; ctest --preset native || status=$$?; \
	if [ -s $(WINE32_NOTE) ] && [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then \
	  echo "Note: tests/windows/setup_wine32.sh registered qemu-i386 for every 32-bit x86 program on this machine,"; \
	  echo "since its kernel cannot run them itself. To undo: $$(cat $(WINE32_NOTE))"; \
	fi; exit $$status

# The cases whose names match R, N times in a row, with LOAD processes
# spinning beside them as CI's other cases would: for example
# `make test-repeat N=20 R=jack`. The summary names each case that failed.
N ?= 20
R ?= .
LOAD ?= 1
test-repeat: test-build
	bash tests/test_repeat.sh build/native $(N) '$(R)' $(LOAD)

# One table of the callbacks, the analysis, the report and a whole run beside
# their limits, then the real-time headroom runs.
bench: build
	bash bench/run_bench.sh $(BUILD)

# Ten minutes of 16 inputs in 24-bit (SOAK_SECONDS to change): every byte
# reaches its capture file, and memory stays at what the values need.
soak: build
	bash tests/soak/soak.sh $(BUILD)

# The zip: the three programs, README.txt and the docs the page and
# README.txt point to, images and all.
dist: deps windows-deps
	cmake --preset win32 >/dev/null
	cmake --build --preset win32
	rm -rf build/dist && mkdir -p build/dist/asioloop-$(VERSION)-win32
	cp build/win32/asioloop.exe build/win32/asioloop-view.exe build/win32/asioloop-repeat.exe \
	  build/dist/asioloop-$(VERSION)-win32/
	i686-w64-mingw32-strip build/dist/asioloop-$(VERSION)-win32/*.exe
	sed 's/$$/\r/' packaging/README.txt > build/dist/asioloop-$(VERSION)-win32/README.txt
	cp -r docs build/dist/asioloop-$(VERSION)-win32/docs
	cd build/dist && cmake -E tar cf ../../asioloop-$(VERSION)-win32.zip --format=zip asioloop-$(VERSION)-win32
	@echo "asioloop-$(VERSION)-win32.zip"

# The pictures of the page that the README and docs/figures.md show: a
# series of the runner on the simulated device, shot in Chromium 1280 pixels
# wide into docs/images. It builds the programs it runs, in a build folder
# that exists as it is, else in one without tests and benchmarks.
screenshots: screenshot-deps
	if [ -f build/native/CMakeCache.txt ]; then cmake --preset native -DASIOLOOP_BUILD_VIEW=ON >/dev/null; \
	else cmake --preset native -DASIOLOOP_BUILD_TESTS=OFF -DASIOLOOP_BUILD_BENCH=OFF -DASIOLOOP_BUILD_VIEW=ON >/dev/null; fi
	cmake --build --preset native --target asioloop asioloop-view asioloop-repeat bassasio
	@mkdir -p build/native/screenshots
	@if ! cmp -s tests/view/browser/package-lock.json build/native/screenshots/package-lock.json \
	    || [ ! -d build/native/screenshots/node_modules ]; then \
	  cp tests/view/browser/package.json tests/view/browser/package-lock.json build/native/screenshots/ && \
	  (cd build/native/screenshots && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error); fi
	node tests/view/browser/screenshot.mjs --bin build/native --modules build/native/screenshots/node_modules \
	  --out docs/images

clean:
	rm -rf build
