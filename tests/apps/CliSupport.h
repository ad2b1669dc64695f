// What the command line tests share: the sample files, runs on a bench of the
// test's own, and the JSON output held against the part of it a test names.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "support/RunProcess.h"

namespace faultbox::test {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

inline std::string Sample(const std::string& name) {
  return FAULTBOX_SOURCE_DIR "/data/" + name;
}

// The program with the sample failure class files the build makes and the
// settings file given, never the user's.
inline ProcessResult RunOnBench(const std::vector<std::string>& args, const std::string& settings,
                                const std::string& input = {}) {
  return RunFaultbox(args, input,
                     {"NORVIK_ROOT=" FAULTBOX_BINARY_DIR "/data/norvik", "FAULTBOX_CONFIG=" + settings});
}

// Each value that `want` names is at the same place in `got`: members and
// trailing array elements it leaves out are not compared, and {} stands for
// any value. An empty array asks for an empty one.
inline void ExpectJsonHolds(const nlohmann::json& got, const nlohmann::json& want,
                            const std::string& at = "") {
  if (want.is_object() || (want.is_array() && !want.empty())) {
    for (auto it = want.begin(); it != want.end(); ++it) {
      const std::string key = want.is_object() ? it.key() : std::to_string(it - want.begin());
      const nlohmann::json::json_pointer member("/" + key);
      if (got.is_structured() && got.contains(member))
        ExpectJsonHolds(got.at(member), *it, at + "/" + key);
      else
        ADD_FAILURE() << at << "/" << key << " is missing in " << got.dump();
    }
  } else {
    EXPECT_EQ(got, want) << at;
  }
}
inline void ExpectJsonHolds(const nlohmann::json& got, const char* want) {
  ExpectJsonHolds(got, nlohmann::json::parse(want));
}

}  // namespace faultbox::test
