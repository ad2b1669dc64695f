// The property dialogs on the sample benches: what OK takes, what it refuses
// with which message or message box, and what the system holds afterwards;
// connected and activated states on the simulated bench.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "GuiBench.h"
#include "SimHardware.h"
#include "gui/dialogs/QFCDialogSupport.h"
#include "gui/dialogs/QFCInterfaceDialogs.h"
#include "gui/dialogs/QFCPropertyDialogs.h"
#include "gui/dialogs/QFCSystemDialogs.h"
#include "patterns/kr60/QFCKR60FailurePattern.h"
#include "platform/MessageTable.h"
#include "platform/can/ChannelTable.h"
#include "support/MessageCapture.h"
#include "systems/QFCSystem.h"
#include "systems/QFCSystemAdmin.h"

namespace faultbox {
namespace {

// The anchors GitHub gives the headings of the user guide.
std::vector<QString> GuideAnchors() {
  // The open is only checked with EXPECT, so a missing guide fails the test but returns an empty
  // list, after which every help anchor check below fails too.
  QFile guide(FAULTBOX_DOCS_DIR "/cockpit.md");
  EXPECT_TRUE(guide.open(QIODevice::ReadOnly));
  std::vector<QString> anchors;
  // Each heading line becomes an anchor: section(' ', 1) drops the leading hashes, e.g. "## Bus
  // timing (CAN)" gives "Bus timing (CAN)", then "bus timing (can)", then "bus timing can" once
  // other characters are removed, and finally "bus-timing-can".
  for (const QString& line : QString::fromUtf8(guide.readAll()).split('\n'))
    if (line.startsWith('#'))
      anchors.push_back(
          line.section(' ', 1).toLower().remove(QRegularExpression("[^a-z0-9 -]")).replace(' ', '-'));
  // Repeated headings give repeated entries, which is harmless because callers only test
  // membership.
  return anchors;
}

// The makers array in the first test is indexed by static_cast<int>(kind), so these values must
// stay in the same order as that array.
enum class Kind { kCan, kSerial, kSystem, kNewDocument, kMeasurement, kResistor };
// Each state builds on the one before it: Open connects only for kConnected and kActivated, and
// activates only for kActivated.
enum class State { kOpen, kConnected, kActivated };

// Open loads a system into admin_ and keeps its pattern in pattern_ and its hardware in hardware_;
// each case removes the system and resets the hardware before the next one opens.
class Dialogs : public test::GuiBench {
 protected:
  // A system of the sample bench; on the simulated bench when it is to be
  // connected, with a pattern of two pins switched on when activated.
  QFCSystem* Open(Kind kind, State state) {
    // Only kSerial loads the kr40 bench, and Open returns right after loading it, so state is
    // ignored and pattern_ is left as it was.
    const bool kr40 = kind == Kind::kSerial;
    QFCSystem* system = nullptr;
    EXPECT_EQ(admin_.Open(bench_.File(kr40 ? "kr40_bench.csv" : "kr60_bench.csv"), 1, "", "", system),
              FAULTBOX_OK);
    // A failed open leaves system null; callers stop with ASSERT_NE.
    if (system == nullptr || kr40) return system;
    QFCAbstractFailurePattern* pattern = nullptr;
    EXPECT_EQ(system->CreatePattern("Wheel sensors", pattern), FAULTBOX_OK);
    // pattern_ is null if the created pattern is not a KR60 pattern, and the measurement and
    // resistor makers dereference it.
    pattern_ = dynamic_cast<QFCKR60FailurePattern*>(pattern);
    // The pattern then holds two pins, pins 1 and 2 of ABS_ESP.
    EXPECT_TRUE(pattern->AddPins({system->FindPin("ABS_ESP", "1"), system->FindPin("ABS_ESP", "2")}));
    for (int i = 0; i < pattern->GetPinCount(); ++i)
      EXPECT_EQ(pattern->SetFailureClass(pattern->GetPinAt(i), 1, 0), FAULTBOX_OK);
    // kOpen stops before any hardware is prepared, so hardware_ stays empty.
    if (state == State::kOpen) return system;
    // The simulated hardware is set up for this system before the connection is made, and it is
    // held until the case resets it.
    hardware_ = sim::PrepareHardware(sim::kHardwareSim, *system);
    EXPECT_EQ(system->SetConnection(true, true), FAULTBOX_OK);
    if (state == State::kActivated) {
      // All pins are selected so that activation covers both pins.
      pattern->SelectAllPins(true);
      EXPECT_EQ(pattern->ActivatePattern(true), FAULTBOX_OK);
    }
    return system;
  }

