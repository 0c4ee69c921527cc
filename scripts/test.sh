#!/usr/bin/env bash
# Installs everything, then runs every test: the generated fonts' checks, the C++ core under
# ASan and UBSan, the Python surface with pytest, the type stubs against the built module, the
# Python tests again against sanitized builds of the module (GCC, then clang), and a short run
# of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON=${PYTHON:-python3}

bash scripts/setup.sh

# The C++ keeps to .clang-format (version 16: older ones break the binding's requires clauses).
find src bindings tests/cpp tests/fuzz -name '*.cpp' -o -name '*.hpp' | sort |
  xargs clang-format-16 --dry-run --Werror

# Runs the Python tests against the module built in $1, with the sanitizer runtime $2 preloaded:
# the interpreter is not instrumented, so ASan's runtime must be loaded before anything else.
# - detect_leaks=0: the interpreter keeps much of its memory until exit by design.
# - PYTHONMALLOC=malloc: every Python object comes from ASan's allocator, so a reference the
#   module drops once too often shows up as a use after free.
# - allocator_may_return_null=1: a request beyond what ASan can give fails as malloc would,
#   instead of stopping the run, so the test of an unobtainable canvas sees its MemoryError.
# - The leak test is deselected: it compares resident memory before and after many calls, and
#   under ASan that grows with the quarantine of freed blocks (256 MB) whatever the module does.
# A sanitizer report stops the interpreter with an error status (the builds do not recover).
sanitized_pytest() {
  local build=$1 runtime=$2
  env PYTHONPATH="$build" PYTHONMALLOC=malloc LD_PRELOAD="$runtime" \
    ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$PYTHON" - "$build" <<'PY'
import os, sys, pytest, tessary
module = os.path.realpath(tessary.__file__)
if os.path.dirname(module) != os.path.realpath(sys.argv[1]):
    sys.exit(f"expected the module of {sys.argv[1]}, imported {module}")
# Captured at the Python level only, so that a sanitizer's report reaches the terminal.
sys.exit(pytest.main(["-q", "--capture=sys", "tests/python", "--deselect",
                      "tests/python/test_robustness.py::TestRepetition::test_no_reference_or_memory_leaks"]))
PY
}

cmake -S . -B build/cpp-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSARY_BUILD_PYTHON=ON -DTESSARY_BUILD_TESTS=ON -DTESSARY_SANITIZE=ON \
  -DPython_EXECUTABLE="$(command -v "$PYTHON")" >/dev/null
cmake --build build/cpp-sanitize
"$PYTHON" fonts/check_fonts.py build/cpp-sanitize/fonts
# The shared chat corpus sits beside the checkout; the tests that read it fail without it.
if [ -d ../shared/corpus ]; then
  export TESSARY_CORPUS="$PWD/../shared/corpus"
fi
ctest --test-dir build/cpp-sanitize --output-on-failure -j2

"$PYTHON" -m pytest -q tests/python
"$PYTHON" -m mypy.stubtest tessary

# The same sanitized build's module (the core is compiled once for the C++ tests and it).
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build/cpp-sanitize/CMakeCache.txt)
sanitized_pytest build/cpp-sanitize "$("$cxx" -print-file-name=libasan.so) $("$cxx" -print-file-name=libubsan.so)"

# Clang's UBSan differs from GCC's: it also checks calls through mistyped function pointers and
# offsets applied to null pointers. Its core is also instrumented for coverage, so the fuzz
# targets are built beside the tests and the module.
cmake -S . -B build/clang-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTESSARY_BUILD_PYTHON=ON -DTESSARY_BUILD_TESTS=ON -DTESSARY_SANITIZE=ON \
  -DTESSARY_BUILD_FUZZERS=ON -DPython_EXECUTABLE="$(command -v "$PYTHON")" >/dev/null
cmake --build build/clang-sanitize
ctest --test-dir build/clang-sanitize --output-on-failure -j2
# Clang's ASan runtime carries UBSan's as well.
sanitized_pytest build/clang-sanitize "$(clang++ -print-file-name=libclang_rt.asan-x86_64.so)"
bash tests/fuzz/run.sh build/clang-sanitize 5 ${TESSARY_CORPUS:+"$TESSARY_CORPUS/chat-samples.jsonl"}
