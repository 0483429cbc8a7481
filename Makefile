# The two everyday commands: `make test` and `make demo`.
BUILD_DIR ?= build
BUILD_TYPE ?= Debug
JOBS ?= $(shell nproc)
# More ctest options, e.g. CTEST_FLAGS='-R tst_ymodem'
CTEST_FLAGS ?=

.PHONY: all deps configure build test test-asan demo bench package screenshots clean

all: build

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

# PNGs of the windows rendered offscreen: $(BUILD_DIR)/screenshots
screenshots: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -R '^test_app_screenshots$$'

# The whole suite again under the address and undefined-behaviour sanitizers (folder build-asan).
test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

demo: build
	scripts/demo $(BUILD_DIR)

bench: deps
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
	cmake --build build-release -j $(JOBS)
	scripts/bench build-release

# The Debian package, from a release build: build-release/quorlink_<version>_<arch>.deb
package: deps
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
	cmake --build build-release -j $(JOBS)
	cmake --build build-release --target package

clean:
	rm -rf $(BUILD_DIR) build-release build-asan