  // Members are destroyed in reverse order of declaration, so admin_ and its systems go before
  // hardware_.
  std::unique_ptr<sim::Hardware> hardware_;  // outlives the systems tied to it
  QFCSystemAdmin admin_;
  // pattern_ does not own the pattern; it points into a system held by admin_ and is stale after
  // admin_.Remove until the next KR60 Open.
  QFCKR60FailurePattern* pattern_ = nullptr;
};

TEST_F(Dialogs, OkTakesWhatTheRulesAllowAndRefusesTheRestWithItsMessage) {
  // Both files are copies of the KR60 bench, so the two new-document cases differ only in the file
  // name.
  const std::string pins = bench_.File("PINS.CSV"), notPins = bench_.File("pins.txt");
  for (const std::string& copy : {pins, notPins})
    std::filesystem::copy_file(bench_.File("kr60_bench.csv"), copy);
  // Each helper returns a fill function; the static_cast assumes that the case's kind built the
  // matching dialog class.
  const auto port = [](const char* text) {
    return [=](QDialog& d) { static_cast<QFCSerialInterfacePropertiesDlg&>(d).PortBox()->setEditText(text); };
  };
  // A pointer to a field getter lets one helper fill the ECU version, author and pin file fields;
  // the text is captured by value.
  const auto system = [](QLineEdit* (QFCFaultboxSystemPropertiesDlg::*field)() const, std::string text) {
    return [=](QDialog& d) {
      (static_cast<QFCFaultboxSystemPropertiesDlg&>(d).*field)()->setText(QString::fromStdString(text));
    };
  };
  const auto resistor = [](const char* text) {
    return [=](QDialog& d) { static_cast<QFCResistorPropertiesDlg&>(d).ValueField()->setText(text); };
  };
  // Comparing the two stored timing values as a pair shows both of them when the check fails.
  const auto timing = [](std::uint32_t b0, std::uint32_t b1) {
    return [=](QFCSystem& s, QFCKR60FailurePattern*) {
      std::uint32_t first = 0, second = 0;
      s.GetBusTiming(first, second);
      EXPECT_EQ(std::pair(first, second), std::pair(b0, b1));
    };
  };
  // Every case goes through the same steps: open, prepare, build the dialog, check Help, fill,
  // press OK, then check the result, messages, boxes and state.
  struct Case {
    const char* name;
    Kind kind;
    State state;
    std::function<void(QFCSystem&)> prepare;  // before the dialog opens
    std::function<void(QDialog&)> fill;
    bool accepted;
    // Each listed number must be captured at least once; other messages are allowed, and an empty
    // list requires none.
    std::vector<int> messages = {};
    std::function<void(QFCSystem&, QFCKR60FailurePattern*)> check = nullptr;  // afterwards
    // When this is null no message box may appear; otherwise exactly one must appear and its text
    // must contain this.
    const char* box = nullptr;  // part of the message box's text
  };
  const auto can = [](QDialog& d) -> QFCCANPropertiesDlg& { return static_cast<QFCCANPropertiesDlg&>(d); };
  using M = QFCMeasurementPropertiesDlg;
  const auto line = [](QDialog& d, int i) { return static_cast<M&>(d).Line(i); };
  using D = QFCFaultboxSystemPropertiesDlg;
  using S = QFCSystem&;
  using P = QFCKR60FailurePattern*;
  // clang-format off
  const Case cases[] = {
      {"CAN: 0x3/0x1C opens on the first row and OK keeps it", Kind::kCan, State::kOpen,
       [](S s) { s.SetBusTiming(0x3, 0x1C); },
       [&](QDialog& d) {
         // The list has 34 rows, and timing 0x3/0x1C selects row 0.
         EXPECT_EQ(can(d).BusTimingList()->topLevelItemCount(), 34);
         // indexOfTopLevelItem gives -1 when there is no current item, so this also checks that a
         // row is selected.
         EXPECT_EQ(can(d).BusTimingList()->indexOfTopLevelItem(can(d).BusTimingList()->currentItem()), 0);
       }, true, {176}, timing(0x3, 0x1C)},
      {"CAN: no row selected stores 0x47/0x14", Kind::kCan, State::kOpen,
       [](S s) { s.SetBusTiming(0x87, 0x23); },
       [&](QDialog& d) { can(d).BusTimingList()->clearSelection(); }, true, {175}, timing(0x47, 0x14)},
      {"CAN: an available channel of the other device, a row and the extra value", Kind::kCan, State::kOpen,
       [](S) {
         // Two channel table entries under different devices let the fill check that the board
         // list follows the chosen device.
         Settings::SetString(CanChannelTable::kSection, "1,5,6", "virtual:card");
         Settings::SetString(CanChannelTable::kSection, "4,2,3", "virtual:usb");
       },
       [&](QDialog& d) {
         EXPECT_GE(can(d).BoardBox()->findText("5"), 0);
         // Choosing the second device refills the board list: board 5 from the first entry
         // disappears and board 2 appears.
         can(d).DeviceBox()->setCurrentIndex(1);
         EXPECT_EQ(can(d).BoardBox()->findText("5"), -1);
         EXPECT_GE(can(d).BoardBox()->findText("2"), 0);
         can(d).BoardBox()->setEditText("2");
         can(d).ChannelBox()->setEditText("3");
         can(d).ExtraValueField()->setText("7");
         // Row 20 is expected to store timing 0x83/0x2B.
         can(d).BusTimingList()->setCurrentItem(can(d).BusTimingList()->topLevelItem(20));
       }, true, {151, 176},
       [&](S s, P p) {
         timing(0x83, 0x2B)(s, p);
         const QFTCANInterfaceSettings& c = s.GetCANSettings();
         const std::vector<std::uint32_t> channel = {c.deviceType, c.firstParameter, c.secondParameter,
                                                     c.furtherValues[2]};
         // The stored device and parameters match the second entry's key 4,2,3, and the extra
         // value 7 lands in furtherValues[2].
         EXPECT_EQ(channel, std::vector<std::uint32_t>({4, 2, 3, 7}));
       }},
      {"CAN: a bit rate other than 125000", Kind::kCan, State::kOpen, nullptr,
       [&](QDialog& d) { can(d).BitRateField()->setText("250000"); }, false, {}, nullptr, "125000"},
      {"CAN: a letter in the board", Kind::kCan, State::kOpen, nullptr,
       [&](QDialog& d) { can(d).BoardBox()->setEditText("1a"); }, false, {}, nullptr, ResourceString(8922)},
      {"CAN: while connected", Kind::kCan, State::kConnected, nullptr, nullptr, false, {35}},
      {"serial: com3 in lower case", Kind::kSerial, State::kOpen, nullptr, port("com3"), false, {170},
       [](S s, P) { EXPECT_EQ(s.GetSerialSettings().portName, "COM1"); }},
      {"serial: \" COM3 \" is port 3", Kind::kSerial, State::kOpen, nullptr, port(" COM3 "), true, {},
       [](S s, P) { EXPECT_EQ(std::pair(s.GetSerialSettings().portName, s.GetSerialSettings().portNumber),
                              std::pair(std::string("COM3"), 3u)); }},
      {"system: ECU version 0", Kind::kSystem, State::kOpen, nullptr, system(&D::EcuVersionField, "0"),
       false, {}, nullptr, "1 to 1000"},
      {"system: ECU version 1001", Kind::kSystem, State::kOpen, nullptr, system(&D::EcuVersionField, "1001"),
       false, {}, nullptr, "1 to 1000"},
      {"system: ECU version 1000 and an author", Kind::kSystem, State::kOpen, nullptr,
       [&](QDialog& d) {
         system(&D::EcuVersionField, "1000")(d);
         system(&D::AuthorField, "Bench team")(d);
       }, true, {},
       [](S s, P) { EXPECT_EQ(std::pair(s.GetECUVersion(), s.GetAuthor()),
                              std::pair(1000, std::string("Bench team"))); }},
      {"new document: PINS.CSV", Kind::kNewDocument, State::kOpen, nullptr, system(&D::PinFileField, pins),
       true},
      {"new document: pins.txt", Kind::kNewDocument, State::kOpen, nullptr, system(&D::PinFileField, notPins),
       false, {}, nullptr, ResourceString(6735)},
      {"resistor: 131072", Kind::kResistor, State::kOpen, nullptr, resistor("131072"), false, {},
       [](S, P p) { EXPECT_EQ(p->GetResistorValue(), 0); }, "131071"},
      {"resistor: 131071", Kind::kResistor, State::kOpen, nullptr, resistor("131071"), true, {},
       [](S, P p) { EXPECT_EQ(p->GetResistorValue(), 131071); }},
      {"measurement: line 2 on", Kind::kMeasurement, State::kOpen, nullptr,
       [&](QDialog& d) { line(d, 1)->setChecked(true); }, true, {},
       [](S, P p) { EXPECT_EQ(std::pair(M::IsLineOn(*p, 1), M::IsLineOn(*p, 2)), std::pair(false, true)); }},
      {"measurement: OK on an activated pattern changes nothing", Kind::kMeasurement, State::kActivated,
       nullptr,
       [&](QDialog& d) {
         EXPECT_FALSE(line(d, 1)->isEnabled());
         line(d, 1)->setChecked(true);
       }, true, {},
       [](S, P p) { EXPECT_FALSE(M::IsLineOn(*p, 2)); }},
  };
  // clang-format on
  const std::vector<QString> anchors = GuideAnchors();
  // Each case opens its own system, and it is removed at the end of the loop body.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFCSystem* system = Open(c.kind, c.state);
    ASSERT_NE(system, nullptr);
    // prepare runs before the dialog is built, so the dialog reads the prepared values.
    if (c.prepare) c.prepare(*system);
    test::MessageCapture messages;
    // In the order of Kind.
    const std::function<QDialog*()> makers[] = {
        [&] { return new QFCCANPropertiesDlg(*system); },
        [&] { return new QFCSerialInterfacePropertiesDlg(*system); },
        [&] { return new QFCFaultboxSystemPropertiesDlg(system, 0); },
        [&] { return new QFCFaultboxSystemPropertiesDlg(nullptr, 2); },
        [&] { return new QFCMeasurementPropertiesDlg(*pattern_); },
        [&] { return new QFCResistorPropertiesDlg(*pattern_); }};
    // kSystem edits the opened system with argument 0; kNewDocument passes no system and argument
    // 2.
    const std::unique_ptr<QDialog> dialog(makers[static_cast<int>(c.kind)]());
    // Help leads to a section of the user guide.
    QUrl help;
    // Help is routed to a recorder, and the opener is cleared afterwards so no later case or test
    // records into this local.
    SetHelpOpener([&](const QUrl& url) { help = url; });
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help)->click();
    SetHelpOpener({});
    // The fragment of the help link must match a heading anchor; the whole link is printed on
    // failure.
    EXPECT_NE(std::find(anchors.begin(), anchors.end(), help.fragment()), anchors.end())
        << help.toString().toStdString();

