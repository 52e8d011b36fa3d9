// Command lines: the program, "--name=value", "--name" or "-name" switches,
// and the remaining arguments.
#include "include/cef_command_line.h"
#include "src/internal.h"

namespace {

// Splits at blanks; double quotes group (Windows rules, no escapes).
std::vector<std::wstring> SplitCommandLine(const std::wstring& text) {
  // Quote marks toggle grouping and are dropped, but they mark a part as present, so an empty pair
  // still yields an empty part; e.g. `a "b c" ""` splits into a, b c and an empty string, while
  // runs of blanks outside quotes yield nothing.
  std::vector<std::wstring> parts;
  std::wstring current;
  bool quoted = false, have = false;
  for (wchar_t c : text) {
    if (c == L'"') {
      quoted = !quoted;
      have = true;
    } else if ((c == L' ' || c == L'\t') && !quoted) {
      if (have) parts.push_back(current);
      current.clear();
      have = false;
    } else {
      current.push_back(c);
      have = true;
    }
  }
  if (have) parts.push_back(current);
  return parts;
}

// Only an empty argument or one holding a space is wrapped in quotes, so SplitCommandLine reads
// `"a b"` back as the single part a b.
std::wstring QuoteArgument(const std::wstring& argument) {
  bool needs_quotes = argument.empty() || argument.find(L' ') != std::wstring::npos;
  return needs_quotes ? L"\"" + argument + L"\"" : argument;
}

class CommandLineImpl : public CefCommandLine {
 public:
  bool IsValid() override { return true; }
  bool IsReadOnly() override { return false; }
  // The copy has its own program, switch map, order and arguments, so changes to either line do
  // not reach the other.
  CefRefPtr<CefCommandLine> Copy() override { return new CommandLineImpl(*this); }

  void InitFromArgv(int argc, const char* const* argv) override;
  void InitFromString(const CefString& command_line) override;
  void Reset() override;

  void GetArgv(std::vector<CefString>& argv) override;
  CefString GetCommandLineString() override;
  CefString GetProgram() override { return program_; }
  void SetProgram(const CefString& program) override { program_ = program; }

  bool HasSwitches() override { return !switches_.empty(); }
  bool HasSwitch(const CefString& name) override { return switches_.count(name) != 0; }
  CefString GetSwitchValue(const CefString& name) override;
  void GetSwitches(SwitchMap& switches) override { switches = switches_; }
  void AppendSwitch(const CefString& name) override { AppendSwitchWithValue(name, CefString()); }
  void AppendSwitchWithValue(const CefString& name, const CefString& value) override;

  bool HasArguments() override { return !args_.empty(); }
  void GetArguments(ArgumentList& arguments) override { arguments = args_; }
  void AppendArgument(const CefString& argument) override { args_.push_back(argument); }

 private:
  CommandLineImpl() = default;
  CommandLineImpl(const CommandLineImpl& other)
      : program_(other.program_),
        switches_(other.switches_),
        order_(other.order_),
        args_(other.args_) {}
  friend class CefCommandLine;

  void Parse(const CefString& item);

  CefString program_;
  // Each key here appears exactly once in order_; AppendSwitchWithValue and Reset keep the two in
  // step.
  SwitchMap switches_;
  std::vector<CefString> order_;  // switches in the order they were added
  ArgumentList args_;
  IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

void CommandLineImpl::InitFromArgv(int argc, const char* const* argv) {
  Reset();
  // With no arguments the line stays empty; a null argv entry is read as an empty string rather
  // than dereferenced.
  if (argc <= 0 || argv == nullptr) return;
  program_ = CefString(std::string(argv[0] ? argv[0] : ""));
  for (int i = 1; i < argc; ++i) Parse(CefString(std::string(argv[i] ? argv[i] : "")));
}

void CommandLineImpl::InitFromString(const CefString& command_line) {
  Reset();
  std::vector<std::wstring> parts = SplitCommandLine(command_line.ToWString());
  // The first part is the program, even if it starts with a dash.
  if (parts.empty()) return;
  program_ = parts[0];
  for (size_t i = 1; i < parts.size(); ++i) Parse(parts[i]);
}

void CommandLineImpl::Reset() {
  program_.clear();
  switches_.clear();
  order_.clear();
  args_.clear();
}

void CommandLineImpl::GetArgv(std::vector<CefString>& argv) {
  argv.clear();
  argv.push_back(program_);
  // Switches come out in first-added order and always with two dashes; an empty value drops the
  // '=', so `-x` and `--x=` both come back as `--x`. switches_[name] always finds the key, since
  // order_ only holds names that are in the map.
  for (const auto& name : order_) {
    const std::wstring& value = switches_[name].ToWString();
    argv.push_back(CefString(L"--" + name.ToWString() + (value.empty() ? L"" : L"=" + value)));
  }
  for (const auto& a : args_) argv.push_back(a);
}

CefString CommandLineImpl::GetCommandLineString() {
  std::vector<CefString> argv;
  GetArgv(argv);
  std::wstring text;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i) text += L" ";
    text += QuoteArgument(argv[i].ToWString());
  }
  return text;
}

CefString CommandLineImpl::GetSwitchValue(const CefString& name) {
  auto it = switches_.find(name);
  return it == switches_.end() ? CefString() : it->second;
}

// A repeated name keeps its first position and takes the last value: --a=1 then --a=2 gives one
// --a=2.
void CommandLineImpl::AppendSwitchWithValue(const CefString& name, const CefString& value) {
  if (!switches_.count(name)) order_.push_back(name);
  switches_[name] = value;
}

// "--name=value", "--name" or "-name"; anything else is an argument.
void CommandLineImpl::Parse(const CefString& item) {
  std::wstring a = item.ToWString();
  size_t dashes = a.compare(0, 2, L"--") == 0 ? 2 : (a.compare(0, 1, L"-") == 0 ? 1 : 0);
  // A bare `-` or `--` is an argument; there is no end-of-switches marker, so dashed items after
  // `--` are still switches.
  if (dashes == 0 || a.size() == dashes) {
    args_.push_back(item);
    return;
  }
  std::wstring body = a.substr(dashes);
  // Only the first '=' splits: `--a=b=c` is switch a with value b=c.
  size_t eq = body.find(L'=');
  if (eq == std::wstring::npos)
    AppendSwitch(body);
  else
    AppendSwitchWithValue(body.substr(0, eq), body.substr(eq + 1));
}

}  // namespace

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CommandLineImpl(); }

// Each call builds a new line from ProcessArgv, so changes to a returned line do not affect later
// calls; raw points into argv, which outlives the copying done in InitFromArgv.
CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
  std::vector<std::string> argv = cef_internal::ProcessArgv();
  std::vector<const char*> raw;
  for (const auto& a : argv) raw.push_back(a.c_str());
  CefRefPtr<CefCommandLine> line = CreateCommandLine();
  line->InitFromArgv(static_cast<int>(raw.size()), raw.data());
  return line;
}

std::wstring CefProcessCommandLineText() {
  return CefCommandLine::GetGlobalCommandLine()->GetCommandLineString().ToWString();
}
