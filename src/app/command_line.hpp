#pragma once
// The program's command line: --test-update, --proxy-test and the files to open.

#include <optional>
#include <string>
#include <vector>

namespace trazzo::app {

struct CommandLine {
  bool test_update = false;
  bool proxy_test = false;
  std::vector<std::string> files;
};

struct CommandLineOutcome {
  std::optional<CommandLine> args;  // none: exit with `exit_status` after printing `output`
  int exit_status = 0;
  std::string output;  // usage or error text
};

// Long options may be shortened to any unique prefix ("--test" is --test-update); "--" ends
// the options. -h/--help prints the usage (status 0); an unknown option is a usage error
// (status 2).
CommandLineOutcome parse_command_line(const std::vector<std::string>& arguments,
                                      const std::string& program);

// Whether the raw argument list asks for the proxy report (the whole word, no prefix).
bool wants_proxy_report(const std::vector<std::string>& arguments);

}  // namespace trazzo::app
