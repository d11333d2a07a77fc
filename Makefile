# The README's two commands. Each installs what is missing, configures, builds, then runs.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test bench fuzz deps configure build blender-addon clean

run: build
	./$(BUILD_DIR)/app/ripplesmith

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BUILD_DIR)-bench -DCMAKE_BUILD_TYPE=Release -DRIPPLESMITH_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR)-bench -j $(JOBS) --target ripplesmith-bench ripplesmith-png-bench ripplesmith-export-bench ripplesmith-python-bench \
	  ripplesmith-loop-bench
	./$(BUILD_DIR)-bench/bench/ripplesmith-bench
	./$(BUILD_DIR)-bench/bench/ripplesmith-png-bench
	./$(BUILD_DIR)-bench/bench/ripplesmith-export-bench
	./$(BUILD_DIR)-bench/bench/ripplesmith-python-bench
	./$(BUILD_DIR)-bench/bench/ripplesmith-loop-bench
	@# igzip against the writers' deflaters, built only where CMake found ISA-L
	if cmake --build $(BUILD_DIR)-bench --target help | grep -q ripplesmith-deflate-bench; then \
	  cmake --build $(BUILD_DIR)-bench -j $(JOBS) --target ripplesmith-deflate-bench && \
	  ./$(BUILD_DIR)-bench/bench/ripplesmith-deflate-bench; \
	else echo "ripplesmith-deflate-bench skipped: ISA-L (libisal-dev) not found"; fi

# Every fuzzer, built with clang, AddressSanitizer and UBSan in a build folder of its own, run for
# FUZZ_SECONDS each; what they find is kept in fuzz/corpus, which `make test` replays.
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake -S . -B $(BUILD_DIR)-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DRIPPLESMITH_FUZZ=ON -DRIPPLESMITH_SANITIZE=address,undefined -DRIPPLESMITH_TESTS=OFF \
	  -DRIPPLESMITH_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR)-fuzz -j $(JOBS) --target ripplesmith-fuzzers
	bash scripts/run-fuzzers.sh $(BUILD_DIR)-fuzz $(FUZZ_SECONDS)

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The Blender add-on as the zip that Blender's Edit > Preferences > Add-ons > Install takes.
blender-addon: configure
	cmake --build $(BUILD_DIR) --target blender-addon
	@echo "Blender add-on: $(BUILD_DIR)/blender/ripplesmith-blender-addon.zip"

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench $(BUILD_DIR)-fuzz
