"""The object model as Python sees it: arguments of every Python kind,
results, the enumerator, errors and constants."""

import gc
import logging

import pytest

import faultbox
from conftest import expect_failure

INVALID = faultbox.E_FAULTBOX_INVALID_PARAMETER
NOT_A_NUMBER = "The index is neither a name nor a number."
KEPT_TEXT = "The object no longer exists: its system or failure pattern was closed or deleted."


@pytest.fixture
def two_systems(root, make_document):
    first = root.Systems.Open(make_document("KR40", "first"))
    second = root.Systems.Open(make_document("KR60", "second"))
    return first, second


def test_root_and_constants(root):
    assert root.Name == "Faultbox.Component"
    assert faultbox.FaultInjection() is root
    # The module's own names are the enumerations' members, as scripts written against either expect.
    assert faultbox.E_FAULTBOX is faultbox.FaultboxErrors.E_FAULTBOX == 0x80004005
    assert faultbox.fptKR60Platform is faultbox.FSPlatformType.fptKR60Platform == 2


@pytest.mark.parametrize(
    "index, expected",
    [
        (0, 0),
        (1, 1),
        (True, None),  # -1
        (False, 0),
        (0.5, 0),  # halves round to the even neighbour
        (1.5, None),  # 2 = Count
        (2, None),
        (-1, None),
        (2**70, None),
        ("0", None),  # a text is always a name
        (None, NOT_A_NUMBER),
        ((0,), NOT_A_NUMBER),
        (object(), NOT_A_NUMBER),  # as any other kind
        ("a system", NOT_A_NUMBER),  # a model object is no index
    ],
)
def test_systems_item_by_every_python_kind(two_systems, root, index, expected):
    index = two_systems[0] if index == "a system" else index
    if isinstance(expected, int):
        assert root.Systems.Item(index) is two_systems[expected]
        return
    error = expect_failure(INVALID, root.Systems.Item, index)
    if expected is not None:
        assert error.description == NOT_A_NUMBER


def test_enumerator(two_systems, root):
    enumerator = root.Systems._NewEnum
    assert enumerator.Next(5) == list(two_systems)  # fewer than asked: the end
    assert list(enumerator) == []
    enumerator.Reset()
    assert list(enumerator) == list(two_systems)
    # A skip that reaches or would pass the end is refused and leaves the walk
    # at the end; None marks the refused ones.
    skips = [(0, 1, [two_systems[1]]), (0, 2, None), (1, 5, None), (0, 0xFFFFFFFF, None)]
    for start, count, following in skips:
        enumerator.Reset()
        enumerator.Skip(start)
        if following is None:
            expect_failure(INVALID, enumerator.Skip, count)
        else:
            enumerator.Skip(count)
        assert enumerator.Next() == (following or []), (start, count)
    assert not isinstance(expect_failure(faultbox.E_NOTIMPL, enumerator.Clone).hresult, faultbox.FaultboxErrors)
    # A collection that shrinks under the position gives nothing more.
    enumerator.Reset()
    enumerator.Skip()
    two_systems[1].Close()
    assert enumerator.Next() == []


def test_system_values(root, make_document):
    document = make_document("KR60", "rig", "--author", "Tester", "--description", "Rig 7")
    system = root.Systems.Open(document)
    assert system.PinFile.endswith("kr60_bench.csv")
    assert system.PlatformType is faultbox.FSPlatformType.fptKR60Platform and system.IsConnected() is False
    assert (system.Name, system.ECUVersion, root.ConnectedSystem, system.Author, system.Description) == (
        document, 1, [], "Tester", "Rig 7")


