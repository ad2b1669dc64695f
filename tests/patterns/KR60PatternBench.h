// A KR60 system opened from a pin file written by the test (potentials
// UBATT, GND, none, none, U5V unless the test says otherwise), with failure
// classes made in memory and a pattern collection whose patterns are real
// KR60 patterns.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "patterns/PatternTestBench.h"
#include "patterns/kr60/QFCKR60FailurePattern.h"

namespace faultbox::test {

class KR60Bench : public SystemPatternBench<QFCFailurePatterns, QFCKR60FailurePattern> {
 public:
  // `format` replaces values of the pin file's format block ("OffsetLoadAddress", "10").
  explicit KR60Bench(const std::vector<KR60PinLine>& lines,
                     const std::vector<std::pair<std::string, std::string>>& format = {})
      : SystemPatternBench("kr60.csv", KR60File(lines, format), "KR60 bench") {}

 private:
  static PinFile KR60File(const std::vector<KR60PinLine>& lines,
                          const std::vector<std::pair<std::string, std::string>>& format) {
    PinFile file = WithPins(PinFile::KR60(), lines);
    for (const auto& [key, value] : format) file.Set(key, value.c_str());
    return file;
  }
};

}  // namespace faultbox::test
