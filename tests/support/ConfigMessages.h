// The reported messages as one text, so that a single comparison says which
// messages came, in which order, of which class and with which texts.
#pragma once

#include <string>

#include "support/MessageCapture.h"

namespace faultbox::test {

// "number/class first|second" per message, one line each.
inline std::string Said(const MessageCapture& cap) {
  std::string out;
  for (const ErrorRecord& r : cap.records) {
    if (!out.empty()) out += "\n";
    out += std::to_string(r.number) + "/" + std::to_string(r.errorClass) + " " + r.first + "|" + r.second;
  }
  return out;
}

}  // namespace faultbox::test
