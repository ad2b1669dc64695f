// Archive bytes written out by hand, as the document layout defines them and
// independently of Archive, to compare whole with what the library stores.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/MessageTable.h"

namespace faultbox::test {

// Texts shorter than 255 bytes only: the short length prefix.
struct ArchiveBytes {
  std::vector<std::uint8_t> data;

  ArchiveBytes& U8(std::uint8_t v) {
    data.push_back(v);
    return *this;
  }
  ArchiveBytes& U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  template <typename... Texts>
  ArchiveBytes& Str(const Texts&... texts) {
    for (const std::string& s : {std::string(texts)...}) {
      data.push_back(static_cast<std::uint8_t>(s.size()));
      data.insert(data.end(), s.begin(), s.end());
    }
    return *this;
  }
  // The visible pin properties: the count, then each name with its flag.
  ArchiveBytes& Columns(std::initializer_list<const char*> names, const std::string& hidden = "") {
    U32(static_cast<std::uint32_t>(names.size()));
    for (const char* name : names) Str(name).U32(name == hidden ? 0 : 1);
    return *this;
  }
  // The columns of the KR40 test bench's pin file.
  ArchiveBytes& KR40Columns(const std::string& hidden = "") {
    return Columns({"ecu_name(1)", "faults_ecu(1)", "fiu_module_channel", "fiu_module_id", "pin_name(1)"},
                   hidden);
  }
  // An empty pattern collection and an empty root folder, which end the system's part.
  ArchiveBytes& NoPatterns() { return U32(0).Str(ResourceString(6768)).U32(0).U32(0); }
  ArchiveBytes& Then(const ArchiveBytes& tail) {
    data.insert(data.end(), tail.data.begin(), tail.data.end());
    return *this;
  }
};

}  // namespace faultbox::test
