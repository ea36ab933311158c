# make: installs what is missing and builds the shipped binaries into dist/.
# make test: installs what is missing, builds the test build and runs every test under Wine.
# make test32: the same tests on the shipped 32-bit modules (slower: emulated).
.PHONY: all dist test test32 clean

all: dist

dist:
	tools/build.sh release

test:
	tools/build.sh test
	tools/test.sh build/x86_64

# The same suite on the shipped 32-bit modules, through the i386 Wine loader under qemu.
test32: dist
	tools/build.sh test32
	tools/test32.sh build/i686-test

clean:
	rm -rf build dist
