# SPDX-License-Identifier: MIT
# The two everyday commands:
#   make run    install what is missing, build, start Tickvane
#   make test   install what is missing, build, run every test headless
#   make package  build the Debian package tickvane_<version>_<arch>.deb in $(BUILD)/
#   make windows  cross-build the Windows core and back ends in $(BUILD)-windows/
BUILD ?= build
WINDOWS_BUILD ?= $(BUILD)-windows
JOBS ?= $(shell nproc)

.PHONY: run test build deps test-deps format lint bench clean install package windows

deps:
	@tools/install-deps run

test-deps:
	@tools/install-deps test

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(WINDOWS_BUILD)/CMakeCache.txt:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake

windows: $(WINDOWS_BUILD)/CMakeCache.txt
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

run: deps
	@$(MAKE) --no-print-directory build
	$(BUILD)/host/tickvane

test: test-deps
	@$(MAKE) --no-print-directory build
	tools/check-format
	tools/check-js
	tools/check-tidy $(BUILD)
	cd $(BUILD) && ctest --output-on-failure --timeout 600 -j 3
	@$(MAKE) --no-print-directory windows
	cd $(WINDOWS_BUILD) && ctest --output-on-failure --timeout 300 -j 4

install: build
	cmake --install $(BUILD)

package:
	@tools/install-deps package
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && cpack

format:
	clang-format -i $$(git ls-files '*.cc' '*.h')
	git ls-files -z '*.js' '*.mjs' | xargs -0 node_modules/.bin/prettier --write --log-level warn

lint: build
	TKV_TIDY=all TKV_TIDY_JOBS=$(JOBS) tools/check-tidy $(BUILD)

bench: build
	bench/run-all $(BUILD)

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD)
