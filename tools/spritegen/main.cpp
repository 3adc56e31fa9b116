// spritegen: paints every UI sprite of the game from the recipes in sprites.cpp, packs them
// into one atlas image with its index, and writes the sprite asset database that names them.
//
//   spritegen --out assets/Resources [--preview sheet.png]
//
// Writes <out>/Sprites/ui_atlas.png, <out>/Sprites/ui_atlas.json and
// <out>/Databases/SpriteAssetDatabase.json. A sprite is named in the game as
// "Sprites/ui_atlas.json#coin". The same build writes the same bytes every time.
#include "sprites.hpp"

#include <nlohmann/json.hpp>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <string>

using namespace Vantorel::SpriteGen;
namespace fs = std::filesystem;

namespace {

constexpr int kPad = 2; // pixels around each sprite, its edge repeated, so filtering never bleeds

// Top left corner of the art itself; its padding lies outside this point.
struct Placed {
    int x = 0, y = 0;
};

// Shelves, tallest first; the smallest power-of-two square-ish size that holds them all.
std::vector<Placed> Pack(const std::vector<SpriteArt>& art, int& width, int& height) {
    // Sorts indices rather than the art, so the result can be filled in the order of the input.
    // The stable sort keeps sprites of equal height in recipe order, which keeps the layout
    // repeatable.
    std::vector<std::size_t> order(art.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return art[a].canvas.height() > art[b].canvas.height(); });
    std::vector<Placed> at(art.size());
    // Each failed try starts over on a sheet doubled in one direction, width first: 128x128,
    // 256x128, 256x256, 512x256 and so on. A 192x256 card needs 196x260 with its padding, so it
    // cannot fit before 512x512.
    for (width = 128, height = 128;;) {
        int x = 0, y = 0, shelf = 0;
        bool fits = true;
        for (std::size_t i : order) {
            const int w = art[i].canvas.width() + 2 * kPad, h = art[i].canvas.height() + 2 * kPad;
            // Opens a new shelf below the current one. The sprites come tallest first, so the
            // first on a shelf sets its height.
            if (x + w > width) x = 0, y += shelf, shelf = 0;
            // The width test catches a sprite wider than the whole sheet, which a new shelf cannot
            // help.
            if (w > width || y + h > height) {
                fits = false;
                break;
            }
            at[i] = {x + kPad, y + kPad};
            x += w;
            shelf = std::max(shelf, h);
        }
        if (fits) return at;
        (width <= height ? width : height) *= 2;
    }
}

bool WritePng(const fs::path& file, int w, int h, const std::vector<std::uint8_t>& rgba) {
    // Fixed compression so the bytes do not depend on a library default.
    stbi_write_png_compression_level = 9;
    // The last argument is the row stride in bytes, four per pixel with no gap between rows. The
    // writer returns 0 on failure.
    return stbi_write_png(file.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
}

void Usage(std::ostream& o) {
    o << "usage: spritegen --out DIR [--preview FILE.png]\n"
         "Paints the game's UI sprites into DIR/Sprites/ui_atlas.png with its index ui_atlas.json,\n"
         "and writes DIR/Databases/SpriteAssetDatabase.json. --preview also writes every sprite\n"
         "on a light and a dark background, for looking at them.\n";
}

} // namespace

