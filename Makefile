# The two commands of the README, and the packages. Each does its own set-up.
.PHONY: demo test package deps

deps:
	scripts/install-deps

# Builds the tool and its simulator, no tests, and starts them.
demo: deps
	cmake --preset dev
	cmake --build --preset dev --target qan-setup-tool qan-scalesim
	scripts/demo

# Builds the .deb and the portable .tar.gz into build/packages.
package: deps
	cmake --preset package
	cmake --build --preset package
	cpack --preset package

# Builds and runs every test, then again under AddressSanitizer and UBSan,
# then each fuzz target for 15 s from its seed corpus, the same mutations each
# time, then installs, tries and removes the package; ends with one line,
# "N passed, N failed", over all of it.
test: deps package
	scripts/test
