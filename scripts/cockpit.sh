#!/usr/bin/env bash
# The desktop on the sample benches: registers the component library just
# built (in the user's settings store, as `faultbox register` does), makes
# a KR60 and a KR40 bench document with a pattern each and an experiment
# holding both, and starts faultbox-cockpit on them with the simulated
# benches. Nothing on a real bench is switched. Arguments after the build
# folder go to faultbox-cockpit (`--screenshot DIR` renders the pictures of
# docs/cockpit.md and exits).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
source=$(cd "$(dirname "$0")/.." && pwd)
fb="$build/apps/faultbox/faultbox"
cockpit="$build/apps/faultbox-cockpit/faultbox-cockpit"
if [[ ! -x $cockpit ]]; then
  echo "faultbox-cockpit was not built: it needs Qt 6 (qt6-base-dev) and FAULTBOX_GUI=ON" >&2
  exit 1
fi
export NORVIK_ROOT="$build/data/norvik"

work="$build/cockpit"
rm -rf "$work"
mkdir -p "$work"
cp "$source"/data/kr60_bench.csv "$source"/data/kr60_additional.csv "$source"/data/kr40_bench.csv "$work"/
cd "$work"
"$fb" -q doc new --pin-file kr60_bench.csv --author Demo chassis.fsa
"$fb" -q pattern create chassis.fsa "Wheel sensors"
"$fb" -q pattern add-pins chassis.fsa "Wheel sensors" --pin ABS_ESP 1 --pin ABS_ESP 2 --pin ABS_ESP 3 --pin ABS_ESP 4
"$fb" -q pattern set-class chassis.fsa "Wheel sensors" --pin ABS_ESP 1 --pin ABS_ESP 2 1
if [[ " $* " == *" --screenshot "* ]]; then
  # The pictures show a pin that left the pin file after the pattern took it.
  sed -i '/^4;ABS_ESP;/d' kr60_bench.csv
fi
"$fb" -q doc new --pin-file kr40_bench.csv --author Demo body.fss
"$fb" -q pattern create body.fss "Door lock"
"$fb" -q pattern add-pins body.fss "Door lock" --pin DCU_FL X1.3 --pin DCU_FL X1.4
"$fb" -q pattern set-class body.fss "Door lock" --pin DCU_FL X1.3 2
"$fb" -q pattern config body.fss "Door lock" --pin DCU_FL X1.4 3 1
cat >bench.fbexp <<'END'
{
  "format": "faultbox-experiment",
  "version": 1,
  "documents": ["chassis.fsa", "body.fss"]
}
END

"$fb" register
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
  echo "No display: set DISPLAY, or QT_QPA_PLATFORM=offscreen to only check that it starts." >&2
fi
# The documents name their pin files relative to themselves: start from here.
echo "Starting faultbox-cockpit on $work/bench.fbexp with the simulated benches"
exec "$cockpit" --hardware sim "$@" "$work/bench.fbexp"
