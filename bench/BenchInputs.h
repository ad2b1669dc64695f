// Inputs the benchmarks share: their failure classes, the class file, and
// the head of a KR60 pin file.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "config/FailureClassLoader.h"
#include "config/QFCAbstractFailureClasses.h"

namespace faultbox::bench {

// Three classes, each switching one of the first three relay positions, so
// that the bytes and frames differ from pin to pin.
inline void FillThreeClasses(QFCAbstractFailureClasses& classes) {
  classes.RemoveAll();
  for (int id = 1; id <= 3; ++id) {
    QFCAbstractFailureClass& fc = classes.AddFailureClass();
    fc.SetId(id);
    fc.SetName("Class " + std::to_string(id));
    QFTPossibility p(kRelayPositions, kRelayOff);
    p.Set(static_cast<std::size_t>(id - 1), kRelayOn, 0, 0);
    fc.AddPossibility(p);
  }
}

// A failure class file of the platform at `path`, its classes from `fill`.
inline void WriteClassFile(const std::string& path, std::int32_t platform,
                           void (*fill)(QFCAbstractFailureClasses&)) {
  auto classes = QFCAbstractFailureClasses::Create(platform);
  classes->SetVersion("bench");
  fill(*classes);
  const auto bytes = StoreFailureClasses(*classes);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A KR60 pin file up to its first pin line: classes.fcd beside it, FIU and
// RSIM load modules fitted at 0_0_3 and 0_0_4, the columns of `header`.
inline std::string KR60PinFileHead(const std::string& comment, const std::string& header) {
  static const char* const kFormat[] = {"BoardType;KR60",
                                        "AdditionalFiles;none",
                                        "FaultClassFile;classes.fcd",
                                        "Potential0;UBATT",
                                        "Potential1;GND",
                                        "Potential2;none",
                                        "Potential3;none",
                                        "Potential4;U5V",
                                        "OffsetCANAddress;none",
                                        "OffsetLoadAddress;10",
                                        "OffsetPowerSwitchAddress;none",
                                        "FIULoadAddress;0_0_3",
                                        "RSIMLoadAddress;0_0_4",
                                        "FIUCANAddress;none",
                                        "RSIMCANAddress(1);none",
                                        "RSIMCANAddress(2);none"};
  std::string text = "/Comment\r\n" + comment + "\r\n/CommentEnd\r\n/Format\r\n";
  for (const char* line : kFormat) text += std::string(line) + "\r\n";
  return text + "/FormatEnd\r\n/Signallist\r\ncolumns\r\n" + header + "\r\n\r\n\r\n\r\n";
}

}  // namespace faultbox::bench
