#pragma once
// vantorel-tools codes mint: claim codes for a driver, stored as hashes, printed once.
#include <ostream>
#include <string>

namespace Vantorel::Tools {

struct MintOptions {
    std::string dbUrl;
    std::string configPath;
    std::string driver;
    int count = 1;
    std::string qrDir; // write CODE.png there when set
};

// Prints one JSON line per code and a summary; returns the exit code (errors on stderr).
int MintCodesCommand(const MintOptions& options, std::ostream& out);
// A QR code of `text` as a PNG (black on white, quiet zone of 4 modules). False if unavailable.
bool WriteQrPng(const std::string& text, const std::string& path, int scale = 8);

} // namespace Vantorel::Tools
