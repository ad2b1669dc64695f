#!/usr/bin/env python3
"""How many planted faults do the tests catch?

Applies a fixed list of single-line mutations to the core sources one at a
time, rebuilds only what changed, runs the tests that could notice and counts
a mutation as caught when any of them fails. A mutation the focused run lets
through is tried once more against every test (the desktop's and the Python
module's included), so a survivor really survived the whole suite. The source file is restored after
every mutation, also when the build fails or the run is interrupted.

    scripts/mutation-check.py [--build build] [--only NAME ...] [--list]

Run it on a built tree (`make build`); it prints one line per mutation and
"caught N of M" at the end. The focused runs leave the Python tests out: they
take as long as everything else together.
"""

import argparse
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# What every focused run builds: the test program needs the command line,
# the simulator and the CAN hub programs it drives.
CORE_TARGETS = ["faultbox_tests"]
ALL_TARGETS = ["faultbox_tests", "faultbox_gui_tests", "faultbox_python"]
# Left out of the focused runs (see above).
EXCLUDED = "python_tests"

KR60 = "KR60|CAN|Can|Frames|Faults|Fiu|Automation|Cli|Sim|Modules|Report|Wait|Transfer"
KR40 = "KR40|Seriel|Serial|Bytes|Boards|Cli|Sim|Transfer|Wait"
INTERLOCK = "Interlock|KR60|Pattern|Requirement|Choice|Cli|Automation"

# (name, file, line as it is, line as the mutation makes it, tests to run).
# A replacement of None swaps the line with the next one (two frames or
# bytes sent in the other order).
MUTATIONS = [
    ("answer-accepted-flipped", "src/comm/QFCCANMessage.cpp",
     "if (masked == kAnswerAccepted) return AnswerStatus::kAccepted;",
     "if (masked != kAnswerAccepted) return AnswerStatus::kAccepted;", KR60),
    ("can-identifier-address-off-by-one", "src/comm/QFCCANMessage.cpp",
     "return ((offset & kOffsetBits) << kOffsetShift) | TypeCodeOf(moduleType) | (address & kAddressMask);",
     "return ((offset & kOffsetBits) << kOffsetShift) | TypeCodeOf(moduleType) | ((address + 1) & kAddressMask);",
     KR60),
    ("can-wait-silence-verdict-dropped", "src/comm/QFCCANTransferInterface.cpp",
     "if (!lastLook) lastPassTimedOut = result == E_FAULTBOX_TIME_OUT;",
     ";", KR60),
    ("can-full-queue-signal-dropped", "src/comm/QFCCANTransferInterface.cpp",
     "if (count == kReceiveRoom) receiveEvent_->Set();",
     ";", KR60),
    ("kr60-commit-order-swapped", "src/patterns/kr60/QFCKR60FailurePatternTransfer.cpp",
     "activate ? std::array<std::uint32_t, 3>{kModuleRSIM, kModuleLOAD, kModuleFIU}",
     "activate ? std::array<std::uint32_t, 3>{kModuleFIU, kModuleLOAD, kModuleRSIM}", KR60),
    ("kr60-high-load-channel-bit-off-by-one", "src/patterns/kr60/QFCCANMessageBuilder.cpp",
     ": 32 + kLoadRelaysPerChannel * (channel - 6) + relay;",
     ": 31 + kLoadRelaysPerChannel * (channel - 6) + relay;", KR60),
    ("kr60-interlock-external-use-flipped", "src/patterns/kr60/QFCKR60FailurePatternSafetyInterlock.cpp",
     "[](std::uint32_t value) { return value == 1; }))",
     "[](std::uint32_t value) { return value != 1; }))", INTERLOCK),
    ("kr40-execute-byte-off-by-one", "src/patterns/kr40/QFCSerielleMessageBuilder.cpp",
     "constexpr std::uint32_t kExecuteA = 0x51;",
     "constexpr std::uint32_t kExecuteA = 0x52;", KR40),
    ("kr80-class-limit-off-by-one", "src/patterns/kr40/QFCSerielleMessageBuilder.cpp",
     "if (activate && (failureClassId < 1 || failureClassId > 3)) {",
     "if (activate && (failureClassId < 1 || failureClassId > 4)) {", KR40),
    ("kr40-state-and-relay-bytes-swapped", "src/patterns/kr40/QFCSerielleMessageBuilder.cpp",
     "Append(messages, QFCSerielleMessage::kKindState, a, activate ? ((state | kStateA) & 0xFF) : kStateA);",
     None, KR40),
    ("kr40-last-relay-refused", "src/comm/QFCSerielleMessage.cpp",
     "if (relay < kFirstRelay || relay > kLastRelay) return false;",
     "if (relay < kFirstRelay || relay >= kLastRelay) return false;", KR40),
    ("serial-wrong-answer-reported-as-time-out", "src/comm/QFCSerielleTransferInterface.cpp",
     "return bytesCame ? E_FAULTBOX_TRANSMITED_MSG_WAS_NOT_RESPONDING : E_FAULTBOX_TIME_OUT;",
     "return E_FAULTBOX_TIME_OUT;", KR40),
    ("kr40-sim-fault-one-answer-late", "sim/kr40/KR40Simulator.cpp",
     "const bool faulty = answersSinceFault_++ >= fault_.afterAnswers;",
     "const bool faulty = answersSinceFault_++ > fault_.afterAnswers;", KR40),
    ("kr60-sim-broadcast-commit-answers-idle-modules", "sim/kr60/KR60Simulator.cpp",
     "if (command == Command::kCommit && address == 0 && !module.pending) continue;",
     ";", KR60),
]


