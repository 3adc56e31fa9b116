#pragma once
// Subcommands of vantorel-tools. Each lives in its own cmd_*.cpp here and registers itself:
//
//   static ToolCommandRegistration reg{"chunks", "Bakes the chunk meshes",
//       [](CLI::App& sub) { sub.add_option("--out", out); },
//       []() -> int { ...; return 0; }};
//
// Output: JSON lines on stdout, logs on stderr; a bad argument exits 2. Commands still to
// come here: "chunks" and "level-preview" (their libraries link through CMakeLists.txt).
#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace Vantorel::Tools {

struct ToolCommand {
    std::string name;
    std::string description;
    std::function<void(CLI::App&)> configure;
    std::function<int()> run;
};

std::vector<ToolCommand>& ToolCommands();

struct ToolCommandRegistration {
    ToolCommandRegistration(std::string name, std::string description, std::function<void(CLI::App&)> configure,
                            std::function<int()> run) {
        ToolCommands().push_back({std::move(name), std::move(description), std::move(configure), std::move(run)});
    }
};

} // namespace Vantorel::Tools
