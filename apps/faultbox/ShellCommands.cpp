// `faultbox shell`: a session that keeps the hardware switched between
// commands read from standard input. Like `activate` it never ends with a
// relay switched: at end of input, on Ctrl-C or SIGTERM the activated pattern
// is deactivated, or the hardware reset, before the program exits.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Cli.h"
#include "HardwareSession.h"
#include "patterns/QFCAbstractFailurePattern.h"
#include "patterns/QFCAbstractFailurePatternPin.h"
#include "patterns/QFCFailurePatternPins.h"
#include "platform/QFCReporter.h"
#include "systems/QFCFaultboxDoc.h"
#include "systems/QFCSystem.h"

namespace faultbox::cli {
namespace {

constexpr int kMsgUnknownCommand = 930;
constexpr int kMsgCommandUsage = 931;
constexpr int kMsgNotSaved = 934;

// Splits a line into words: blanks separate, "..." and '...' quote, a
// backslash outside single quotes takes the next character as it is.
// nullopt for an unclosed quote.
std::optional<std::vector<std::string>> SplitWords(const std::string& line) {
  // Example: activate "Door lock" --pin DCU_FL X1.3 gives the words activate, Door lock, --pin,
  // DCU_FL and X1.3.
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Inside single quotes every character is kept as it is, backslashes too, until the closing
    // quote.
    if (quote == '\'') {
      if (c == '\'')
        quote = 0;
      else
        word += c;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      inWord = true;
    } else if (quote == '"') {
      if (c == '"')
        quote = 0;
      else
        word += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      // Marking the word at the opening quote lets "" or '' yield an empty word.
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      // Only a started word is pushed, so runs of blanks give no empty words; '\r' counts as a
      // blank so lines ending in CRLF split cleanly.
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  // An unclosed quote drops the whole line, and Execute reports it as a usage error.
  if (quote != 0) return std::nullopt;
  if (inWord) words.push_back(std::move(word));
  return words;
}

bool ParseInt(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  // The whole text must be consumed, so "12x", " 12", "+12" and values beyond int all fail.
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end;
}

bool ParseSeconds(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod skips leading blanks, but trailing characters, inf, nan and negative values are
  // refused, so the sleep command cannot reach SignalWatch::Sleep's endless wait for a negative
  // time.
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(value) && value >= 0;
}

// A shell command's words after the command name: "--pin ECU PIN" pairs
// taken out, the rest in order.
struct Words {
  std::vector<std::string> plain;
  std::vector<PinName> pins;
};

std::optional<Words> TakePins(const std::vector<std::string>& words) {
  Words out;
  // Starts at 1 to skip the command name.
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i] != "--pin") {
      out.plain.push_back(words[i]);
      continue;
    }
    // A --pin needs two more words: for activate P --pin ECU, i is 2 and i + 2 equals the size 4,
    // so the line is refused. Since quotes are already stripped, a quoted "--pin" is taken as the
    // option too.
    if (i + 2 >= words.size()) return std::nullopt;
    out.pins.emplace_back(words[i + 1], words[i + 2]);
    i += 2;
  }
  return out;
}

struct ShellCommand {
  const char* name;
  const char* usage;
  const char* help;
};

// The table's order is the order help lists; quit is dispatched by Execute before any lookup, and
// exit ends the session without appearing here.
constexpr ShellCommand kShellCommands[] = {
    {"connect", "connect", "connect to the hardware (the hardware is reset)"},
    {"disconnect", "disconnect", "disconnect (refused while a pattern is activated)"},
    {"reset", "reset", "reset the hardware: every relay off"},
    {"activate", "activate PATTERN [--pin ECU PIN ...]", "activate a pattern, or only the pins named"},
    {"deactivate", "deactivate [PATTERN]", "deactivate the pattern (every activated pin of it)"},
    {"set-class", "set-class PATTERN --pin ECU PIN [...] ID [VECTOR]",
     "give pins a failure class and relay vector"},
    {"config", "config PATTERN --pin ECU PIN [...] ENTRY VALUE", "set a PinConfig entry (0 to 4) to 0 or 1"},
    {"status", "status", "show the connection and what is activated"},
    {"relays", "relays", "show the relays of the simulated bench that are on"},
    {"sleep", "sleep SECONDS", "wait (Ctrl-C ends the session)"},
    {"save", "save", "save the document"},
    {"quit", "quit", "end the session (as end of input does)"},
    {"help", "help", "list the commands"},
};

const ShellCommand* FindShellCommand(const std::string& name) {
  for (const ShellCommand& command : kShellCommands)
    if (name == command.name) return &command;
  return nullptr;
}

class Shell {
 public:
  explicit Shell(Session& session) : session_(session) {}