    // A null fill presses OK on the dialog as it opened, as in the connected CAN case.
    if (c.fill) c.fill(*dialog);
    std::vector<QString> boxes;  // the texts of the message boxes that came up, each closed
    // Every message box raised by OK is recorded and closed with Ok, so the click returns instead
    // of blocking on the box.
    test::WhileShown<QMessageBox> closer([&](QMessageBox& box) {
      boxes.push_back(box.text());
      box.done(QMessageBox::Ok);
    });
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog->result() == QDialog::Accepted, c.accepted);
    for (int number : c.messages) EXPECT_GE(messages.Count(number), 1) << number;
    // ASSERT ends the whole test on a wrong count; the first box's text is printed to show what
    // came up.
    ASSERT_EQ(boxes.size(), c.box ? 1u : 0u) << (boxes.empty() ? "" : boxes.front().toStdString());
    for (const QString& box : boxes) EXPECT_TRUE(box.contains(QString::fromUtf8(c.box))) << box.toStdString();
    // Serial checks ignore the pattern argument, which still points at the last KR60 pattern.
    if (c.check) c.check(*system, pattern_);
    // An activated pattern is switched off before its system is removed and its hardware reset.
    if (c.state == State::kActivated) {
      EXPECT_EQ(pattern_->ActivatePattern(false), FAULTBOX_OK);
    }
    // Clearing the section stops the channel entries of the third CAN case from reaching later
    // cases.
    Settings::DeleteSection(CanChannelTable::kSection);
    // The system goes before its hardware, in the order the comment on hardware_ requires.
    admin_.Remove(system->GetName());
    hardware_.reset();
  }
}

