#!/usr/bin/env bash
# Installs everything, then runs every test: the generated fonts' checks, the C++ core under
# ASan and UBSan, the Python surface with pytest, and the type stubs against the built module.
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON=${PYTHON:-python3}

bash scripts/setup.sh

cmake -S . -B build/cpp-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSARY_BUILD_PYTHON=OFF -DTESSARY_BUILD_TESTS=ON -DTESSARY_SANITIZE=ON \
  -DPython_EXECUTABLE="$(command -v "$PYTHON")" >/dev/null
cmake --build build/cpp-sanitize
"$PYTHON" fonts/check_fonts.py build/cpp-sanitize/fonts
# The shared chat corpus sits beside the checkout when there is one; tests skip it otherwise.
if [ -d ../shared/corpus ]; then
  export TESSARY_CORPUS="$PWD/../shared/corpus"
fi
ctest --test-dir build/cpp-sanitize --output-on-failure -j2

"$PYTHON" -m pytest -q tests/python
"$PYTHON" -m mypy.stubtest tessary
