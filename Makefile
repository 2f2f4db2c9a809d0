# The two commands of the README, and the packages. Each does its own set-up.
.PHONY: demo test package deps windows

deps:
	scripts/install-deps

# Builds the tool and its simulator, no tests, and starts them.
demo: deps
	cmake --preset dev
	cmake --build --preset dev --target qan-setup-tool qan-scalesim
	scripts/demo

# Builds the .deb and the portable .tar.gz, then the Windows zip and
# installer, into build/packages. The Windows build makes Qt for MinGW first
# when it is not in its cache (once: about 21 minutes on eight cores).
package: deps
	cmake --preset package
	cmake --build --preset package
	cpack --preset package
	scripts/windows/build

# The Windows program, its packages and its tests under Wine.
windows: deps
	scripts/windows/test

# Installs what is needed, builds the packages, runs every test, then again
# under AddressSanitizer and UBSan, then each fuzz target for 15 s from its
# seed corpus, the same mutations each time, then the Windows program's tests
# under Wine, then installs, tries and removes the package; ends with each
# stage's time and one line, "N passed, N failed", over all of it.
test:
	scripts/test
