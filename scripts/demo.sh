#!/usr/bin/env bash
# Installs everything, then runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
"${PYTHON:-python3}" examples/demo.py "$@"