  // Runs one line; false when the session is to end.
  bool Execute(const std::string& line, HRESULT& result) {
    // Reset first, so blank and comment lines count as success.
    result = FAULTBOX_OK;
    const std::optional<std::vector<std::string>> words = SplitWords(line);
    if (!words) {
      result = Usage("the line", "a quote is not closed");
      return true;
    }
    // A first word starting with '#' makes the line a comment; the empty check covers a word that
    // came from "".
    if (words->empty() || (!words->front().empty() && words->front().front() == '#')) return true;
    const std::string& name = words->front();
    // Quitting happens before the --pin parsing, so words after quit are ignored.
    if (name == "quit" || name == "exit") return false;
    const ShellCommand* command = FindShellCommand(name);
    if (command == nullptr) {
      // An unknown command fails only this line; the loop in RunShell goes on reading.
      TheReporter().ReportError(kMsgUnknownCommand, name);
      result = E_FAULTBOX_INVALID_PARAMETER;
      return true;
    }
    const std::optional<Words> args = TakePins(*words);
    if (!args) {
      result = Usage(name, std::string("--pin needs an ECU and a pin; usage: ") + command->usage);
      return true;
    }
    result = Dispatch(name, *args, *command);
    return true;
  }

 private:
  HRESULT Usage(const std::string& name, const std::string& what) {
    TheReporter().ReportError(kMsgCommandUsage, name, what);
    return E_FAULTBOX_INVALID_PARAMETER;
  }
  HRESULT WrongUse(const ShellCommand& command) {
    return Usage(command.name, std::string("usage: ") + command.usage);
  }

  HRESULT Dispatch(const std::string& name, const Words& a, const ShellCommand& command) {
    // n counts the plain words after the --pin pairs are taken out, so the pairs may stand
    // anywhere: set-class P 5 --pin E X and set-class P --pin E X 5 both give P and 5.
    const std::size_t n = a.plain.size();
    const bool pins = !a.pins.empty();
    if (name == "help") return Help();
    if (name == "connect" || name == "disconnect" || name == "reset" || name == "status" ||
        name == "relays" || name == "save") {
      // These commands take no words at all, so any extra word or --pin is a usage error.
      if (n != 0 || pins) return WrongUse(command);
      if (name == "connect") return session_.Connect();
      if (name == "disconnect") return session_.Disconnect();
      if (name == "reset") return session_.Reset();
      if (name == "status") return Status();
      if (name == "relays") return Relays();
      return Save();
    }
    if (name == "activate") {
      if (n != 1) return WrongUse(command);
      // With no --pin pairs the list is empty, and Activate takes all the pattern's pins.
      return session_.Activate(a.plain[0], a.pins);
    }
    if (name == "deactivate") {
      // Deactivating switches off every activated pin of the pattern: the
      // relay commands of a module carry all its relays at once.
      if (pins) return Usage(name, "a pattern is deactivated as a whole; name no pins");
      if (n > 1) return WrongUse(command);
      // An empty name makes Deactivate use the activated pattern.
      return session_.Deactivate(n == 1 ? a.plain[0] : std::string());
    }
    if (name == "sleep") {
      double seconds = 0;
      if (n != 1 || pins || !ParseSeconds(a.plain[0], seconds)) return WrongUse(command);
      // The result of Sleep is ignored: RunShell checks SignalWatch::Interrupted after each line
      // and ends the session then.
      SignalWatch::Sleep(seconds);
      return FAULTBOX_OK;
    }
    // set-class and config: the same operations as `faultbox pattern`, on
    // the open document; `save` stores them.
    PatternOptions o;
    o.pins = a.pins;
    std::string done;
    HRESULT result = FAULTBOX_OK;
    if (name == "set-class") {
      // set-class P --pin E X 2 7 gives classId 2 and relayVector 7; with only P and 2 the relay
      // vector is not parsed.
      if (!pins || n < 2 || n > 3 || !ParseInt(a.plain[1], o.classId) ||
          (n == 3 && !ParseInt(a.plain[2], o.relayVector)))
        return WrongUse(command);
      o.name = a.plain[0];
      result = SetPatternPinClass(session_.Doc(), o, done);
    } else {
      // config P --pin E X 3 1 sets entry 3 to 1; entries outside 0 to 4 and values other than 0
      // or 1 are usage errors.
      if (!pins || n != 3 || !ParseInt(a.plain[1], o.entry) || !ParseInt(a.plain[2], o.value) ||
          o.entry < 0 || o.entry > 4 || o.value < 0 || o.value > 1)
        return WrongUse(command);
      o.name = a.plain[0];
      result = ConfigurePatternPins(session_.Doc(), o, done);
    }
    // The message in done is printed even when the operation then fails, followed by the refusal
    // and its result text.
    if (!done.empty()) Say(done);
    if (!Succeeded(result)) Say(name + " refused: " + ResultCodeText(result));
    return result;
  }

  HRESULT Help() {
    Say("commands:");
    for (const ShellCommand& command : kShellCommands) {
      char line[160];
      // Usages are padded to 50 columns, and snprintf cuts the line at 159 characters instead of
      // overflowing.
      std::snprintf(line, sizeof line, "  %-50s %s", command.usage, command.help);
      Say(line);
    }
    Say("Names with blanks go in quotes: activate \"Door lock\" --pin DCU_FL X1.3");
    return FAULTBOX_OK;
  }

