// vantorel-sim: plays the game with no window, from the command line.
#include "sim_command.hpp"

#include <audio/audio_device.hpp>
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
    // The simulator has no renderer: pictures of the demo come from the game's program.
    app.add_option("--screenshot", screenshot, "(moved: `vantorel --demo --screenshot F` renders the demo scene into a PNG)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    if (verbose) Vantorel::Engine::Log::SetMinimumLevel(Vantorel::Engine::LogLevel::Debug);
    // Nobody listens to the simulator: its sound only keeps time, on a device opened without
    // looking for a sound card (the commands that write a mix open their own).
    Vantorel::Engine::AudioDevice::SetNoSoundOutput();
#ifdef VANTOREL_SIM_PACKAGES
    // The simulator logs in for no packages: it reads the build's (the placeholder figure
    // stands in for every driver when there are none).
    Vantorel::AssetBundlesManager::LocalPackagesFolder() = Vantorel::AssetBundlesManager::BuiltPackagesFolder();
#endif
    for (auto& [sub, cmd] : subs)
        if (sub->parsed()) return cmd->run();
    if (demo) {
        if (!screenshot.empty()) {
            std::cerr << "vantorel-sim: the simulator draws nothing; render the demo scene with "
                         "`vantorel --demo --screenshot " << screenshot << "` (no display needed)\n";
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
