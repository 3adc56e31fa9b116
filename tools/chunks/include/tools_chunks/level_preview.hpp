#pragma once
// The designers' side view of a laid level: the ground profile, chunk borders with their
// slot texts, coins (filled when the hash fills them, hollow when the slot stays empty),
// fuel cans, deadly objects and the paths of moving ones, logs, bridge planks, the finish.
#include "tools_chunks/level_layout.hpp"

#include <render/ui_draw_list.hpp>

#include <filesystem>
#include <ostream>

namespace Vantorel::Tools::Chunks {

struct PreviewOptions {
    float pixelsPerMetre = 5.0f;
};

// What the preview found, for the command's summary line.
struct PreviewCounts {
    int chunks = 0, coins = 0, coinsFilled = 0, fuel = 0, fuelFilled = 0, deadly = 0;
};

Engine::Image DrawLevelPreview(const LaidLevel& level, const PreviewOptions& options, PreviewCounts* counts = nullptr);

struct LevelPreviewCommandOptions {
    std::string type;
    std::string hash;
    std::filesystem::path out;
    std::filesystem::path resources = "assets/Resources";
    float scale = 5.0f;
};
int LevelPreviewCommand(const LevelPreviewCommandOptions& o, std::ostream& out, std::ostream& err);

} // namespace Vantorel::Tools::Chunks
