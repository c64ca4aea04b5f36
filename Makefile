# The set-up commands: `make demo`, `make test` and `make web` (see README.md).
.PHONY: demo test web

demo:
	./tools/setup
	./tools/demo

test:
	./tools/setup
	./tools/test

web:
	./tools/setup
	cmake --preset web
	cmake --build --preset web -j $$(nproc)