TEST_F(Dialogs, TheInterfaceButtonOfTheSystemDialogOpensThePortDialogWhoseChangeOutlastsACancel) {
  QFCSystem* system = Open(Kind::kSerial, State::kOpen);
  ASSERT_NE(system, nullptr);
  std::vector<std::string> seen;
  // A zero-interval timer keeps firing inside the nested event loops of the modal dialogs, so each
  // tick acts on whichever modal dialog is active.
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* properties = qobject_cast<QFCFaultboxSystemPropertiesDlg*>(modal)) {
      // The properties dialog stays active for many ticks, so it is recorded and acted on only
      // once per showing.
      if (!seen.empty() && seen.back() == "properties") return;
      seen.push_back("properties");
      // On its first showing the interface button is clicked through a queued call, so the port
      // dialog's own loop starts after this handler returns; on its second showing the dialog is
      // rejected.
      if (seen.size() == 1)
        QMetaObject::invokeMethod(properties->InterfaceGroup()->findChild<QPushButton*>(), "click",
                                  Qt::QueuedConnection);
      else
        properties->reject();
    } else if (auto* port = qobject_cast<QFCSerialInterfacePropertiesDlg*>(modal)) {
      // The port dialog is given COM4 and accepted, which brings the properties dialog back as the
      // active modal dialog.
      seen.push_back("port");
      port->PortBox()->setEditText("COM4");
      port->accept();
    } else if (auto* other = qobject_cast<QDialog*>(modal)) {
      seen.push_back("unexpected");  // never left waiting
      other->reject();
    }
  });
  // The timer is started before EditSystemProperties blocks in its modal loop.
  driver.start(0);
  EXPECT_TRUE(EditSystemProperties(nullptr, *system));
  // The sequence shows one port dialog and two showings of the properties dialog.
  EXPECT_EQ(seen, (std::vector<std::string>{"properties", "port", "properties"}));
  // COM4 stays in the system although the properties dialog itself was rejected.
  EXPECT_EQ(system->GetSerialSettings().portName, "COM4");
}

}  // namespace
}  // namespace faultbox
