#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite: unit, integration and
# the end-to-end tests, which start their own X server. Not the package test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
cd build
# The package test needs root and the package mirror; CI runs it on its own.
ctest --output-on-failure -j"$(nproc)" -LE package
