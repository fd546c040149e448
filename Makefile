# make         build both flavours (build/host: i686, build/mips: the receiver's mipsel)
# make demo    preview the demo's settings file over the demo evening (demo/) with scripts/try
# make try SETTINGS=FILE [EVENING=FILE] [TRY_OPTIONS=...]   preview your own settings file
#              (TRY_OPTIONS=--no-settings in place of SETTINGS: a first start without one)
# make tap     build only the file to copy to a receiver, build/mips/Vesperon.tap
# make check   build both flavours and run every test, i686 natively and mipsel under qemu
# make check also runs the i686 tests under ASan and UBSan (build/asan), a scenario under
#              valgrind's memory checker, and the receiver's file on uClibc-ng's loader (check-uclibc)
# make fuzz    build the fuzz targets and fuzz them (FUZZ_SECONDS=600 FUZZ_TARGET=ini for one)
# make bench   count the instructions of fixed scenarios under callgrind (i686) and the receiver
#              file's size, beside the simpler ways; check-bench (part of make check) builds the
#              commit bench/baseline.txt names, measures it in the same run and fails when a figure
#              grows more than 3 % over it; bench-baseline records the committed tree in the file
# make font    regenerate the built-in font, data/Arial_14.cpp, with tools/fontgen (run by hand)
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Inside make check's pool (see check) a build takes its jobs from the pool; alone, JOBS of its own.
BUILD_JOBS = $(if $(findstring jobserver,$(MAKEFLAGS)),,-j $(JOBS))

.PHONY: all deps host mips asan preview-build FORCE tap demo try check check-host check-mips check-asan check-memcheck font \
        check-uclibc check-parts check-font check-fuzz fuzzers fuzz bench check-bench bench-baseline \
        clean

all: host mips

deps:
	@scripts/install-deps

# A tool chain file's flags reach only a fresh cache, so a changed one configures afresh.
build/host/CMakeCache.txt: cmake/i686.cmake | deps
	@rm -f $@ && cmake -S . -B build/host -DCMAKE_TOOLCHAIN_FILE=cmake/i686.cmake \
	  $(CMAKE_FLAGS) >/dev/null
build/mips/CMakeCache.txt: cmake/mipsel.cmake | deps
	@rm -f $@ && cmake -S . -B build/mips -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel.cmake \
	  $(CMAKE_FLAGS) >/dev/null
build/asan/CMakeCache.txt: cmake/i686.cmake | deps
	@rm -f $@ && cmake -S . -B build/asan -DCMAKE_TOOLCHAIN_FILE=cmake/i686.cmake \
	  -DSANITIZE=address,undefined \
	  $(CMAKE_FLAGS) >/dev/null

host: build/host/CMakeCache.txt
	+cmake --build build/host $(BUILD_JOBS)
mips: build/mips/CMakeCache.txt
	+cmake --build build/mips $(BUILD_JOBS)
asan: build/asan/CMakeCache.txt
	+cmake --build build/asan $(BUILD_JOBS)

# The preview needs only the host emulator, fwdat and the plug-in; the build's output is shown
# only when it fails. CMake takes half a second to find them up to date, so make looks first: the
# build runs when a file they are made of (or a folder of them, which a file added or removed
# touches) is newer than the last build's stamp, or one of them is missing.
PREVIEW_TOOLS := build/host/tmsemu build/host/fwdat build/host/Vesperon.tap
PREVIEW_SOURCES := CMakeLists.txt cmake/i686.cmake \
  $(shell find emulator plugin lib data platform tools/fwdat)
PREVIEW_STAMP := build/host/preview-build.stamp
$(PREVIEW_STAMP): $(PREVIEW_SOURCES) build/host/CMakeCache.txt \
                  $(if $(filter-out $(wildcard $(PREVIEW_TOOLS)),$(PREVIEW_TOOLS)),FORCE)
	@log=build/host/preview-build.log; \
	cmake --build build/host -j $(JOBS) --target tmsemu fwdat vesperon_tap -- --no-print-directory \
	  > $$log 2>&1 || { cat $$log; exit 1; }; \
	if grep -q -e Building -e Linking $$log; then echo "built tmsemu, fwdat and Vesperon.tap in build/host"; \
	else echo "build/host: tmsemu, fwdat and Vesperon.tap are up to date"; fi; \
	touch $@ build/host/preview-build.told
preview-build: $(PREVIEW_STAMP)
	@rm build/host/preview-build.told 2>/dev/null || \
	echo "build/host: tmsemu, fwdat and Vesperon.tap are up to date"
FORCE:

# The receiver's plug-in alone, without the emulator and tests of the mipsel tree.
tap: build/mips/CMakeCache.txt
	@log=build/mips/tap-build.log; \
	cmake --build build/mips -j $(JOBS) --target vesperon_tap -- --no-print-directory \
	  > $$log 2>&1 || { cat $$log; exit 1; }; \
	echo "the plug-in to copy to the receiver: build/mips/Vesperon.tap"

demo: preview-build
	@mkdir -p build/demo && build/host/fwdat write demo/firmware.txt build/demo/FirmwareTMS.dat
	@scripts/try --firmware-dat build/demo/FirmwareTMS.dat --out build/demo demo/Vesperon.ini demo/evening

# Paths are taken from the folder make runs in, the tree's top. They reach the shell through the
# environment, whole, so that they may hold spaces.
export SETTINGS EVENING
try: preview-build
	@case " $(TRY_OPTIONS) " in *" --no-settings "*) ;; *) test -n "$$SETTINGS" || \
	  { echo "usage: make try SETTINGS=FILE|TRY_OPTIONS=--no-settings [EVENING=FILE]" \
	    "[TRY_OPTIONS='--language de']"; exit 2; };; esac
	@scripts/try $${SETTINGS:+"$$SETTINGS"} $${EVENING:+"$$EVENING"} $(TRY_OPTIONS)

# The parts of make check run side by side, their builds sharing one pool of JOBS jobs; each
# part's output is shown whole when it ends. The test runs of the flavours, the fuzzing and the
# bench overlap the builds still going.
check:
	@+$(MAKE) --no-print-directory -j $(JOBS) --output-sync=target check-parts
check-parts: check-font check-host check-mips check-uclibc check-fuzz check-asan check-memcheck check-bench
check-host: host
	cd build/host && ctest --output-on-failure -j $(JOBS)
check-mips: mips
	cd build/mips && ctest --output-on-failure -j $(JOBS)
check-asan: asan
	cd build/asan && ctest --output-on-failure -j $(JOBS)
check-memcheck: host
	scripts/memcheck build/host
# The third receiver: the receiver's plug-in under a firmware stand-in on uClibc-ng, the
# receivers' kind of C library, and its loader (tests/uclibc). The library is built once for its
# recipe and kept in the user's cache. It takes the flavours' whole builds, which make check's
# other parts share, so that no two builds of one tree run at once.
check-uclibc: host mips
	python3 tests/uclibc/run.py build/uclibc build/mips/Vesperon.tap build/host/fwdat

# The fuzz targets: a project of their own, built with clang's libFuzzer for the 32-bit host.
FUZZ_SECONDS ?= 30
FUZZ_TARGET ?=
build/fuzz/CMakeCache.txt: fuzz/clang-i686.cmake cmake/i686.cmake | deps
	@rm -f $@ && cmake -S fuzz -B build/fuzz -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/fuzz/clang-i686.cmake \
	  >/dev/null
fuzzers: build/fuzz/CMakeCache.txt
	+cmake --build build/fuzz $(BUILD_JOBS)
fuzz: fuzzers
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGET)
# Replays every seed corpus and fuzzes each target for 30 seconds.
check-fuzz: fuzzers
	fuzz/run.sh build/fuzz 30

BENCH_HOST ?= build/host
BENCH_MIPS ?= build/mips
bench: host mips
	python3 bench/bench.py $(BENCH_HOST) $(BENCH_MIPS)
# The baseline's commit is built in build/bench-base/COMMIT and measured beside the tree.
check-bench: host mips
	JOBS=$(JOBS) python3 bench/bench.py $(BENCH_HOST) $(BENCH_MIPS) --check bench/baseline.txt
bench-baseline: host mips
	python3 bench/bench.py $(BENCH_HOST) $(BENCH_MIPS) --write bench/baseline.txt

FONT_FILE ?= /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf
FONTGEN := build/fontgen/fontgen
FONTGEN_SOURCES := $(wildcard tools/fontgen/*.cpp tools/fontgen/*.h)

# The generator runs on the build machine, so it is built natively, outside CMake's 32-bit trees.
$(FONTGEN): $(FONTGEN_SOURCES) | deps
	mkdir -p $(@D)
	g++ -std=c++20 -O2 -Wall -Wextra -o $@ $(filter %.cpp,$^) $$(pkg-config --cflags --libs freetype2)

font: $(FONTGEN)
	$(FONTGEN) $(FONT_FILE) data/Arial_14.cpp

# The committed font must be what the generator makes of the font file today.
check-font: $(FONTGEN)
	@tmp=$$(mktemp) && trap 'rm -f "$$tmp"' EXIT && $(FONTGEN) $(FONT_FILE) "$$tmp" && \
	{ cmp -s "$$tmp" data/Arial_14.cpp || \
	  { echo "data/Arial_14.cpp is not what tools/fontgen makes of $(FONT_FILE): make font"; exit 1; }; }

clean:
	rm -rf build