@pytest.mark.parametrize(
    "platform, arguments, expected",
    [
        ("KR40", (faultbox.fdtRS232_IF_PORT, 7), (200, 7)),
        ("KR40", (faultbox.fdtRS232_IF_PORT, "12"), (200, 12)),
        ("KR40", (faultbox.fdtRS232_IF_PORT, 0), INVALID),
        ("KR40", (faultbox.fdtRS232_IF_PORT, "seven"), INVALID),
        ("KR60", (faultbox.fdtCAN_IF_LINKBOX_USB, 1, 2), (4, 1, 2)),
        ("KR60", (faultbox.fdtCAN_IF_VI_CAN_CARD_X, 0, 256), INVALID),
        ("KR60", (faultbox.fdtCAN_IF_VI_CAN_CARD_X, 3.0, [1]), INVALID),
        ("KR40", (faultbox.fdtCAN_IF_VI_CAN_CARD_X, 1), faultbox.E_FAULTBOX),
    ],
)
def test_interface_parameter(root, make_document, platform, arguments, expected):
    system = root.Systems.Open(make_document(platform))
    if not isinstance(expected, tuple):
        before = system.InterfaceParameter()
        expect_failure(expected, system.SetInterfaceParameter, *arguments)
        assert system.InterfaceParameter() == before
        return
    system.SetInterfaceParameter(*arguments)
    result = system.InterfaceParameter()
    assert isinstance(result, tuple) and len(result) == 3
    assert result[: len(expected)] == expected
    # Omitted values keep the ones set, also when only the board is omitted.
    system.SetInterfaceParameter(arguments[0])
    assert system.InterfaceParameter() == result
    system.SetInterfaceParameter(arguments[0], None, *arguments[2:])
    assert system.InterfaceParameter() == result


def test_a_kept_reference_of_a_closed_system(root, make_document):
    system = root.Systems.Open(make_document("KR60"))
    patterns = system.FailurePatterns
    pattern = patterns.Add("Kept")
    pin = pattern.Pins.Add("A12", "ECM")
    failure_class = system.FailureClasses[0]
    system.Close()
    assert len(root.Systems) == 0
    members = [lambda: system.Name, system.Connect, system.IsConnected, lambda: system.FailurePatterns,
               lambda: len(patterns), lambda: pattern.Name, pattern.Activate, lambda: pin.PinConfig,
               lambda: failure_class.ID, lambda: list(patterns)]
    for member in members:
        assert expect_failure(faultbox.E_FAULTBOX, member).description == KEPT_TEXT
    assert "no longer exists" in repr(system)
    del system, patterns, pattern, pin, failure_class, members
    gc.collect()


def test_faultbox_error(root, make_document, tmp_path):
    missing = str(tmp_path / "missing.fsa")
    error = expect_failure(faultbox.E_FAULTBOX_CANN_NOT_OPEN_FILE, root.Systems.Open, missing)
    assert type(error) is faultbox.FileError
    assert error.hresult is faultbox.FaultboxErrors.E_FAULTBOX_CANN_NOT_OPEN_FILE
    assert missing in error.description
    assert "E_FAULTBOX_CANN_NOT_OPEN_FILE, 0x80040400" in str(error)
    assert error.args == (error.hresult, error.description)
    assert [(m.number, m.level, str(m)[:4]) for m in error.messages] == [(46, logging.ERROR, "46: ")]
    # A missing pin file or a folder is named the same way; a file that holds
    # no document is refused with its name.
    absent, folder, junk = str(tmp_path / "absent.csv"), str(tmp_path) + "/", tmp_path / "junk.fss"
    junk.write_text("not a document")
    for arguments, named, code in [
        ((make_document("KR40"), absent), absent, faultbox.E_FAULTBOX_CANN_NOT_OPEN_FILE),
        ((folder,), folder, faultbox.E_FAULTBOX_CANN_NOT_OPEN_FILE),
        ((str(junk),), str(junk), faultbox.E_FAULTBOX_FILE_IS_NOT_OPENED),
    ]:
        error = expect_failure(code, root.Systems.Open, *arguments)
        assert named in error.description, error.description
        reported = [message.number for message in error.messages]
        assert (46 in reported) == (code == faultbox.E_FAULTBOX_CANN_NOT_OPEN_FILE), reported


