# The two commands of the README. Each does its own set-up.
.PHONY: demo test deps

deps:
	scripts/install-deps

# Builds the tool and starts it against the scale simulator.
demo: deps
	cmake --preset dev
	cmake --build --preset dev
	scripts/demo

# Builds and runs every test, then again under AddressSanitizer and UBSan,
# then each fuzz target for 15 s from its seed corpus.
test: deps
	cmake --preset dev
	cmake --build --preset dev
	ctest --preset dev
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan
	scripts/fuzz 15
