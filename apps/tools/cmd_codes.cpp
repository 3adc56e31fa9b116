// vantorel-tools codes mint: claim codes for the drivers printed with the toys.
#include "server/config.hpp"
#include "tool_command.hpp"
#include "tools_backend/codes.hpp"

#include <iostream>

namespace {
using namespace Vantorel::Tools;

// Adds the codes command, whose mint subcommand passes its parsed options to MintCodesCommand and
// writes to stdout. main binds the options to o through the first lambda, parses, then calls the
// second, so o is the only link between the two and has to stay at file scope.
struct {
    MintOptions mint;
    CLI::App* mintCmd = nullptr;
} o;

ToolCommandRegistration reg{
    "codes", "Claim codes for drivers",
    [](CLI::App& sub) {
        sub.require_subcommand(1);
        // Set before --config is added, because capture_default_str stores the value as it is then
        // for the help text.
        o.mint.configPath = Vantorel::Server::DefaultConfigPath().string();
        o.mintCmd = sub.add_subcommand("mint", "Creates codes for a driver, stores their hashes and prints the codes");
        o.mintCmd->add_option("--driver", o.mint.driver, "driver code name (from the configuration's driver list)")->required();
        o.mintCmd->add_option("--count", o.mint.count, "how many codes")->required()->check(CLI::Range(1, 100000));
        o.mintCmd->add_option("--db", o.mint.dbUrl, "the server's database: sqlite:PATH or postgresql://...")->required();
        o.mintCmd->add_option("--config", o.mint.configPath, "the server's configuration file")->capture_default_str();
        o.mintCmd->add_option("--qr-dir", o.mint.qrDir, "also write each code as CODE.png (a QR code) into this folder");
    },
    []() -> int {
        if (o.mintCmd->parsed()) return MintCodesCommand(o.mint, std::cout);
        // A fallback with main's code for bad arguments.
        return 2;
    }};
} // namespace
