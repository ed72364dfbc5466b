# Thin wrapper around CMake: `make demo` builds the tool and runs it on the
# bundled example (a C++20 compiler and CMake are all it needs); `make test`
# builds and runs every test (GoogleTest and Python 3 too).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all demo test clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

demo:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPARENTAGE_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target parentage_tool
	rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo
	cp examples/input.txt examples/param.txt $(BUILD)/demo/
	cd $(BUILD)/demo && ../parentage --assignments assignments.tsv --loci loci.tsv --report report.html
	@echo "Results written to $(BUILD)/demo: pair.txt, mother.txt, father.txt, without.txt, assignments.tsv, loci.tsv, rates.tsv, report.html"

test:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPARENTAGE_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
