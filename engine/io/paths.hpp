#pragma once
// Where things live on disk.
#include <filesystem>

namespace Vantorel::Engine::Paths {

// The folder holding Resources/ and StreamingAssets/: $VANTOREL_ASSETS, else the folder
// the build was configured with, else "assets" beside the executable.
std::filesystem::path AssetsRoot();
std::filesystem::path ResourcesRoot();
std::filesystem::path StreamingAssetsRoot();
// The user's data folder: $VANTOREL_DATA_DIR, else $XDG_DATA_HOME/vantorel, else
// ~/.local/share/vantorel. Created on first use.
std::filesystem::path UserDataDir();

// Replaces `file` with `bytes` so that a crash leaves either the old or the new file:
// write a temporary file beside it, fsync it, rename it over, fsync the folder.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string* error = nullptr);

} // namespace Vantorel::Engine::Paths
