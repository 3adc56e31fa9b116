#pragma once
// Sprites: a rectangle of a CPU texture, with the border that sliced images keep unscaled.
// SpriteAtlas packs many small images into one texture so that a screen of icons and
// panels draws in few batches. Sprites from PNG files load through the resources
// ("UI/Sprites/Panel.png"), or out of a packed atlas by its index and the sprite's name
// ("Sprites/ui_atlas.json#coin"; the index names the atlas image and each sprite's rectangle
// and border); a missing or broken file or name logs an error naming it and gives the
// magenta placeholder.
#include "render/ui_draw_list.hpp"
#include "ui/texture.hpp"

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vantorel::Engine::UI {

struct Sprite {
    std::string name;
    TexturePtr texture; // null: plain white
    int x = 0, y = 0, width = 0, height = 0; // pixels in the texture, origin top-left
    glm::vec4 border{0.0f};                  // pixels kept unscaled: left, bottom, right, top
    float pixelsPerUnit = 1.0f;              // texture pixels per canvas unit

    glm::vec2 uvTopLeft() const;
    glm::vec2 uvBottomRight() const;
    glm::vec2 size() const { return {static_cast<float>(width), static_cast<float>(height)}; }

    // The whole of an image as one sprite.
    static std::shared_ptr<Sprite> FromImage(TexturePtr image, glm::vec4 border = glm::vec4(0.0f),
                                             std::string name = {});
};

class SpriteAtlas {
public:
    explicit SpriteAtlas(std::string name = "atlas") : _name(std::move(name)) {}
    // Queues an image; border as for Sprite.
    void Add(const std::string& name, const Texture& image, glm::vec4 border = glm::vec4(0.0f));
    // Packs every queued image into one texture (shelves, tallest first, 2 px padding with
    // edge pixels repeated so that filtering never bleeds). False, with an error, if they
    // do not fit in maxSize x maxSize.
    bool Pack(int maxSize = 2048);
    std::shared_ptr<Sprite> Get(const std::string& name) const;
    TexturePtr texture() const { return _texture; }
    std::size_t size() const { return _sprites.size(); }

private:
    struct Pending {
        std::string name;
        Texture image;
        glm::vec4 border;
    };
    std::string _name;
    std::vector<Pending> _pending;
    std::map<std::string, std::shared_ptr<Sprite>> _sprites;
    std::shared_ptr<Texture> _texture;
};

namespace Sprites {
// A white rounded rectangle (for tinted panels and buttons), sliced at its radius.
std::shared_ptr<Sprite> RoundedRect(int radius);
// A white disc of the given diameter (knobs, radial fills).
std::shared_ptr<Sprite> Circle(int diameter);
// The visible placeholder for missing art: magenta.
std::shared_ptr<Sprite> Placeholder();
// Decodes a PNG; nothing, with an error naming the source, if it cannot.
std::shared_ptr<Texture> DecodePng(const std::vector<std::uint8_t>& bytes, const std::string& sourceName);
// Loads a sprite from the resources, a PNG or "atlas.json#name"; the placeholder (and an
// error) on failure.
std::shared_ptr<Sprite> Load(std::string_view resourcePath);
// The sprites of an atlas index (its "texture" image beside it), by name; nothing, with an
// error naming the file, if the index or its image does not read. The JSON text is given
// so that tests and tools can check an index without the resources.
std::shared_ptr<std::map<std::string, std::shared_ptr<Sprite>>> ReadAtlas(std::string_view indexPath, std::string_view indexJson);
// Makes Resources::Load<Sprite> and AssetRef<Sprite> fields work.
void RegisterLoader();
} // namespace Sprites

} // namespace Vantorel::Engine::UI
