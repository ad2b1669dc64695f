"""Scripts on the built-in simulated benches: the guide's example on both
platforms, switching by pin lists, the messages in logging, calls from
several threads, the orderly end at the interpreter's exit, and signals that
end a script (on a bench in another process)."""

import logging
import os
import runpy
import socket
import signal
import subprocess
import sys
import threading
import time

import pytest

import faultbox
from conftest import SOURCE_DIR, expect_failure

ALL_OFF = ["all relays off"]


@pytest.mark.parametrize(
    "platform, pin, ecu, class_id, relays",
    [
        # Class 1 opens the line: load relay 2 of the pin's load channel.
        ("KR60", "A12", "ECM", 1, ["LOAD 0x011: channel 1 relay 2 on"]),
        # The same class on a KR40 relay box: relay 0 of the pin's channel.
        ("KR40", "X1.1", "BCM", 1, ["FIU 0x10: relay 1 (state 1) on"]),
    ],
)
def test_the_guides_example(root, make_document, capsys, platform, pin, ecu, class_id, relays):
    document = make_document(platform)
    example = runpy.run_path(str(SOURCE_DIR / "python" / "examples" / "bench_example.py"))
    seen = example["run"](document, ecu, pin, class_id, "sim")
    assert seen == {"activated": relays, "deactivated": ALL_OFF}
    out = capsys.readouterr().out
    assert "failure classes" in out and f"pin {pin} of {ecu}" in out
    assert len(root.Systems) == 0


@pytest.fixture
def kr60_bench(bench):
    """The bench connected, its pattern "Loads" and the pattern's two pins."""
    bench.Connect()
    pattern = bench.FailurePatterns["Loads"]
    return bench, pattern, list(pattern.Pins)


A12_ON = "LOAD 0x011: channel 1 relay 2 on"
ABS_ON = "LOAD 0x013: channel 1 relay 2 on"


@pytest.mark.parametrize(
    "chosen, relays",
    [
        ((0,), [A12_ON]),  # a tuple is a list too
        ([0, 1], [A12_ON, ABS_ON]),
        ([], faultbox.E_FAULTBOX),  # no pin selected: message 89
    ],
)
def test_activate_by_pin_list(kr60_bench, chosen, relays):
    system, pattern, pins = kr60_bench
    if relays == faultbox.E_FAULTBOX:
        expect_failure(relays, pattern.Activate, chosen)
        assert faultbox.sim_relays(system) == ALL_OFF
        return
    pattern.Activate(type(chosen)(pins[i] for i in chosen))
    assert faultbox.sim_relays(system) == relays
    assert [pin.IsActivated() for pin in pins] == [r in relays for r in (A12_ON, ABS_ON)]
    # A KR60 deactivation takes every activated pin along, named or not.
    pattern.Deactivate(Pins=[pin for pin in pins if pin.IsActivated()][-1:])
    assert faultbox.sim_relays(system) == ALL_OFF and not any(pin.IsActivated() for pin in pins)


def test_what_is_no_list_of_the_patterns_pins_is_refused_before_anything_changes(kr60_bench):
    system, pattern, pins = kr60_bench
    other = system.FailurePatterns.Add("Other").Pins.Add("A13", "ECM")
    detached = system.FailurePatterns.Add("Gone").Pins.Add("A12", "ECM")
    system.FailurePatterns.Remove("Gone")
    pins[0].Select()
    for argument in ([5], 0, "A12", pins[0], [pins[0], other], [pins[0], detached], [pins[0], system],
                     [pins[0], 5]):
        expect_failure(faultbox.E_FAULTBOX_INVALID_PARAMETER, pattern.Activate, argument)
        assert pins[0].IsSelected() is True and pattern.IsActivated() is False
        assert faultbox.sim_relays(system) == ALL_OFF


def test_a_pin_without_a_class_is_not_activated(kr60_bench):
    system, pattern, pins = kr60_bench
    bare = pattern.Pins.Add("A13", "ECM")
    for activate in (bare.Activate, lambda: pattern.Activate([pins[0], bare])):
        error = expect_failure(faultbox.E_FAULTBOX_FAILURECLASS_NOT_CONFIGURATED, activate)
        assert error.description == "Pin A13 of ECU ECM has no failure class."
        assert faultbox.sim_relays(system) == ALL_OFF and pattern.IsActivated() is False