@pytest.mark.parametrize("text", ["Müller Prüfstand", "bench \udcff latin-1"])
def test_texts_keep_their_bytes(root, make_document, text):
    system = root.Systems.Open(make_document("KR60"))
    pattern = system.FailurePatterns.Add(text)
    assert pattern.Name == text
    assert system.FailurePatterns[text] is pattern


def test_pattern_and_pin_collections(root, make_document):
    system = root.Systems.Open(make_document("KR40"))
    patterns = system.FailurePatterns
    assert patterns.ActivatedFailurePattern is None
    pattern = patterns.Add("Doors")
    assert isinstance(pattern, faultbox.FailurePatternKR40)
    unnamed = patterns.Add()
    assert unnamed.Name and unnamed.Name != "Doors"

    pins = pattern.Pins
    first = pins.Add("X1.1", "BCM")
    second = pins.Add(PinName="X1.1", EcuName="DCU_FL")
    assert isinstance(first, faultbox.FailurePatternKR40Pin)
    assert pins.Add("X1.1", "BCM") is first
    assert pins.Names == [("BCM", "X1.1"), ("DCU_FL", "X1.1")]
    assert pins.Item("X1.1", EcuName="DCU_FL") is second
    expect_failure(INVALID, pins.Item, None)
    expect_failure(INVALID, patterns.Item, "doors")  # names regard case
    assert (first.AdjustedFailureClass, first.AdjustedFailureClassID, first.DefinedFailureClasses,
            first.ModuleAddress) == (None, (0, -1), [1, 2, 3], 0x10)

    first.SetFailureClass(2, RelayVector=1)
    assert (first.AdjustedFailureClassID, first.AdjustedFailureClass.ID) == ((2, 1), 2)
    expect_failure(INVALID, first.SetFailureClass, 2, "one")
    pins.Remove("X1.1", "DCU_FL")
    pins.Add(("DCU_FL", "X1.3"))
    pins.Remove(("DCU_FL", "X1.3"))  # (ECU, pin), as Add takes it
    assert list(pins) == [first]
    patterns.Remove("Doors")
    expect_failure(faultbox.E_FAULTBOX, lambda: pattern.Name)
    assert patterns.Names == [unnamed.Name]


def test_kr60_pattern_values(root, make_document):
    system = root.Systems.Open(make_document("KR60"))
    pattern = system.FailurePatterns.Add("Shorts")
    assert (pattern.FIURelayState, pattern.RsimRelayState) == ("0xFFFFFFFFFFFFFFFF", "0xFFFFFFFF")
    pin = pattern.Pins.Add("A12", "ECM")
    assert pin.ModuleAddress == (0, 1, 1)
    pin.SetFailureClass(2)  # FIU relays 5 and 10
    assert pattern.FIURelayState == "0x%X" % (2**64 - 1 - (1 << 0) - (1 << 5))
    # The external hardware serves one pin: a second pin's class takes it over,
    # and relays above the first 32 show in the upper half.
    pattern.Pins.Add("B04", "ECM").SetFailureClass(9)  # FIU relays 12 and 40
    assert pin.AdjustedFailureClassID == (0, -1)
    assert pattern.FIURelayState == "0x%X" % (2**64 - 1 - (1 << 7) - (1 << 35))
    pattern.ResistorValue = 100
    assert pattern.ResistorValue == 100


def test_save_keeps_what_the_script_built(root, make_document):
    document = make_document("KR40")
    system = root.Systems.Open(document)
    pattern = system.FailurePatterns.Add("Saved")
    pattern.Pins.Add("A1", "SEAT_CTRL").SetFailureClass(3)
    system.Save()
    system.Close()
    reopened = root.Systems.Open(document)
    pin = reopened.FailurePatterns["Saved"].Pins[0]
    assert (pin.Name, pin.EcuName, pin.AdjustedFailureClassID) == ("A1", "SEAT_CTRL", (3, 0))


