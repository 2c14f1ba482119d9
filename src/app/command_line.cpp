#include "app/command_line.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace trazzo::app {

namespace {

constexpr std::array<std::string_view, 3> long_options = {"--help", "--test-update",
                                                          "--proxy-test"};

std::string usage(const std::string& program) {
  return fmt::format(
      "usage: {0} [-h] [--test-update] [--proxy-test] [files ...]\n\n"
      "Trazzo - A plotting application\n\n"
      "positional arguments:\n"
      "  files          Files to open on startup\n\n"
      "options:\n"
      "  -h, --help     show this help message and exit\n"
      "  --test-update  Force an update check on startup (for testing)\n"
      "  --proxy-test   Print and save a proxy connectivity report, then exit\n",
      program);
}

}  // namespace

CommandLineOutcome parse_command_line(const std::vector<std::string>& arguments,
                                      const std::string& program) {
  CommandLine args;
  bool options_ended = false;
  for (const std::string& argument : arguments) {
    if (options_ended || argument == "-" || !argument.starts_with("-")) {
      args.files.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    if (argument == "-h") return {std::nullopt, 0, usage(program)};
    std::vector<std::string_view> matches;
    for (std::string_view option : long_options)
      if (argument.size() > 2 && option.starts_with(argument)) matches.push_back(option);
    const auto exact = std::find(long_options.begin(), long_options.end(), argument);
    if (exact != long_options.end()) matches = {*exact};
    if (matches.size() != 1) {
      const std::string reason = matches.empty()
                                     ? fmt::format("unrecognized arguments: {}", argument)
                                     : fmt::format("ambiguous option: {} could match {}", argument,
                                                   fmt::join(matches, ", "));
      return {
          std::nullopt, 2,
          fmt::format("usage: {} [-h] [--test-update] [--proxy-test] [files ...]\n{}: error: {}\n",
                      program, program, reason)};
    }
    if (matches[0] == "--help") return {std::nullopt, 0, usage(program)};
    if (matches[0] == "--test-update") args.test_update = true;
    if (matches[0] == "--proxy-test") args.proxy_test = true;
  }
  return {args, 0, {}};
}

bool wants_proxy_report(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), "--proxy-test") != arguments.end();
}

}  // namespace trazzo::app
