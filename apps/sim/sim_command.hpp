#pragma once
// Subcommands of vantorel-sim. Each lives in its own cmd_*.cpp and registers itself:
//
//   static SimCommandRegistration reg{"physics-demo", "Drives the test car over bumps",
//       [](CLI::App& sub, SimOptions& opts) { sub.add_option("--seconds", ...); },
//       [](SimOptions& opts) -> int { ...; return 0; }};
//
// Output: JSON lines on stdout (one event a line, a summary last), logs on stderr.
#include <CLI/CLI.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vantorel::Sim {

// Values a subcommand's options are bound to; each command keeps its own in a static.
struct SimOptions {};

struct SimCommand {
    std::string name;
    std::string description;
    std::function<void(CLI::App&)> configure; // adds options to the subcommand
    std::function<int()> run;                 // runs it; the exit code
};

std::vector<SimCommand>& SimCommands();

struct SimCommandRegistration {
    SimCommandRegistration(std::string name, std::string description, std::function<void(CLI::App&)> configure,
                           std::function<int()> run) {
        SimCommands().push_back({std::move(name), std::move(description), std::move(configure), std::move(run)});
    }
};

} // namespace Vantorel::Sim