@pytest.mark.parametrize("platform, names", [("KR60", ("ECM", "A12")), ("KR40", ("BCM", "X1.1"))])
def test_a_system_stays_on_its_simulated_bench(root, make_document, settings_with, caplog, platform, names):
    """Closing one system, or opening another on other hardware, never moves
    a system off its simulated bench onto the settings' port or bus."""
    watched, terminal = (os.fdopen(fd, "rb", buffering=0) for fd in os.openpty())
    with socket.socket() as listener, watched, terminal:
        listener.bind(("127.0.0.1", 0))
        listener.listen()
        listener.setblocking(False)
        os.set_blocking(watched.fileno(), False)
        settings_with(
            "[Components\\Faultbox.Component\\Hardware\\CAN]\n"
            f"*,*,*=tcp:127.0.0.1:{listener.getsockname()[1]}/watched\n"
            "[Components\\Faultbox.Component\\Hardware\\SerialPorts]\n"
            f"COM1={os.ttyname(terminal.fileno())}\n"
        )
        b = root.Systems.Open(make_document(platform, "b"))
        c = root.Systems.Open(make_document(platform, "c"))
        c.Close()
        root.SelectHardware("config")
        try:
            root.Systems.Open(make_document(platform, "a"))
        finally:
            root.SelectHardware("sim")
        pin = b.FailurePatterns.Add("Stays").Pins.Add(names)
        pin.SetFailureClass(1)
        caplog.set_level(logging.WARNING, logger="faultbox")
        b.Connect()
        pin.Activate()
        assert faultbox.sim_relays(b) != ALL_OFF
        pin.Deactivate()
        assert faultbox.sim_relays(b) == ALL_OFF
        b.Disconnect()
        # The settings' bus and port heard nothing: every byte and frame went to the bench.
        with pytest.raises(BlockingIOError):
            listener.accept()
        assert watched.read(1) is None
    warned = [r for r in caplog.records if r.name == "faultbox" and r.number == 941]
    assert len(warned) == 1 and warned[0].levelno == logging.WARNING
    assert "no real relay moves" in warned[0].getMessage()


def test_reset_of_an_activated_pattern_or_pin_is_refused(kr60_bench, root):
    system, pattern, pins = kr60_bench
    assert system.IsConnected() is True and root.ConnectedSystem == [system.Name]
    pins[0].Activate()
    configs = [pin.PinConfig for pin in pins]
    for member in (pattern.Reset, pins[0].Reset):
        error = expect_failure(faultbox.E_FAULTBOX_FAILURE_PATTERN_ARE_ACTIVATED, member)
        assert error.description == "The failure pattern is activated; deactivate it first."
        assert [pin.PinConfig for pin in pins] == configs and pins[0].AdjustedFailureClassID == (1, 0)
        assert faultbox.sim_relays(system) == [A12_ON]
    # A pin that is not activated resets alone.
    pins[1].Reset()
    assert 1 not in pins[1].PinConfig and pins[0].PinConfig == configs[0]
    # The failures say why (messages 85, 97 and 169).
    assert "has an activated pattern" in expect_failure(faultbox.E_FAULTBOX, system.Close).description
    expect_failure(faultbox.E_FAULTBOX, root.Systems.CloseAll)
    expect_failure(faultbox.E_FAULTBOX_FAILURE_PATTERN_ARE_ACTIVATED, system.FailurePatterns.Remove, "Loads")
    error = expect_failure(faultbox.E_FAULTBOX, system.SetInterfaceParameter, faultbox.fdtCAN_IF_LINKBOX_USB,
                           1, 1)
    assert "cannot be changed while the system is connected" in error.description
    expect_failure(faultbox.E_FAULTBOX_DISCONNECT, system.Disconnect)
    assert len(root.Systems) == 1
    pins[0].Deactivate()
    assert faultbox.sim_relays(system) == ALL_OFF
    pattern.Reset()
    assert 1 not in pins[0].PinConfig
    system.ResetHardware()
    system.Disconnect()
    assert system.IsConnected() is False


def test_messages_go_to_logging_while_the_call_runs(kr60_bench, caplog):
    """Each message is handed to logging while the call that reported it
    runs: a handler may call the module."""
    system, pattern, pins = kr60_bench
    records = {}

    class Handler(logging.Handler):
        def emit(self, record):
            records[record.number] = (record.levelno, record.getMessage(), pattern.IsActivated())

    handler = Handler()
    caplog.set_level(logging.DEBUG, logger="faultbox")
    logging.getLogger("faultbox").addHandler(handler)
    try:
        pattern.Activate()
        with pytest.raises(faultbox.FaultboxError):
            pattern.Pins.Remove(0)
    finally:
        logging.getLogger("faultbox").removeHandler(handler)
    assert records[165][::2] == (logging.INFO, True) and "Loads" in records[165][1], records
    assert records[45][0] == logging.WARNING and records[45][1].startswith("45: ") and "A12" in records[45][1]