def mutate(text, original, replacement):
    """The file's text with the one line holding `original` mutated."""
    lines = text.split("\n")
    hits = [i for i, line in enumerate(lines) if original in line]
    if len(hits) != 1:
        raise ValueError(f"expected the line once, found it {len(hits)} times: {original}")
    i = hits[0]
    if replacement is None:
        lines[i], lines[i + 1] = lines[i + 1], lines[i]
    else:
        indent = lines[i][: len(lines[i]) - len(lines[i].lstrip())]
        lines[i] = indent + replacement if replacement == ";" else lines[i].replace(original, replacement)
    return "\n".join(lines)


def run(command, cwd, timeout):
    try:
        return subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout, start_new_session=True).returncode
    except subprocess.TimeoutExpired:
        return -1


def build(build_dir, targets):
    env_build = ["cmake", "--build", str(build_dir), "-j2", "--target", *targets]
    return run(env_build, ROOT, 1800) == 0


def tests_fail(build_dir, regex, exclude):
    """The tests that failed (empty when all passed)."""
    command = ["ctest", "-j2", "--stop-on-failure", "--timeout", "120"]
    if regex:
        command += ["-R", regex]
    if exclude:
        command += ["-E", exclude]
    failed_log = build_dir / "Testing" / "Temporary" / "LastTestsFailed.log"
    failed_log.unlink(missing_ok=True)
    # ctest answers 8 when a test failed and 0 when all passed.
    if run(command, build_dir, 1800) == 0:
        return []
    if not failed_log.exists():
        return ["(ctest did not finish)"]
    # Lines read "NUMBER:NAME".
    return [line.split(":", 1)[-1] for line in failed_log.read_text().split("\n") if line]


def check(build_dir, name, path, original, replacement, regex):
    source = ROOT / path
    pristine = source.read_text()
    mutated = mutate(pristine, original, replacement)
    try:
        source.write_text(mutated)
        if not build(build_dir, CORE_TARGETS):
            return "caught (does not build)", []
        if failed := tests_fail(build_dir, regex, EXCLUDED):
            return "caught", failed
        if not build(build_dir, ALL_TARGETS):
            return "caught (does not build)", []
        if failed := tests_fail(build_dir, None, None):
            return "caught (outside its focus)", failed
        return "SURVIVED", []
    finally:
        source.write_text(pristine)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="configured and built build directory")
    parser.add_argument("--only", nargs="*", help="run only these mutations")
    parser.add_argument("--list", action="store_true", help="print the mutations and stop")
    args = parser.parse_args()
    build_dir = (ROOT / args.build).resolve()
    chosen = [m for m in MUTATIONS if not args.only or m[0] in args.only]
    if args.list:
        for name, path, original, replacement, _ in chosen:
            change = "swapped with the next line" if replacement is None else f"-> {replacement}"
            print(f"{name}: {path}: {original} {change}")
        return 0
    # A Ctrl-C reaches the finally clause above, which puts the source back.
    signal.signal(signal.SIGTERM, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt()))
    os.environ.setdefault("CCACHE_BASEDIR", str(ROOT))
    os.environ.setdefault("CCACHE_NOHASHDIR", "1")
    started = time.monotonic()
    caught = 0
    for name, path, original, replacement, regex in chosen:
        verdict, failed = check(build_dir, name, path, original, replacement, regex)
        caught += verdict.startswith("caught")
        # The first test that failed says what caught it.
        by = f" by {failed[0].split('  #')[0]}" if failed else ""
        print(f"{verdict:28} {name} ({path}){by}", flush=True)
    # Back to the unchanged program for whoever uses the build next.
    build(build_dir, ALL_TARGETS)
    minutes = (time.monotonic() - started) / 60
    print(f"caught {caught} of {len(chosen)} ({100 * caught / len(chosen):.0f}%) in {minutes:.1f} min")
    return 0


if __name__ == "__main__":
    sys.exit(main())
