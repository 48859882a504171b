#!/usr/bin/env bash
# The layer check passes on the sources and fails on a planted upward include,
# direct or through a shared test helper.
#   check-layers-test.sh <source dir>
set -euo pipefail
src="$1"
"$src/scripts/check-layers" --root "$src"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
dirs=()
for d in scripts platform ui core resources services rendering characters worldmap startup scripting app tests; do
  [ -d "$src/$d" ] && dirs+=("$d")
done
tar -C "$src" --exclude=fixtures --exclude='build*' -cf - "${dirs[@]}" | tar -C "$tmp" -xf -
"$tmp/scripts/check-layers" --root "$tmp"

# core including the orchestrators above it
echo '#include "startup/KEZApp.h"' > "$tmp/core/Planted.cpp"
if out="$("$tmp/scripts/check-layers" --root "$tmp")"; then
  echo "planted upward include was not reported"; exit 1
fi
grep -q 'core/Planted.cpp:1: includes startup/KEZApp.h' <<<"$out" || { echo "$out"; exit 1; }
rm "$tmp/core/Planted.cpp"

# an engine library including a higher engine library
echo '#include "platform/scene/GameObject.h"' > "$tmp/platform/loop/Planted.h"
if "$tmp/scripts/check-layers" --root "$tmp" >/dev/null; then
  echo "planted platform include was not reported"; exit 1
fi
rm "$tmp/platform/loop/Planted.h"

# a core test reaching services through a shared helper
mkdir -p "$tmp/tests/support" "$tmp/tests/core"
echo '#include "services/SocketConnection.h"' > "$tmp/tests/support/PlantedHelper.h"
echo '#include "tests/support/PlantedHelper.h"' > "$tmp/tests/core/PlantedTest.cpp"
if out="$("$tmp/scripts/check-layers" --root "$tmp")"; then
  echo "planted helper include was not reported"; exit 1
fi
grep -q 'tests/core/PlantedTest.cpp:1: includes tests/support/PlantedHelper.h' <<<"$out" || { echo "$out"; exit 1; }
echo "layer check: ok"