def test_calls_from_several_threads(kr60_bench):
    system, pattern, pins = kr60_bench
    errors = []

    def repeat(times, *calls):
        try:
            for _ in range(times):
                for call in calls:
                    call()
        except Exception as error:  # noqa: BLE001 - reported below
            errors.append(error)

    def read():
        assert [pin.Name for pin in pattern.Pins] == ["A12", "1"] and system.IsConnected()

    threads = [threading.Thread(target=repeat, args=(5, pattern.Activate, pattern.Deactivate))]
    threads += [threading.Thread(target=repeat, args=(200, read)) for _ in range(3)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []
    assert faultbox.sim_relays(system) == ALL_OFF


# A script on the document of its first argument, with the hardware the
# settings name unless FAULTBOX_HARDWARE asks for the simulator.
SCRIPT_CONNECTED = """
import logging, sys, time
import faultbox
logging.basicConfig(level=logging.INFO, format="%(levelname)s %(message)s", stream=sys.stdout)
system = faultbox.FaultInjection().Systems.Open(sys.argv[1])
pattern = system.FailurePatterns.Add("Left on")
pattern.Pins.Add("A12", "ECM").SetFailureClass(1)
system.Connect()
"""
SCRIPT_LEFT_ACTIVATED = SCRIPT_CONNECTED + """
pattern.Activate()
print("script ends")
"""


# The variable asks for the simulator, as SelectHardware("sim") does: deactivated
# (167), then disconnected (103). Or LOAD 0x011 (pin A12) takes the reset and the
# activation, then refuses the deactivation and the resets after it.
@pytest.mark.parametrize("fault, code, told", [
    (None, 0, ["INFO 167: ", "INFO 103: "]),
    (["--fault", "refuse", "--fault-module", "load:11", "--fault-after", "4"], 1,
     ["ERROR 942: Module LOAD 0x11 ", "ERROR 944: ", "failed: relays may still be switched"]),
], ids=["deactivates_and_disconnects", "fails_with_relays_that_may_still_be_switched"])
def test_the_end_of_a_script_left_activated(make_document, tmp_path, hub_bench, fault, code, told):
    document = make_document("KR60")
    if fault:
        hub_bench(*fault)
    script = tmp_path / "left_on.py"
    script.write_text(SCRIPT_LEFT_ACTIVATED)
    environment = dict(os.environ, **({} if fault else {"FAULTBOX_HARDWARE": "sim"}))
    result = subprocess.run([sys.executable, str(script), document], capture_output=True, text=True,
                            env=environment, check=False, timeout=100)
    assert result.returncode == code, result.stdout + result.stderr
    before, after = result.stdout.split("script ends", 1)
    assert ("WARNING 941: " in before) == (fault is None), result.stdout
    positions = [after.find(text) for text in told]
    assert 0 <= positions[0] and positions == sorted(positions), result.stdout


SCRIPT_SIGNALLED = SCRIPT_CONNECTED + """
try:
    pattern.Activate()
    print("activated", flush=True)
    time.sleep(600)
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
"""


def relays_at_the_end(bench):
    """Stops the bench process and answers its last word on each module."""
    bench.terminate()
    last = {}
    for line in bench.communicate(timeout=60)[0].splitlines():
        event, _, state = line.partition(": ")  # "commit LOAD 0x011: all relays off"
        kind, _, module = event.partition(" ")
        if kind in ("commit", "reset"):
            last[module] = state
    return last


@pytest.mark.parametrize(
    "signal_number, fault, wait_for, code, told",
    [
        # Killed while the pattern holds its relays: switched back before the end.
        (signal.SIGTERM, [], "activated", 128 + signal.SIGTERM, ["INFO 167: ", "INFO 103: "]),
        # Ctrl-C while LOAD 0x011 leaves its relay frame unanswered (the time-out
        # is hours): the wait is cancelled, and the end of the script resets.
        (signal.SIGINT, ["--fault", "silent", "--fault-module", "load:0_1_1", "--fault-after", "1"],
         None, 0, ["WARNING 195: ", "KeyboardInterrupt", "INFO 110: ", "INFO 103: "]),
    ],
    ids=["SIGTERM_while_activated", "SIGINT_during_a_wait"],
)
def test_a_signal_ends_the_script_with_the_relays_off(
        make_document, hub_bench, tmp_path, signal_number, fault, wait_for, code, told):
    document = make_document("KR60")
    bench = hub_bench(*fault)
    script = tmp_path / "signalled.py"
    script.write_text(SCRIPT_SIGNALLED)
    trace = tmp_path / "trace.log"
    env = dict(os.environ, FAULTBOX_CAN_TRACE=str(trace))
    run = subprocess.Popen([sys.executable, str(script), document], stdout=subprocess.PIPE, env=env)
    try:
        out = line = ""
        if wait_for:
            while line != wait_for + "\n":
                line = run.stdout.readline().decode()
                assert line, out
                out += line
        else:
            # The relay frame to LOAD 0x011 is out: the answer wait has begun.
            end = time.monotonic() + 60
            while (" 00401011#82" not in (trace.read_text() if trace.exists() else "")
                   and time.monotonic() < end):
                time.sleep(0.01)
        run.send_signal(signal_number)
        out += run.communicate(timeout=60)[0].decode()
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()
    assert run.returncode == code, out
    for text in told:
        assert text in out, out
    assert set(relays_at_the_end(bench).values()) == {"all relays off"}
