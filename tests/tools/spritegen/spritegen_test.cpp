// The sprite painter: the same bytes on every run, the committed atlas current, and every
// sprite the game names present in it with art inside its rectangle.
#include <core/json.hpp>
#include <ui/sprite.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using Vantorel::Engine::Json;

namespace {

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened reads as an empty string, because both iterators then compare
    // equal at once, so callers must check for emptiness themselves.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path Paint(const std::string& name) {
    // The process id keeps parallel test runs apart, and `name` keeps the two paintings of one run
    // apart.
    const fs::path out = fs::temp_directory_path() / ("vantorel_spritegen_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(out);
    const std::string cmd = std::string(VANTOREL_SPRITEGEN) + " --out " + out.string() + " > /dev/null";
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return a path.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
}

TEST(SpriteGen, PaintingTwiceWritesIdenticalFilesAndTheCommittedAtlasIsCurrent) {
    const fs::path a = Paint("a"), b = Paint("b");
    const fs::path committed = VANTOREL_SOURCE_ASSETS;
    for (const char* file : {"Sprites/ui_atlas.png", "Sprites/ui_atlas.json", "Databases/SpriteAssetDatabase.json"}) {
        SCOPED_TRACE(file);
        const std::string bytes = Slurp(a / file);
        // Without this check, a file missing from all three places would compare equal as empty
        // strings and pass.
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, Slurp(b / file));
        EXPECT_EQ(bytes, Slurp(committed / file)) << "paint the sprites again: cmake --build --preset release --target sprites";
    }
    fs::remove_all(a);
    fs::remove_all(b);
}

TEST(SpriteGen, EverySpriteTheGameNamesIsInTheAtlasAndNotEmpty) {
    const fs::path root = VANTOREL_SOURCE_ASSETS;
    const Json db = Json::parse(Slurp(root / "Databases/SpriteAssetDatabase.json"));
    const Json types = Json::parse(Slurp(root / "SpriteByTypeStorage.json"));
    // setenv copies the string, so the temporary path may die after this statement.
    setenv("VANTOREL_ASSETS", root.parent_path().c_str(), 1);
    std::vector<std::string> names;
    for (const Json& e : db["assets"]) names.push_back(e["value"].get<std::string>());
    for (const Json& e : types["objects"]) names.push_back(e["value"].get<std::string>());
    EXPECT_GE(names.size(), 20u);
    for (const std::string& path : names) {
        SCOPED_TRACE(path);
        auto s = Vantorel::Engine::UI::Sprites::Load(path);
        ASSERT_NE(s, Vantorel::Engine::UI::Sprites::Placeholder());
        // Art covers a good part of its rectangle (an index pointing at empty atlas space would not).
        int opaque = 0;
        // Rows are stepped by the texture's width, not the sprite's, and byte 3 of each pixel is
        // alpha. In a texture 256 wide, pixel (2, 1) has its alpha at (256 + 2) * 4 + 3 = 1035.
        for (int y = s->y; y < s->y + s->height; ++y)
            for (int x = s->x; x < s->x + s->width; ++x)
                opaque += s->texture->rgba[(static_cast<std::size_t>(y) * s->texture->width + x) * 4 + 3] > 200;
        // Integer division: a 32 x 32 sprite gives 1024 / 10 = 102, so it needs at least 103
        // opaque pixels.
        EXPECT_GT(opaque, s->width * s->height / 10);
    }
}

} // namespace
