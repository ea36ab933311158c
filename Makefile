# make: installs what is missing and builds the shipped binaries into dist/.
# make test: installs what is missing, builds the test build and runs every test under Wine.
.PHONY: all dist test clean

all: dist

dist:
	tools/build.sh release

test:
	tools/build.sh test
	tools/test.sh build/x86_64

clean:
	rm -rf build dist
