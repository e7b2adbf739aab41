// SPDX-License-Identifier: MIT
#include "kit/exec/command_search.h"

#include <optional>
#include <string>

#include "kit/exec/environment.h"
#include "platform/dos/directories.h"

namespace torvex {

// Finds the file behind a command name and takes redirections off a parameter line. CheckPath
// splits a path into directory, name and extension and reports what it found as flags. FindCommand
// builds on it, trying the current directory, then the usual extensions, then PATH, and
// FindCommandProcessor runs the interpreters named by the environment through FindCommand.
// Negative results are errors, 0 means not found, 1 a program, 2 a batch file and 3 the command
// processor itself.
Text CommandProcessor;
// Ends in a blank when not empty, so that more arguments can be added directly behind it.
Text CommandProcessorArgs;
// Overwritten by each FindCommand with a name, including those made by FindCommandProcessor.
PathParts LastPathParts;
Text FallbackInterpreter = "/bin/sh";

namespace {

using namespace check_path;

constexpr std::string_view kDefaultInterpreter = "/bin/sh";
constexpr std::size_t kMaxArgs = 128;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Where a program name or a redirection file name ends. "/" separates directories here, so
// unlike DOS it is no switch character.
bool IsDelimiter(char c) {
  return std::string_view(";,=+\"[]|<> \t").find(c) != std::string_view::npos;
}

std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

bool HasWildcard(std::string_view s) {
  return s.find_first_of("?*") != std::string_view::npos;
}

std::int16_t Attr(std::uint8_t attr) {
  // Puts the attribute into bits 8 to 14 of the result. Bit 7 is masked off because it would land
  // in the sign bit and make the flags look like an error. A directory's 0x10 becomes 0x1000.
  return static_cast<std::int16_t>((attr & 0x7F) << 8);
}

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// ".." stands for itself and every further dot climbs one level more.
std::string ParentReference(std::size_t dots) {
  // One dot is the directory itself; three dots run the loop twice and give "../../".
  if (dots == 1) return "./";
  std::string s;
  for (std::size_t i = 1; i < dots; ++i) s += "../";
  return s;
}

bool Candidate(const Text& path) {
  // A directory of that name does not count as a program.
  std::optional<std::uint8_t> attr = dos::GetAttributes(path);
  return attr && (*attr & dos::attribute::kDirectory) == 0;
}

}  // namespace

std::int16_t CheckPath(std::string_view path, std::uint8_t option, PathParts& parts) {
  // Emptied first and filled just at the end, so after an error the caller finds empty parts.
  parts = PathParts{};
  std::string rest(SkipBlanks(path));
  std::int16_t flags = 0;
  if (rest.size() >= 2 && rest[1] == ':') {
    char drive = Upper(rest[0]);
    if (drive < 'A' || drive > 'Z' + 1) return kBadDriveLetter;
    flags |= kDrive;
    // The letter is checked and noted in the flags, then dropped. With the slashes turned below,
    // "C:\tools\x" is looked up as "/tools/x".
    rest.erase(0, 2);
  }
  for (char& c : rest)
    if (c == '\\') c = '/';

  std::optional<std::string> cwd = dos::CurrentDirectory();
  if (!cwd) return kNoDrive;
  // Holds for a path without a directory of its own; otherwise it is replaced further down.
  std::string directory = WithSlash(*cwd);

  std::string dir_part;
  std::size_t slash = rest.rfind('/');
  if (slash != std::string::npos) {
    dir_part = rest.substr(0, slash + 1);
    if (dir_part.size() > kMaxDirectory) return kTooLong;
    flags |= kDirectory;
    rest.erase(0, slash + 1);
  }
  // A last part made of dots alone is a directory, not a name: "a/..." becomes "a/../../". The
  // length is checked again because the part has grown.
  if (!rest.empty() && rest.find_first_not_of('.') == std::string::npos) {
    dir_part += ParentReference(rest.size());
    if (dir_part.size() > kMaxDirectory) return kTooLong;
    flags |= kDirectory;
    rest.clear();
  }

  // Names are not cut to 8.3: the extension is what follows the last dot, and a leading dot
  // belongs to the name of a hidden file.
  std::string name = rest, ext;
  std::size_t dot = rest.rfind('.');
  // "prog.tar.gz" splits into "prog.tar" and ".gz", while ".profile" has its dot at 0 and stays
  // whole.
  if (dot != std::string::npos && dot > 0) {
    name = rest.substr(0, dot);
    ext = rest.substr(dot);
    flags |= kExtension;
  }
  if (!name.empty()) flags |= kName;
  if (HasWildcard(name) || HasWildcard(ext)) flags |= kWildcard;

  if (!dir_part.empty()) {
    // The directory must exist, even when the name behind it holds wildcards.
    std::optional<std::string> canonical = dos::CanonicalDirectory(dir_part);
    if (!canonical) return kNoDirectory;
    directory = WithSlash(*canonical);
  }

  // A name with wildcards stands for no single file, so nothing is looked up. A plain name that
  // does not exist is no error either; the result merely lacks kExists.
  if ((flags & kWildcard) == 0) {
    if (!name.empty() || !ext.empty()) {
      std::optional<std::uint8_t> attr = dos::GetAttributes(directory + name + ext);
      if (attr && (*attr & dos::attribute::kDirectory) == 0) {
        flags |= static_cast<std::int16_t>(kExists | Attr(*attr));
      } else if (attr && (option & kKeepDirectoryName) == 0) {
        directory += name + ext + "/";
        name.clear();
        ext.clear();
        flags &= static_cast<std::int16_t>(~(kName | kExtension | kWildcard));
        flags |= static_cast<std::int16_t>(kDirectory | Attr(*attr));
      }
    } else if (directory == "/") {
      flags |= kDirectoryAttr;
    } else {
      std::optional<std::uint8_t> attr = dos::GetAttributes(directory);
      if (!attr) return kNoDirectory;
      flags |= Attr(*attr);
    }
  }

  parts.directory = directory;
  parts.name = name;
  parts.extension = ext;
  parts.full = parts.drive + parts.directory.view() + parts.name.view() + parts.extension.view();
  return flags;
}

// Changes path only on a hit, and returns 1 for a program, 2 for a batch file and 0 for nothing
// found.
int TryExtensions(Text& path) {
  // A host program carries no extension: the name itself comes first.
  if (dos::IsProgramFile(path)) return 1;
  static constexpr struct {
    std::string_view ext;
    int kind;
  } kTries[] = {{".COM", 1}, {".EXE", 1}, {".BAT", 2}};
  for (const auto& t : kTries) {
    Text candidate = path + t.ext;
    if (Candidate(candidate)) {
      path = candidate;
      return t.kind;
    }
  }
  return 0;
}

std::int16_t FindCommand(Text& command) {
  // An empty command asks for the interpreter itself, so FindCommandProcessor has to have run
  // before.
  if (command.empty()) return CommandProcessor.empty() ? kNoInterpreter : 3;
  PathParts& parts = LastPathParts;
  // Names of directories are kept, so that a subdirectory called like the command is not taken as
  // its path and the search goes on to PATH.
  std::int16_t r = CheckPath(command, kKeepDirectoryName, parts);
  if (r < 0) return r;
  // From here on command holds the full path in the first place searched, even if the result is 0.
  command = parts.full;
  if ((r & kWildcard) != 0 || (r & kName) == 0) return kBadName;

  int kind = 1;
  if ((r & kExtension) != 0) {
    Text ext = parts.extension;
    for (std::size_t i = 0; i < ext.size(); ++i) ext[i] = Upper(ext[i]);
    // Decided without regard to case: ".bat" counts as a batch file too.
    kind = ext == ".BAT" ? 2 : 1;
  }
  std::int16_t result = 0;
  if ((r & kExtension) != 0)
    result = static_cast<std::int16_t>((r & kExists) != 0 ? kind : 0);
  else
    result = static_cast<std::int16_t>(TryExtensions(command));
  // A command given with a directory or drive is looked for there alone; PATH serves bare names.
  if (result != 0 || (r & (kDirectory | kDrive)) != 0) return result;

  // The host separates PATH with ":", DOS with ";": both split it.
  const Text file_name = parts.name + parts.extension.view();
  std::string path_var = GetEnvVar("PATH");
  std::size_t from = 0;
  // At the last element end is the size, so from passes it and the loop stops. An empty PATH gives
  // one empty element, which is skipped.
  while (from <= path_var.size()) {
    std::size_t end = path_var.find_first_of(":;", from);
    if (end == std::string::npos) end = path_var.size();
    std::string element = path_var.substr(from, end - from);
    from = end + 1;
    if (element.empty()) continue;
    if (element.back() != '/' && element.back() != '\\') element += '/';
    PathParts found;
    std::int16_t c = CheckPath(element + file_name.str(), kKeepDirectoryName, found);
    // A PATH entry that cannot be resolved does not stop the search.
    if (c < 0) continue;
    Text full = found.full;
    int hit = 0;
    if ((r & kExtension) != 0)
      hit = (c & kExists) != 0 ? kind : 0;
    else
      hit = TryExtensions(full);
    if (hit != 0) {
      // The parts are those of the name as typed; an extension added by TryExtensions appears in
      // command alone.
      parts = found;
      command = full;
      return static_cast<std::int16_t>(hit);
    }
  }
  return 0;
}

void FindCommandProcessor() {
  // A processor once found is kept until ResetCommandSearch empties it.
  if (!CommandProcessor.empty()) return;
  for (std::string_view variable : {"COMSPEC", "SHELL"}) {
    CommandProcessorArgs.clear();
    std::string value = GetEnvVar(variable);
    std::string_view v = SkipBlanks(value);
    if (v.empty()) continue;
    std::size_t at = 0;
    while (at < v.size() && !IsDelimiter(v[at])) ++at;
    // "/bin/bash -l" splits into the program "/bin/bash" and the arguments "-l ".
    if (at < v.size()) {
      std::string_view args = SkipBlanks(v.substr(at, kMaxArgs));
      CommandProcessorArgs = args;
      if (!args.empty()) CommandProcessorArgs += ' ';
    }
    Text program(v.substr(0, at));
    if (FindCommand(program) > 0) {
      CommandProcessor = program;
      return;
    }
  }
  // Drops the arguments of a variable whose program was not found, as they do not belong to the
  // fallback.
  CommandProcessorArgs.clear();
  Text program = FallbackInterpreter;
  // Left empty when the fallback is missing too, which FindCommand reports as kNoInterpreter.
  CommandProcessor = FindCommand(program) > 0 ? program : Text();
}

// start must point at a "<" or ">", since any character but "<" is taken as ">". Accepts "<in",
// ">out" and ">&err", with a further ">" to append. On false params is unchanged, but out may
// already hold names read before the failure.
bool ParseRedirection(Text& params, std::size_t start, Redirections& out) {
  out = Redirections{};
  const std::string_view p = params.view();
  bool seen[3] = {false, false, false};
  std::size_t i = start;
  for (;;) {
    if (i >= p.size()) return false;
    int kind = 0;  // 0 input, 1 output, 2 error output
    bool append = false;
    if (p[i] == '<') {
      ++i;
    } else {
      kind = 1;
      ++i;
      if (i < p.size() && p[i] == '&') {
        kind = 2;
        ++i;
      }
      if (i < p.size() && p[i] == '>') {
        append = true;
        ++i;
      }
    }
    while (i < p.size() && IsBlank(p[i])) ++i;
    std::size_t name_start = i;
    while (i < p.size() && !IsDelimiter(p[i])) ++i;
    // Fails on a missing name and on a second redirection of the same kind.
    if (i == name_start || seen[kind]) return false;
    // Append mode travels in the name itself: ">>log" is stored as ">log".
    Text name = append ? Text(">") : Text();
    name += p.substr(name_start, i - name_start);
    // Each name is stored on the door's heap, zero-terminated.
    if (!ExecHeapTake(name.size() + 1)) return false;
    // Given back at once: the pair just tests whether the heap has room for the name.
    ExecHeapGive(name.size() + 1);
    seen[kind] = true;
    (kind == 0 ? out.input : kind == 1 ? out.output : out.error) = name;
    while (i < p.size() && IsBlank(p[i])) ++i;
    if (i >= p.size() || (p[i] != '<' && p[i] != '>')) break;
  }
  // Cuts everything from start on, including text behind the last redirection. It comes last
  // because p is a view into params.
  params.truncate(start);
  return true;
}

void ResetCommandSearch() {
  CommandProcessor.clear();
  CommandProcessorArgs.clear();
  LastPathParts = PathParts{};
  FallbackInterpreter = kDefaultInterpreter;
}

}  // namespace torvex
