"""The module as Python scripts use it, on the simulated benches: with-blocks
that leave the bench off, collections as sequences, error families, help
texts and reprs. The file is typed: test_package runs mypy --strict on it."""

from __future__ import annotations

import logging
import os
import pty
import pydoc
from typing import Any, Callable, List, Tuple, Type

import pytest

import faultbox

ALL_OFF = ["all relays off"]
A12_ON = "LOAD 0x011: channel 1 relay 2 on"


def test_with_blocks_leave_the_bench_off(
    root: faultbox._FaultInjection, bench: faultbox.System, caplog: pytest.LogCaptureFixture
) -> None:
    caplog.set_level(logging.INFO, logger="faultbox")
    with bench as system:
        pattern = system.FailurePatterns["Loads"]
        with system.connected() as connected:
            assert connected is system and system.IsConnected()
            # Not only an Exception: Ctrl-C too.
            with pytest.raises(KeyboardInterrupt):
                with pattern.activated([pattern.Pins["ECM", "A12"]]) as active:
                    assert active is pattern
                    assert faultbox.sim_relays(system) == [A12_ON]
                    raise KeyboardInterrupt
            assert faultbox.sim_relays(system) == ALL_OFF and not pattern.IsActivated()
            pattern.Activate()
        # Leaving connected() deactivated the pattern before it disconnected.
        assert not system.IsConnected() and not pattern.IsActivated()
        system.Connect()
        pattern.Activate()
        caplog.clear()
    # Leaving the system's block deactivated, disconnected and closed it.
    assert len(root.Systems) == 0 and not system._attached
    numbers = [getattr(record, "number") for record in caplog.records if record.name == "faultbox"]
    assert numbers.index(167) < numbers.index(103), numbers


def test_for_loops_see_what_is_appended_and_reach_every_member_while_removing(
    root: faultbox._FaultInjection, make_document: Callable[..., str]
) -> None:
    first = root.Systems.Open(make_document("KR40", "first"))
    seen = []
    for system in root.Systems._NewEnum:
        seen.append(system)
        if len(seen) == 1:
            root.Systems.Open(make_document("KR60", "later"))
    assert seen == [first, root.Systems[1]]
    assert [system.Name for system in root.Systems] == root.Systems.Names
    patterns = seen[1].FailurePatterns
    for name in ("a", "b", "c"):
        patterns.Add(name)
    for pattern in patterns:
        patterns.Remove(pattern.Name)
    assert len(patterns) == 0
    for each in root.Systems:
        each.Close()
    assert len(root.Systems) == 0


Lookup = Callable[[faultbox.FailurePatternPins], object]


@pytest.mark.parametrize(
    "lookup, expected",
    [
        (lambda pins: len(pins), 3),
        (lambda pins: [pin.Name for pin in pins], ["A12", "1", "A13"]),
        (lambda pins: pins[0].Name, "A12"),
        (lambda pins: pins[-1].Name, "A13"),
        (lambda pins: pins["1"].EcuName, "ABS_ESP"),
        (lambda pins: pins["ABS_ESP", "1"].Name, "1"),
        (lambda pins: [pin.Name for pin in pins[1:]], ["1", "A13"]),
        (lambda pins: pins[5:], []),
        (lambda pins: pins.Item("A13", "ECM").Name, "A13"),  # the model's order: pin first
        (lambda pins: ("ECM", "A12") in pins, True),
        (lambda pins: ("A12", "ECM") in pins, False),
        (lambda pins: "A13" in pins, True),
        (lambda pins: pins[0] in pins, True),
        (lambda pins: 0 in pins, False),
        (lambda pins: pins[-4], faultbox.NotFoundError),
        (lambda pins: pins[3], IndexError),
        (lambda pins: pins["ECM", "B1"], KeyError),
        (lambda pins: pins[0.5], TypeError),
        (lambda pins: pins["ECM", "A12", "x"], TypeError),
    ],
)
def test_collections_are_sequences(bench: faultbox.System, lookup: Lookup, expected: object) -> None:
    pins = bench.FailurePatterns["Loads"].Pins
    pins.Add(("ECM", "A13"))
    if isinstance(expected, type) and issubclass(expected, Exception):
        with pytest.raises(expected):
            lookup(pins)
    else:
        assert lookup(pins) == expected


def _timeout(root: faultbox._FaultInjection, bench: faultbox.System, make_document: Callable[..., str],
             settings_with: Callable[[str], None]) -> None:
    """Resets a KR40 system on COM9 of the settings: a pseudo-terminal nobody answers on."""
    controller, device = pty.openpty()
    try:
        settings_with("[Components\\Faultbox.Component\\Hardware\\SerialPorts]\nCOM9=" + os.ttyname(device))
        root.SelectHardware("config")
        try:
            system = root.Systems.Open(make_document("KR40"))
        finally:
            root.SelectHardware("sim")
        system.SetInterfaceParameter(faultbox.fdtRS232_IF_PORT, 9)
        system.Connect()  # a bench that does not answer is still connected ...
        system.ResetHardware()  # ... but its reset hears nothing
    finally:
        os.close(controller)
        os.close(device)


