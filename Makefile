# The two set-up commands (see README.md), each installing only what it needs:
#   make demo   a compiler, CMake and Ninja; builds the programs alone and runs the demo
#   make test   every test tool; builds and runs every test stage
.PHONY: demo test

demo:
	./tools/setup demo
	./tools/demo

test:
	./tools/setup test
	./tools/test
