// vantorel-sim: plays the game with no window, from the command line.
#include "sim_command.hpp"

#include <core/log.hpp>
#if __has_include(<content/asset_bundles_manager.hpp>)
#include <content/asset_bundles_manager.hpp>
#define VANTOREL_SIM_PACKAGES 1
#endif

#include <iostream>

namespace Vantorel::Sim {
std::vector<SimCommand>& SimCommands() {
    static std::vector<SimCommand> commands;
    return commands;
}
std::function<int(const std::string&)>& SimDemoRegistration::SimDemo() {
    static std::function<int(const std::string&)> demo;
    return demo;
}
} // namespace Vantorel::Sim

int main(int argc, char** argv) {
    using namespace Vantorel::Sim;
    CLI::App app{"vantorel-sim: the game without a window. Prints JSON lines on stdout, logs on stderr."};
    app.require_subcommand(0, 1);
    std::vector<std::pair<CLI::App*, SimCommand*>> subs;
    for (auto& cmd : SimCommands()) {
        auto* sub = app.add_subcommand(cmd.name, cmd.description);
        cmd.configure(*sub);
        subs.push_back({sub, &cmd});
    }
    bool demo = false, verbose = false;
    app.add_flag("-v,--verbose", verbose, "Log debug lines too");
    std::string screenshot;
    app.add_flag("--demo", demo, "Runs the demo");
    app.add_option("--screenshot", screenshot, "With --demo: renders the demo scene offscreen into this PNG");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    if (verbose) Vantorel::Engine::Log::SetMinimumLevel(Vantorel::Engine::LogLevel::Debug);
#ifdef VANTOREL_SIM_PACKAGES
    // The simulator logs in for no packages: it reads the build's (the placeholder figure
    // stands in for every driver when there are none).
    Vantorel::AssetBundlesManager::LocalPackagesFolder() = Vantorel::AssetBundlesManager::BuiltPackagesFolder();
#endif
    for (auto& [sub, cmd] : subs)
        if (sub->parsed()) return cmd->run();
    if (demo) {
        if (auto& d = SimDemoRegistration::SimDemo()) return d(screenshot);
        if (!screenshot.empty()) {
            std::cerr << "vantorel-sim: this build cannot render screenshots\n";
            return 2;
        }
        for (auto& cmd : SimCommands())
            if (cmd.name == "statemachine-demo") return cmd.run();
        std::cerr << "vantorel-sim: no demo in this build\n";
        return 2;
    }
    std::cerr << app.help() << "\n";
    return 2;
}