  HRESULT Status() {
    QFCSystem& system = session_.System();
    Say("document: " + session_.Doc().GetPathName() + (system.IsModified() ? " (changed, not saved)" : ""));
    Say(system.IsConnected() ? "connected" : "not connected");
    QFCAbstractFailurePattern* active = nullptr;
    if (!system.HasActivatedPattern(active)) {
      Say("activated: nothing");
      return FAULTBOX_OK;
    }
    std::vector<QFCAbstractFailurePatternPin*> on;
    // Only pins that report IsActivated are listed, since activate may have named only some of
    // them.
    for (const auto& pin : active->GetPins()->GetList())
      if (pin->IsActivated()) on.push_back(pin.get());
    Say("activated: " + active->GetName() + ": " + PinListText(on));
    return FAULTBOX_OK;
  }

  HRESULT Relays() {
    if (!session_.Bench().IsSimulated())
      return Usage("relays", "only the simulated bench (--hardware sim) shows its relays");
    session_.ShowRelays("now");
    return FAULTBOX_OK;
  }

  HRESULT Save() {
    QFCFaultboxDoc& doc = session_.Doc();
    // The document is written back to its own path; RunShell warns at the end if the system is
    // still modified.
    if (!doc.OnSaveDocument(doc.GetPathName())) {
      Say(doc.GetPathName() + " was not saved");
      return E_FAULTBOX;
    }
    Say("saved " + doc.GetPathName());
    return FAULTBOX_OK;
  }

  Session& session_;
};

// Lines of standard input, read so that Ctrl-C ends a wait for input too.
class LineReader {
 public:
  // nullopt at end of input or on a signal.
  std::optional<std::string> Next() {
    for (;;) {
      // Complete lines already buffered are returned before anything else is read, even after end
      // of input.
      if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      // At end of input a last line without a newline is returned once, and nullopt after that.
      if (eof_) {
        if (buffer_.empty()) return std::nullopt;
        return std::exchange(buffer_, std::string());
      }
      // Waiting here instead of blocking in read lets Ctrl-C end an idle session; RunShell then
      // finds Interrupted set.
      if (!SignalWatch::WaitReadable(STDIN_FILENO)) return std::nullopt;
      char chunk[4096];
      const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
      // Interrupted or not-ready reads are retried; a read of 0 or any other error counts as end
      // of input.
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0)
        eof_ = true;
      else
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  std::string buffer_;
  bool eof_ = false;
};

HRESULT RunShell(const HardwareOptions& o) {
  // The watch is made before the session and so is destroyed after it, covering the whole run
  // including the final switching back.
  SignalWatch signals;
  Session session(o);
  if (!session.Load()) return E_FAULTBOX_CANN_NOT_OPEN_FILE;
  if (!session.Prepare()) return E_FAULTBOX;
  // A terminal gets the prompt; without one, each nonempty line is echoed instead.
  const bool terminal = ::isatty(STDIN_FILENO) != 0;
  if (terminal) Say("Type help for the commands, quit or Ctrl-D to end.");
  Shell shell(session);
  LineReader reader;
  // A failing command does not end the session, but it makes the exit result E_FAULTBOX.
  bool failed = false;
  for (;;) {
    if (terminal) {
      std::printf("faultbox> ");
      std::fflush(stdout);
    }
    const std::optional<std::string> line = reader.Next();
    if (!line) break;
    // Without a terminal nobody saw the command typed: the output tells it.
    if (!terminal && !line->empty()) Say("> " + *line);
    HRESULT result = FAULTBOX_OK;
    const bool goOn = shell.Execute(*line, result);
    if (!Succeeded(result)) failed = true;
    // A signal during a command ends the loop even when Execute asked to go on.
    if (!goOn || SignalWatch::Interrupted()) break;
  }
  // At Ctrl-D the prompt is left open, so an empty line ends it before the closing messages.
  if (terminal && !SignalWatch::Interrupted()) Say("");
  if (SignalWatch::Interrupted()) {
    Say("interrupted: switching the hardware back");
    failed = true;
  }
  // This runs after the loop whatever ended it: end of input, quit or a signal.
  if (!Succeeded(session.SwitchOffAndDisconnect())) failed = true;
  // Unsaved changes are only warned about; nothing is saved automatically.
  if (session.System().IsModified()) TheReporter().ReportWarning(kMsgNotSaved, session.Doc().GetPathName());
  return failed ? E_FAULTBOX : FAULTBOX_OK;
}

}  // namespace

void RegisterShellCommands(CLI::App& app, Context& ctx) {
  // The options sit in a shared_ptr so that the callback, which runs after this function has
  // returned, can still read what the parser filled in.
  auto shelled = std::make_shared<HardwareOptions>();
  auto* shell = app.add_subcommand(
      "shell", "A session that keeps the hardware switched between commands read from standard input");
  AddHardwareOptions(shell, *shelled);
  shell->callback([&ctx, shelled] { ctx.result = RunShell(*shelled); });
}

}  // namespace faultbox::cli
