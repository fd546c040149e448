# make         build both flavours (build/host: i686, build/mips: the receiver's mipsel)
# make demo    run the plug-in on the emulated receiver with the shipped demo scenario
# make check   build both flavours and run every test, i686 natively and mipsel under qemu
# make check also runs the i686 tests under ASan and UBSan (build/asan) and a scenario under
#              valgrind's memory checker
# make font    regenerate the built-in font, data/Arial_14.cpp, with tools/fontgen (run by hand)
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps host mips asan demo check check-host check-mips check-asan check-memcheck font \
        check-font clean

all: host mips

deps:
	@scripts/install-deps

build/host/CMakeCache.txt: | deps
	cmake -S . -B build/host -DCMAKE_TOOLCHAIN_FILE=cmake/i686.cmake $(CMAKE_FLAGS) >/dev/null
build/mips/CMakeCache.txt: | deps
	cmake -S . -B build/mips -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel.cmake $(CMAKE_FLAGS) >/dev/null
build/asan/CMakeCache.txt: | deps
	cmake -S . -B build/asan -DCMAKE_TOOLCHAIN_FILE=cmake/i686.cmake -DSANITIZE=address,undefined \
	  $(CMAKE_FLAGS) >/dev/null

host: build/host/CMakeCache.txt
	cmake --build build/host -j $(JOBS)
mips: build/mips/CMakeCache.txt
	cmake --build build/mips -j $(JOBS)
asan: build/asan/CMakeCache.txt
	cmake --build build/asan -j $(JOBS)

demo: host
	scripts/demo build/host

check: check-font check-host check-mips check-asan check-memcheck
check-host: host
	cd build/host && ctest --output-on-failure -j $(JOBS)
check-mips: mips
	cd build/mips && ctest --output-on-failure -j $(JOBS)
check-asan: asan
	cd build/asan && ctest --output-on-failure -j $(JOBS)
check-memcheck: host
	scripts/memcheck build/host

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
