#!/usr/bin/env bash
# Installs what the build needs (see scripts/setup.sh), then runs the demo with the project
# venv's interpreter and prints the picture's path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh demo
echo "demo: rendering"
.venv/bin/python examples/demo.py "$@"
