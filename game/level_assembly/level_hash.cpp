/*
 * Reads the slots of a unique hash from text, and draws a unique hash at random from a simple one.
 * Generation splits the simple hash, checks each token, asks the list of its level type for chunks
 * with the wanted pick-up slots, and writes the drawn position counted from 1. Bad text gives an
 * empty optional when parsing, whereas generation logs an error and leaves the unique hash empty.
 * Pick-up slots are read from a template's JSON, without building an instance.
 */
#include "level_assembly/level_hash.hpp"

#include "foundation/config_values.hpp"

#include <core/log.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <string_view>

namespace Vantorel {

using namespace Engine;

// The pointer leads into this list, so it holds only while the groups stay unchanged. A group that
// exists without chunks gives an empty vector, not null.
const std::vector<AssetRef<ObjectTemplate>>* ChunksList::GetChunksWithDifficulty(int difficulty) const {
    for (const auto& g : _chunksOfDifficulty)
        if (g.chunksDifficulty == difficulty) return &g.chunks;
    return nullptr;
}

// Uses the first Chunk component that has fields; a template without one counts as having no
// slots. The mask keeps the two known bits, so a stored 7 becomes 3, coins and fuel.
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
        // What is left are the requested kinds the chunk lacks. Both requested (3) from a chunk
        // with coins only (1) gives 3 & 2 = 2, so it is refused. A request for None accepts every
        // chunk in the group.
        if ((requested & ~has) == PickUpType::None) out.push_back(i);
    }
    return out;
}

PickUpType ChunksList::ParseToPickUp(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text == FUEL) return PickUpType::Fuel;
    if (text == COIN) return PickUpType::Coin;
    // Order and repeats do not matter here: "fc", "cf" and "fccf" all give both kinds.
    if (text.find('f') != std::string::npos && text.find('c') != std::string::npos) return PickUpType::Coin | PickUpType::Fuel;
    return PickUpType::None;
}

namespace {
// The concatenated digits of a text as a number; nothing when there are none or they do
// not fit an int (a 50 000-digit slot is refused, not a crash).
std::optional<int> DigitsOf(std::string_view text) {
    // Letters between digits are skipped and do not end the number: "5fc" gives 5, "1c2" gives 12.
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits.push_back(c);
    int value = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // An overflow arrives through ec, so "99999999999" gives nothing, while "007" gives 7.
    if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
    return value;
}
} // namespace

std::optional<int> ChunksList::ParseToDifficulty(std::string_view text) {
    // std::from_chars accepts a minus sign but no plus, so a leading plus is dropped first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || (text.front() == '-' && text.size() == 1)) return std::nullopt;
    int value = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters: "2x" would otherwise pass as 2.
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<HashSlot> ParseHashSlot(std::string_view slot) {
    const auto dot = slot.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    HashSlot s;
    s.text = std::string(slot);
    const auto difficulty = ChunksList::ParseToDifficulty(slot.substr(0, dot));
    if (!difficulty) return std::nullopt;
    s.difficulty = *difficulty;
    std::string_view part = slot.substr(dot + 1);
    // Anything from a second dot on counts for neither number nor flags, though s.text keeps the
    // whole slot: "2.5c.f" has coins but no fuel.
    if (auto second = part.find('.'); second != std::string_view::npos) part = part.substr(0, second);
    const auto number = DigitsOf(part);
    if (!number) return std::nullopt;
    s.chunkNumber = *number;
    s.coins = part.find('c') != std::string_view::npos;
    s.fuel = part.find('f') != std::string_view::npos;
    return s;
}

std::optional<std::vector<std::string_view>> SplitHash(std::string_view hash, std::string* error) {
    // Counting first refuses an oversized hash before any memory is reserved: "1,2,3" has two
    // commas, so three slots. The views returned point into the caller's text, which must outlive
    // them.
    const std::size_t slots = std::size_t(std::count(hash.begin(), hash.end(), ',')) + 1;
    if (slots > MAX_HASH_SLOTS) {
        if (error) *error = fmt::format("the hash has {} slots; a level has at most {}", slots, MAX_HASH_SLOTS);
        return std::nullopt;
    }
    std::vector<std::string_view> out;
    out.reserve(slots);
    // After a trailing comma `from` equals the length, where substr still yields an empty view, so
    // the last slot comes out empty.
    for (std::size_t from = 0;;) {
        const std::size_t comma = hash.find(',', from);
        if (comma == std::string_view::npos) {
            out.push_back(hash.substr(from));
            break;
        }
        out.push_back(hash.substr(from, comma - from));
        from = comma + 1;
    }
    return out;
}

// The pattern "^[0-9]*f?c?(cf)?$" ignoring case, matched by hand: std::regex recurses per
// character and a long token overflows the stack.
bool IsValidSimpleToken(std::string_view token) {
    std::size_t i = 0;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
    const std::string_view rest = token.substr(i);
    if (rest.size() > 4) return false;
    std::string lower(rest);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Every text f?c?(cf)? can be: the eight combinations.
    static constexpr std::string_view forms[] = {"", "cf", "c", "ccf", "f", "fcf", "fc", "fccf"};
    return std::find(std::begin(forms), std::end(forms), lower) != std::end(forms);
}

// All tokens succeed or the result is empty; no partial hash is kept. Token "2fc" with candidate
// index 4 drawn becomes "2.5fc".
void LevelHashGenerator::GenerateUniqueHash(const GeneralChunkStorage& storage) {
    _uniqueHash.clear();
    const ChunksList* list = storage.GetValue(levelType);
    if (!list) {
        Log::Error("There's no specified chunks in the pool");
        return;
    }
    // Seeded once, on first use, then shared by every generator whose `random` is null. Point
    // `random` at an engine with a fixed seed for repeatable draws.
    static std::mt19937 shared{std::random_device{}()};
    std::mt19937& rng = random ? *random : shared;
    std::string why;
    const auto split = SplitHash(simpleHash, &why);
    if (!split) {
        Log::Errorf("Invalid simple hash: {}", why);
        return;
    }
    const std::vector<std::string_view>& tokens = *split;
    std::string result;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string token(tokens[i]);
        // The difficulty is the token's first character (one digit); the group of all its
        // digits must exist (digits too many for an int name no group).
        bool valid = IsValidSimpleToken(token) && !token.empty() && std::isdigit(static_cast<unsigned char>(token[0]));
        int difficulty = 0;
        if (valid) {
            const auto all = DigitsOf(token);
            valid = all && list->GetChunksWithDifficulty(*all) != nullptr;
            difficulty = token[0] - '0';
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
        // Candidates are 0-based while chunk numbers in a hash start at 1, hence the added one.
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
