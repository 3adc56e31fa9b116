// vantorel-tools level-preview: the side profile of a laid level as a PNG.
#include "tool_command.hpp"
#include "tools_chunks/level_preview.hpp"

#include <iostream>

namespace {
using namespace Vantorel::Tools;

// Collects the options of a level preview and leaves the drawing to LevelPreviewCommand, whose
// result becomes the exit code. The two paths are parsed into strings of their own and moved over
// to the preview options when the command runs.
struct {
    Chunks::LevelPreviewCommandOptions preview;
    std::string out, resources = "assets/Resources";
} o;

ToolCommandRegistration reg{
    "level-preview", "Draws a level's side profile (chunks, coins, fuel, deadly objects) into a PNG",
    [](CLI::App& sub) {
        sub.add_option("--type", o.preview.type, "level type: forest, water, urban, air")
            ->required()
            ->check(CLI::IsMember({"forest", "water", "urban", "air"}, CLI::ignore_case));
        sub.add_option("--hash", o.preview.hash, "unique level hash, e.g. 2.5fc,1.3,3.1c")->required();
        sub.add_option("--out", o.out, "PNG file to write")->required();
        sub.add_option("--resources", o.resources, "the resources folder")->capture_default_str();
        // A scale outside 1 to 40 fails in the parse, so the command never runs with it.
        sub.add_option("--scale", o.preview.scale, "pixels per metre")->capture_default_str()->check(CLI::Range(1.0f, 40.0f));
    },
    []() -> int {
        // Copied here and not in the configure lambda, which runs before the parse and would see
        // only the defaults.
        o.preview.out = o.out;
        o.preview.resources = o.resources;
        return Chunks::LevelPreviewCommand(o.preview, std::cout, std::cerr);
    }};
} // namespace
