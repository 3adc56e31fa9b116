// vantorel-tools: content and operations tools. Each subcommand is a cmd_*.cpp file here.
#include "tool_command.hpp"

#include <iostream>

namespace Vantorel::Tools {
// Holds the command registry and runs the chosen command. The list is a function-local static,
// built on first call, so registrations in other files can fill it before main whatever their
// initialisation order. main configures every command, parses, then runs the one that was parsed.
std::vector<ToolCommand>& ToolCommands() {
    static std::vector<ToolCommand> commands;
    return commands;
}
} // namespace Vantorel::Tools

int main(int argc, char** argv) {
    using namespace Vantorel::Tools;
    CLI::App app{"vantorel-tools: content and operations tools"};
    app.require_subcommand(1);
    std::vector<std::pair<CLI::App*, const ToolCommand*>> subs;
    for (const auto& c : ToolCommands()) {
        CLI::App* sub = app.add_subcommand(c.name, c.description);
        c.configure(*sub);
        // Keeps a pointer into the registry's vector, so nothing may register a command from here
        // on.
        subs.emplace_back(sub, &c);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) { // help of a subcommand
            app.exit(e);
            return 0;
        }
        std::cerr << "vantorel-tools: " << e.what() << "\n";
        return 2;
    }
    // Runs outside the try above, so commands handle their own exceptions.
    for (auto& [sub, cmd] : subs)
        if (sub->parsed()) return cmd->run();
    std::cerr << app.help();
    return 2;
}