# A failure tells why: the member's own text, or the text of the message the
# model reported on the way when the code alone says no more than "failed".
# Refusals of the model itself (a name in use, a write-protected document)
# are checked once, in the model's and the command line's tests.
@pytest.mark.parametrize(
    "platform, call, code, says",
    [
        ("KR40", lambda s, d: s.FailurePatterns["Nope"], INVALID,
         'No failure pattern has this name or position: "Nope".'),
        ("KR40", lambda s, d: faultbox.FaultInjection().Systems["no such system"], INVALID,
         'No failure simulation system has this name or position: "no such system".'),
        ("KR40", lambda s, d: s.ResetHardware(), faultbox.E_FAULTBOX_NOT_CONNECTED_TO_HARDWARE,
         "The failure simulation system is not connected to the hardware."),
        ("KR40", lambda s, d: s.FailurePatterns["Doors"].Pins.Item("X9.9", "BCM"), INVALID,
         'No pin of the pattern has this name or position: "X9.9" of ECU "BCM".'),
        ("KR40", lambda s, d: s.FailurePatterns["Doors"].Pins.Add("X9.9", "BCM"), INVALID,
         "There is no pin X9.9 of ECU BCM in the system's pin files"),
        ("KR40", lambda s, d: s.FailureClasses.Item(99), INVALID,
         "No failure class has this name or position: 99 (positions 0 to 5)."),
        ("KR40", lambda s, d: s.FailurePatterns["Doors"].Pins[0].SetFailureClass(6), faultbox.E_FAULTBOX,
         "The failure class is not defined for pin X1.1"),  # message 130
        ("KR60", lambda s, d: s.SetInterfaceParameter(faultbox.fdtRS232_IF_PORT, 1), faultbox.E_FAULTBOX,
         "The device type does not suit the platform"),  # message 57
    ],
)
def test_failures_say_why(root, make_document, platform, call, code, says):
    document = make_document(platform)
    system = root.Systems.Open(document)
    if platform == "KR40":
        system.FailurePatterns.Add("Doors").Pins.Add("X1.1", "BCM")
    error = expect_failure(code, call, system, document)
    assert says in error.description, error.description
    assert "unspecified" not in str(error)


def test_refusal_reason_of_a_pin(root, make_document, tmp_path):
    document = make_document("KR40")
    # Class 7 is not in the sample failure class file.
    pins = tmp_path / "kr40_bench.csv"
    pins.write_bytes(pins.read_bytes().replace(b"X1.2;BCM;1,2;", b"X1.2;BCM;7;"))
    system = root.Systems.Open(document)
    pattern = system.FailurePatterns.Add("Reasons")
    held = pattern.Pins.Add("X1.1", "BCM")
    refused = pattern.Pins.Add("X1.2", "BCM")
    held.SetFailureClass(1)
    assert held.RefusalReason == ""
    assert refused.RefusalReason == (
        "None of the pin's failure classes (7) is in the system's failure class file.")
    assert refused.CanBeActivated() is False


def test_one_file_is_one_document(root, make_document, tmp_path):
    first = make_document("KR40", "Bench")
    other = make_document("KR40", "bench")  # another file: Linux names regard case
    link = tmp_path / "link.fss"
    link.symlink_to(first)
    system = root.Systems.Open(first)
    assert root.Systems.Open(str(link)) is system
    assert root.Systems[str(link)] is system
    expect_failure(INVALID, root.Systems.Item, first.upper())
    assert root.Systems.Open(other) is not system
    assert len(root.Systems) == 2
    # The open document keeps its pin file: another one is refused, not ignored.
    moved = tmp_path / "moved.csv"
    moved.write_bytes((tmp_path / "kr40_bench.csv").read_bytes())
    error = expect_failure(INVALID, root.Systems.Open, first, str(moved))
    assert "is open already, with the pin file" in error.description
    assert root.Systems.Open(first, str(tmp_path / "kr40_bench.csv")) is system
