// Pin file texts for every suite: the three blocks with CR LF line ends, a
// valid format block of the KR40 family or KR60, and pin lines given as
// fields. The tags and separators can be spoiled one at a time, so the
// reader's tests start from the same text as everyone else's.
#pragma once

#include <string>
#include <vector>

namespace faultbox::test {

struct PinFileText {
  std::vector<std::string> comment = {"Test bench;rack 1"};
  std::vector<std::string> format;
  std::string header;
  std::vector<std::string> pins;
  std::string preamble;  // lines before the first block, ignored by the reader
  bool commentOnOneLine = false;
  std::string formatTag = "/Format;";
  std::string signallistTag = "/Signallist;";
  std::string eol = "\r\n";

  static PinFileText KR40(const std::string& board = "KR40", const std::string& classes = "none") {
    PinFileText t;
    t.format = {"BoardType;" + board, "AdditionalFiles;none", "FaultClassFile;" + classes};
    t.header = "pin_name(1);ecu_name(1);faults_ecu(1);fiu_module_id;fiu_module_channel;signal";
    return t;
  }
  static PinFileText KR60(const std::string& classes = "none") {
    PinFileText t;
    t.format = {"BoardType;KR60",
                "AdditionalFiles;none",
                "FaultClassFile;" + classes,
                "Potential0;UBATT",
                "Potential1;GND",
                "Potential2;U5V",
                "Potential3;none",
                "Potential4;none",
                "OffsetCANAddress;none",
                "OffsetLoadAddress;10",
                "OffsetPowerSwitchAddress;none",
                "FIULoadAddress;0_15_1",
                "RSIMLoadAddress;0_15_2",
                "FIUCANAddress;none",
                "RSIMCANAddress(1);none",
                "RSIMCANAddress(2);none"};
    t.header =
        "pin_name(1);ecu_name(1);faults_ecu(1);load_channels_required;load_module_id;load_module_channel";
    return t;
  }

  // Replaces the value of a format key (or removes the line when `value` is
  // null); a key not there yet is added.
  PinFileText& Set(const std::string& key, const char* value) {
    for (auto it = format.begin(); it != format.end(); ++it) {
      if (it->compare(0, key.size() + 1, key + ";") != 0) continue;
      if (value)
        *it = key + ";" + value;
      else
        format.erase(it);
      return *this;
    }
    if (value) format.push_back(key + ";" + value);
    return *this;
  }

  std::string Build() const {
    std::string out = preamble.empty() ? std::string() : preamble + eol;
    if (commentOnOneLine) {
      out += "/Comment;/CommentEnd;" + eol;
    } else {
      out += "/Comment;" + eol;
      for (const auto& l : comment) out += l + eol;
      out += "/CommentEnd;" + eol;
    }
    out += formatTag + eol;
    for (const auto& l : format) out += l + eol;
    out +=
        "/FormatEnd;" + eol + signallistTag + eol + "line two" + eol + header + eol + ";" + eol + eol + eol;
    for (const auto& l : pins) out += l + eol;
    out += "/SignallistEnd;" + eol;
    return out;
  }
};

// One pin line of the KR40 family: name, ECU, failure class entries, module
// id (hex), channel.
struct PinLine {
  std::string pin;
  std::string ecu;
  std::string classes;
  std::string module = "10";
  std::string channel = "1";
  std::string Text() const { return pin + ";" + ecu + ";" + classes + ";" + module + ";" + channel; }
};

// One KR60 pin line: name, ECU, failure class entries, load module, channels
// (as many required as it lists).
struct KR60PinLine {
  std::string pin;
  std::string ecu;
  std::string classes;
  std::string module = "0_1_2";
  std::string channels = "3";
  std::string Text() const {
    std::size_t required = 1;
    for (char c : channels) required += c == ',';
    return pin + ";" + ecu + ";" + classes + ";" + std::to_string(required) + ";" + module + ";" + channels;
  }
};

// `file` with the pin lines `lines` instead of its own.
template <class File, class Line>
File WithPins(File file, const std::vector<Line>& lines) {
  file.pins.clear();
  for (const Line& l : lines) file.pins.push_back(l.Text());
  return file;
}

}  // namespace faultbox::test
