/*
 * Mints a batch of claim codes for one driver and prints each as a JSON line, followed by a
 * summary line. The driver is checked against the config before the database is opened, and the
 * whole batch is minted before the first line is printed. When an image folder is set, each code's
 * QR image is written before its line, so a printed line with a "qr" path has its file. An unknown
 * driver returns 2, other failures 1.
 */
#include "tools_backend/codes.hpp"

#include "server/backend.hpp"
#include "server/config.hpp"
#include "server/database.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <vector>

#ifdef VANTOREL_HAVE_QR
#include <qrencode.h>
#include <stb_image_write.h>
#endif

namespace Vantorel::Tools {

bool WriteQrPng(const std::string& text, const std::string& path, int scale) {
#ifdef VANTOREL_HAVE_QR
    QRcode* qr = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!qr) return false;
    // The quiet zone counts on both sides: 21 modules at scale 8 give (21 + 8) * 8 = 232 pixels.
    const int quiet = 4, n = qr->width, side = (n + 2 * quiet) * scale;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(side) * side, 255);
    // Only the lowest bit of a module's byte says whether it is dark. At scale 8, module (0, 0)
    // blackens pixels 32 to 39 both ways.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (qr->data[y * n + x] & 1)
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        pixels[static_cast<std::size_t>((y + quiet) * scale + dy) * side + (x + quiet) * scale + dx] = 0;
    QRcode_free(qr);
    return stbi_write_png(path.c_str(), side, side, 1, pixels.data(), side) != 0;
#else
    (void)text; (void)path; (void)scale;
    return false;
#endif
}

int MintCodesCommand(const MintOptions& o, std::ostream& out) {
    try {
        auto cfg = Server::LoadConfig(o.configPath);
        if (cfg.DriverTrack(o.driver).empty()) {
            std::cerr << "codes mint: unknown driver '" << o.driver << "' (not in the driver list of " << o.configPath << ")\n";
            return 2;
        }
        auto db = Server::Database::Open(o.dbUrl, 1);
        Server::Migrate(*db);
        // Made before minting, so a folder that cannot be created throws while no code has been
        // minted yet.
        if (!o.qrDir.empty()) std::filesystem::create_directories(o.qrDir);
        auto codes = Server::MintCodes(*db, cfg, o.driver, o.count, Server::Backend::SystemNow());
        int pngs = 0;
        for (auto& code : codes) {
            nlohmann::json line = {{"code", code}, {"driver", o.driver}};
            if (!o.qrDir.empty()) {
                std::string png = (std::filesystem::path(o.qrDir) / (code + ".png")).string();
                if (!WriteQrPng(code, png)) {
                    std::cerr << "codes mint: cannot write the QR image " << png << "\n";
                    return 1;
                }
                line["qr"] = png;
                ++pngs;
            }
            // The replace handler swaps invalid UTF-8 for a substitute character, where the
            // default would throw in the middle of the batch.
            out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        }
        out << nlohmann::json{{"minted", codes.size()}, {"driver", o.driver}, {"qrImages", pngs}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "codes mint: " << e.what() << "\n";
        return 1;
    }
}

} // namespace Vantorel::Tools
