# The set-up commands (see README.md), each installing only what it needs:
#   make demo   a compiler, CMake and Ninja; builds the programs alone and runs the demo
#   make test   every test tool; builds and runs every test stage
#   make web    Emscripten and the page's npm packages; builds the web page into build/web
.PHONY: demo test web

demo:
	./tools/setup demo
	./tools/demo

test:
	./tools/setup test
	./tools/test

web:
	./tools/setup web
	cmake --preset web
	cmake --build --preset web -j $$(nproc)