def _other_pattern_activated(system: faultbox.System) -> None:
    system.Connect()
    system.FailurePatterns["Loads"].Activate()
    other = system.FailurePatterns.Add("Other")
    other.Pins.Add(("ECM", "A13")).SetFailureClass(1)
    other.Activate()


# FileError is test_model's test_faultbox_error.
@pytest.mark.parametrize(
    "family, code, number, action",
    [
        (faultbox.NotConnectedError, faultbox.E_FAULTBOX_NOT_CONNECTED_TO_HARDWARE, 120,
         lambda root, bench, make, settings: bench.FailurePatterns["Loads"].Activate()),
        (faultbox.InterlockError, faultbox.E_FAULTBOX, 97,
         lambda root, bench, make, settings: _other_pattern_activated(bench)),
        (faultbox.HardwareTimeoutError, faultbox.E_FAULTBOX_TIME_OUT, None, _timeout),
    ],
)
def test_error_families(
    root: faultbox._FaultInjection, bench: faultbox.System, make_document: Callable[..., str],
    settings_with: Callable[[str], None], family: Type[faultbox.FaultboxError], code: faultbox.FaultboxErrors,
    number: Any, action: Callable[..., object],
) -> None:
    with pytest.raises(family) as caught:
        action(root, bench, make_document, settings_with)
    error = caught.value
    assert isinstance(error, faultbox.FaultboxError) and type(error) is family
    assert error.code is code and error.hresult == code and error.description
    if number is not None:
        assert number in [message.number for message in error.messages], error.messages
        assert all(str(message).startswith("%d: " % message.number) for message in error.messages)


def test_help_texts_and_version() -> None:
    assert "Connect this failure simulation system to Norvik hardware" in pydoc.render_doc(
        faultbox.System.Connect)
    assert "Names, format:((ECUName,PINName)" in pydoc.render_doc(faultbox.FailurePatternPins)
    for cls in (faultbox._FaultInjection, faultbox.Systems, faultbox.System, faultbox.FailurePatterns,
                faultbox.FailurePatternKR60, faultbox.FailurePatternPins, faultbox.FailurePatternKR60Pin,
                faultbox.FailurePatternKR40Pin, faultbox.FailureClasses, faultbox.FailureClass,
                faultbox.Enumerator):
        assert cls.__module__ == "faultbox" and cls.__doc__
        undocumented = [name for name in dir(cls)
                        if not name.startswith("__") and not getattr(cls, name).__doc__]
        assert undocumented == [], cls
    for enumeration in (faultbox.FSPlatformType, faultbox.FSDeviceType, faultbox.FSFailurePattern,
                        faultbox.FSDeviceConstant, faultbox.FaultboxErrors):
        assert all(member.__doc__ and member.name in (enumeration.__doc__ or "") for member in enumeration)
    assert faultbox.E_FAULTBOX_TIME_OUT.__doc__ == "The time out for receive messages is elapsed"
    assert faultbox.__version__.count(".") == 2


def test_reprs_name_the_real_type(root: faultbox._FaultInjection, bench: faultbox.System) -> None:
    pattern = bench.FailurePatterns["Loads"]
    bench.Connect()
    pattern.Activate()
    expected: List[Tuple[object, str]] = [
        (root, "<faultbox._FaultInjection 'Faultbox.Component' (1 system)>"),
        (root.Systems, "<faultbox.Systems (1 system)>"),
        (bench, "<faultbox.System %r (KR60, connected)>" % bench.Name),
        (bench.FailurePatterns, "<faultbox.FailurePatterns (1 pattern, 'Loads' activated)>"),
        (pattern, "<faultbox.FailurePatternKR60 'Loads' (2 pins, activated)>"),
        (pattern.Pins, "<faultbox.FailurePatternPins (2 pins)>"),
        (pattern.Pins[0], "<faultbox.FailurePatternKR60Pin ('ECM', 'A12') (class 1/0, activated)>"),
        (bench.FailureClasses[0], "<faultbox.FailureClass 1 %r>" % bench.FailureClasses[0].Name),
        (root.Systems._NewEnum, "<faultbox.Enumerator>"),
    ]
    assert [repr(item) for item, _ in expected] == [text for _, text in expected]
    assert repr(bench.FailureClasses).startswith("<faultbox.FailureClasses (")
    pattern.Deactivate()
    bench.Close()
    assert repr(pattern) == "<faultbox.FailurePatternKR60 (no longer exists)>"