// Returns 0 on success or after help, 2 for a bad command line and 1 when an image cannot be
// written.
int main(int argc, char** argv) {
    fs::path out, preview;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(std::cout);
            return 0;
        } else if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (a == "--preview" && i + 1 < argc) {
            preview = argv[++i];
        } else {
            // An option given last, without its value, also ends up here, because the tests above
            // require a following argument.
            std::cerr << "spritegen: unknown argument '" << a << "'\n";
            Usage(std::cerr);
            return 2;
        }
    }
    if (out.empty()) {
        Usage(std::cerr);
        return 2;
    }

    const std::vector<SpriteArt> art = PaintAll();
    int width = 0, height = 0;
    const std::vector<Placed> at = Pack(art, width, height);
    // Zero-filled, so the space between the packed sprites stays fully transparent.
    std::vector<std::uint8_t> atlas(static_cast<std::size_t>(width) * height * 4, 0);
    // The ordered variant keeps keys in the order they are added, so the files list them as
    // written here.
    nlohmann::ordered_json index;
    index["texture"] = "ui_atlas.png";
    index["width"] = width;
    index["height"] = height;
    index["sprites"] = nlohmann::ordered_json::array();
    nlohmann::ordered_json db;
    db["assets"] = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < art.size(); ++i) {
        const Canvas& c = art[i].canvas;
        const std::vector<std::uint8_t> px = c.Rgba();
        for (int ty = -kPad; ty < c.height() + kPad; ++ty)
            for (int tx = -kPad; tx < c.width() + kPad; ++tx) {
                // Clamping the source repeats the border pixels into the padding: for a sprite 128
                // wide, columns -2 and -1 copy column 0, and 128 and 129 copy column 127.
                const int sx = std::clamp(tx, 0, c.width() - 1), sy = std::clamp(ty, 0, c.height() - 1);
                std::memcpy(&atlas[(static_cast<std::size_t>(at[i].y + ty) * width + at[i].x + tx) * 4],
                            &px[(static_cast<std::size_t>(sy) * c.width() + sx) * 4], 4);
            }
        const auto& b = art[i].border;
        // Position and size describe the art without its padding, so a reader of the index never
        // sees the repeated edge.
        index["sprites"].push_back({{"name", art[i].name}, {"x", at[i].x}, {"y", at[i].y}, {"width", c.width()},
                                    {"height", c.height()}, {"border", {b[0], b[1], b[2], b[3]}}});
        db["assets"].push_back({{"assetName", art[i].name}, {"value", "Sprites/ui_atlas.json#" + art[i].name}});
    }

    // With an error code these calls report instead of throwing. A Sprites folder that could not
    // be made then shows up as the failed PNG write.
    std::error_code ec;
    fs::create_directories(out / "Sprites", ec);
    fs::create_directories(out / "Databases", ec);
    if (!WritePng(out / "Sprites" / "ui_atlas.png", width, height, atlas)) {
        std::cerr << "spritegen: cannot write " << (out / "Sprites" / "ui_atlas.png") << "\n";
        return 1;
    }
    std::ofstream(out / "Sprites" / "ui_atlas.json") << index.dump(2) << "\n";
    std::ofstream(out / "Databases" / "SpriteAssetDatabase.json") << db.dump(2) << "\n";
    // One line of JSON on standard output; errors go to standard error, so the two can be read
    // apart.
    std::cout << nlohmann::json{{"atlas", (out / "Sprites" / "ui_atlas.png").string()}, {"width", width},
                                {"height", height}, {"sprites", art.size()}}.dump()
              << "\n";

    if (!preview.empty()) {
        // Each sprite twice, over a light and a dark tile, in a grid of eight.
        const int cell = 144, cols = 8, rows = static_cast<int>((art.size() + cols - 1) / cols) * 2;
        // rows counts bands of tiles, two for each row of sprites: 9 sprites fill 2 rows, so 4
        // bands and a sheet 576 pixels high.
        const int pw = cell * cols, ph = cell * rows;
        std::vector<std::uint8_t> sheet(static_cast<std::size_t>(pw) * ph * 4);
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                const bool dark = (y / cell) % 2 == 1;
                const std::uint8_t v = dark ? 52 : 214;
                std::uint8_t* p = &sheet[(static_cast<std::size_t>(y) * pw + x) * 4];
                p[0] = p[1] = p[2] = v, p[3] = 255;
            }
        for (std::size_t i = 0; i < art.size(); ++i) {
            const std::vector<std::uint8_t> px = art[i].canvas.Rgba();
            for (int band = 0; band < 2; ++band) {
                const int ox = static_cast<int>(i % cols) * cell + (cell - art[i].canvas.width()) / 2;
                // Band 0 falls on a light tile and band 1 on the dark one below it. Sprite 9, if
                // 128 pixels square, starts at x = 152 and at y = 296, then y = 440.
                const int oy = (static_cast<int>(i / cols) * 2 + band) * cell + (cell - art[i].canvas.height()) / 2;
                for (int y = 0; y < art[i].canvas.height(); ++y)
                    for (int x = 0; x < art[i].canvas.width(); ++x) {
                        const std::uint8_t* s = &px[(static_cast<std::size_t>(y) * art[i].canvas.width() + x) * 4];
                        std::uint8_t* d = &sheet[(static_cast<std::size_t>(oy + y) * pw + ox + x) * 4];
                        const float a = s[3] / 255.0f;
                        // The sheet is opaque, so a plain mix is enough and its alpha stays 255.
                        // Adding 0.5 rounds: white with alpha 128 over 52 gives 153.9, stored as
                        // 154.
                        for (int k = 0; k < 3; ++k) d[k] = static_cast<std::uint8_t>(s[k] * a + d[k] * (1 - a) + 0.5f);
                    }
            }
        }
        // Written last, so a failure here leaves the finished atlas in place.
        if (!WritePng(preview, pw, ph, sheet)) {
            std::cerr << "spritegen: cannot write " << preview << "\n";
            return 1;
        }
    }
    return 0;
}
