# make         build both flavours (build/host: i686, build/mips: the receiver's mipsel)
# make demo    run the plug-in on the emulated receiver with the shipped demo scenario
# make check   build both flavours and run every test, i686 natively and mipsel under qemu
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps host mips demo check check-host check-mips clean

all: host mips

deps:
	@scripts/install-deps

build/%/CMakeCache.txt: | deps
	cmake -S . -B build/$* -DCMAKE_TOOLCHAIN_FILE=cmake/$(if $(filter host,$*),i686,mipsel).cmake $(CMAKE_FLAGS) >/dev/null

host: build/host/CMakeCache.txt
	cmake --build build/host -j $(JOBS)
mips: build/mips/CMakeCache.txt
	cmake --build build/mips -j $(JOBS)

demo: host
	scripts/demo build/host

check: check-host check-mips
check-host: host
	cd build/host && ctest --output-on-failure -j $(JOBS)
check-mips: mips
	cd build/mips && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build
