#include "level_assembly/level_hash.hpp"

#include "foundation/config_values.hpp"

#include <core/log.hpp>

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>

namespace Vantorel {

using namespace Engine;

const std::vector<AssetRef<ObjectTemplate>>* ChunksList::GetChunksWithDifficulty(int difficulty) const {
    for (const auto& g : _chunksOfDifficulty)
        if (g.chunksDifficulty == difficulty) return &g.chunks;
    return nullptr;
}

PickUpType TemplatePickUpType(const ObjectTemplate& t) {
    const Json& root = t.root();
    if (!root.is_object() || !root.contains("components")) return PickUpType::None;
    for (const Json& c : root["components"])
        if (c.is_object() && c.value("type", "") == "Chunk" && c.contains("fields"))
            return PickUpType(c["fields"].value("pickUpType", 0) & 3);
    return PickUpType::None;
}

std::vector<int> ChunksList::GetChunksWithPickUp(PickUpType requested, int difficulty) const {
    std::vector<int> out;
    const auto* chunks = GetChunksWithDifficulty(difficulty);
    if (!chunks) return out;
    for (int i = 0; i < static_cast<int>(chunks->size()); ++i) {
        PickUpType has = PickUpType::None;
        if (auto t = (*chunks)[static_cast<std::size_t>(i)].Get()) has = TemplatePickUpType(*t);
        if ((requested & ~has) == PickUpType::None) out.push_back(i);
    }
    return out;
}

PickUpType ChunksList::ParseToPickUp(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text == FUEL) return PickUpType::Fuel;
    if (text == COIN) return PickUpType::Coin;
    if (text.find('f') != std::string::npos && text.find('c') != std::string::npos) return PickUpType::Coin | PickUpType::Fuel;
    return PickUpType::None;
}

int ChunksList::ParseToDifficulty(const std::string& text) {
    if (text.empty()) throw std::invalid_argument("empty difficulty");
    std::size_t used = 0;
    const int v = std::stoi(text, &used, 10);
    if (used != text.size()) throw std::invalid_argument("not a number: " + text);
    return v;
}

std::optional<HashSlot> ParseHashSlot(const std::string& slot) {
    const auto dot = slot.find('.');
    if (dot == std::string::npos) return std::nullopt;
    HashSlot s;
    s.text = slot;
    try {
        s.difficulty = ChunksList::ParseToDifficulty(slot.substr(0, dot));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::string part = slot.substr(dot + 1);
    if (auto second = part.find('.'); second != std::string::npos) part = part.substr(0, second);
    try {
        s.chunkNumber = Utils::GetDigitsFromString(part);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    s.coins = part.find('c') != std::string::npos;
    s.fuel = part.find('f') != std::string::npos;
    return s;
}

bool IsValidSimpleToken(const std::string& token) {
    static const std::regex pattern("^[0-9]*f?c?(cf)?$", std::regex::icase);
    return std::regex_match(token, pattern);
}

void LevelHashGenerator::GenerateUniqueHash(const GeneralChunkStorage& storage) {
    _uniqueHash.clear();
    const ChunksList* list = storage.GetValue(levelType);
    if (!list) {
        Log::Error("There's no specified chunks in the pool");
        return;
    }
    static std::mt19937 shared{std::random_device{}()};
    std::mt19937& rng = random ? *random : shared;
    std::vector<std::string> tokens;
    {
        std::stringstream ss(simpleHash);
        std::string t;
        while (std::getline(ss, t, ',')) tokens.push_back(t);
        if (simpleHash.empty() || simpleHash.back() == ',') tokens.push_back("");
    }
    std::string result;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        // The difficulty is the token's first character (one digit).
        bool valid = IsValidSimpleToken(token) && !token.empty() && std::isdigit(static_cast<unsigned char>(token[0]));
        int difficulty = 0;
        if (valid) {
            std::string digits;
            for (char c : token)
                if (std::isdigit(static_cast<unsigned char>(c))) digits.push_back(c);
            valid = list->GetChunksWithDifficulty(std::stoi(digits)) != nullptr;
            difficulty = ChunksList::ParseToDifficulty(token.substr(0, 1));
        }
        if (!valid) {
            Log::Error("Invalid simple hash");
            _uniqueHash.clear();
            return;
        }
        const PickUpType kinds = ChunksList::ParseToPickUp(token.substr(1));
        const std::vector<int> candidates = list->GetChunksWithPickUp(kinds, difficulty);
        if (candidates.empty()) {
            Log::Error("There's no specified chunks in the pool");
            _uniqueHash.clear();
            return;
        }
        result += token.substr(0, 1) + ".";
        std::uniform_int_distribution<int> pick(0, static_cast<int>(candidates.size()) - 1);
        result += std::to_string(candidates[static_cast<std::size_t>(pick(rng))] + 1);
        if (token.size() > 1) {
            std::size_t firstLetter = 0;
            while (firstLetter < token.size() && std::isdigit(static_cast<unsigned char>(token[firstLetter]))) ++firstLetter;
            result += token.substr(firstLetter);
        }
        if (i + 1 < tokens.size()) result += CHUNK_SEPARATOR;
    }
    _uniqueHash = result;
}

} // namespace Vantorel
