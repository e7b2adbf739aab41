// SPDX-License-Identifier: MIT
#include "kit/exec/run_program.h"

#include <string>

#include "kit/exec/command_search.h"
#include "kit/exec/environment.h"
#include "platform/dos/exec.h"

namespace torvex {

// Finds the program, separates redirections from its arguments, chooses its environment and starts
// it through dos::ExecProgram. RunProgram makes its checks in sequence, and each failure returns
// its own code before a child is started. InitialiseExecution clears the environment copy and the
// known interpreter, which RunProgram then looks up itself.
void InitialiseExecution() {
  ResetEnvironmentCopy();
  ResetCommandSearch();
}

std::vector<std::string> SplitCommandTail(std::string_view tail) {
  std::vector<std::string> args;
  std::string arg;
  bool in_arg = false, quoted = false;
  for (char c : tail) {
    if (c == '"') {
      quoted = !quoted;
      // A quote alone begins an argument, so "" yields an empty one, and quoted text joins its
      // neighbours: a "b c"d gives a and b cd. An unclosed quote runs to the end.
      in_arg = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_arg) args.push_back(arg);
      arg.clear();
      in_arg = false;
    } else {
      arg += c;
      in_arg = true;
    }
  }
  if (in_arg) args.push_back(arg);
  return args;
}

std::uint16_t RunProgram(std::string_view program, std::string_view params, std::uint16_t options,
                         std::uint16_t min_free, bool pass_env) {
  FindCommandProcessor();
  Text path;
  Text tail;
  if (program.empty()) {
    Text none;
    if (FindCommand(none) == check_path::kNoInterpreter) return run_result::kNoInterpreter;
    path = CommandProcessor;
    tail = CommandProcessorArgs + params;
  } else {
    // DOS would answer a program it cannot find with "file not found" or "path not found".
    path = program;
    std::int16_t found = FindCommand(path);
    // Zero becomes 0302h and a negative path error 0303h; on success path already holds the full
    // file name.
    if (found <= 0)
      return static_cast<std::uint16_t>(run_result::kNotStarted | (found < 0 ? 3 : 2));
    tail = params;
  }

  Redirections redirections;
  // Parsing precedes the split because it cuts the redirections off tail, which would otherwise
  // reach the child as arguments. For the interpreter, tail includes CommandProcessorArgs.
  std::size_t first = tail.view().find_first_of("<>");
  if (first != std::string_view::npos && !ParseRedirection(tail, first, redirections))
    return run_result::kBadRedirection;

  std::vector<std::string> block;
  ChildEnvironment env = ChildEnvironment::kInherit;
  if (pass_env) env = BuildChildEnvironment(block);
  if (env == ChildEnvironment::kNoMemory) return run_result::kNoEnvironmentMemory;
  if (env == ChildEnvironment::kInherit) options |= swap_options::kKeepEnvironment;

  // The image needs a medium only when the door is to be swapped; whichever the options allow,
  // the host's virtual memory serves as it.
  if (min_free >= kLargestFreeBlock && (options & swap_options::kMedia) == 0)
    return run_result::kNoSwapMedium;

  dos::Redirection r{redirections.input.str(), redirections.output.str(), redirections.error.str()};
  return dos::ExecProgram(path.str(), SplitCommandTail(tail),
                          env == ChildEnvironment::kBuilt ? &block : nullptr, r);
}

}  // namespace torvex
