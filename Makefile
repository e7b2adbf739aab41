# SPDX-License-Identifier: MIT
# Thin wrapper over CMake: `make run` and `make test` configure build/ on first use.
BUILD ?= build
JOBS ?= $(shell nproc)
RUN_DIR ?= run
DOOR ?= oneliner
PREFIX ?= /usr/local

.PHONY: all build run test clean fuzz sanitize bench install docs

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# A local session of a door (DOOR=oneliner unless told) in this terminal; its files live in run/.
run: build
	@mkdir -p $(RUN_DIR)
	cd $(RUN_DIR) && PCEXPRESS=$${PCEXPRESS:-$(CURDIR)/$(RUN_DIR)} $(CURDIR)/$(BUILD)/$(DOOR)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The kit's headers, libraries, find_package(torvex) and torvex.pc under PREFIX.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The API reference in build/docs/html/; fails on any Doxygen warning.
docs: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target docs

sanitize:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTORVEX_SANITIZE=ON -DTORVEX_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) -LE e2e -E _NOT_BUILT

fuzz:
	CXX=clang++ CC=clang cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DTORVEX_FUZZ=ON -DTORVEX_BENCH=OFF -DTORVEX_E2E=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzzers

clean:
	rm -rf $(BUILD) build-asan build-fuzz
