// The chunk tool: sources in, templates out, the same every time; bad sources named.
#include "test_world.hpp"

#include <foundation/layers.hpp>
#include <tools_chunks/chunk_baker.hpp>
#include <tools_chunks/chunk_source.hpp>
#include <tools_chunks/level_layout.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace Vantorel::Testing {
namespace {

using namespace Vantorel::Tools::Chunks;
using Engine::Json;

// GameAssets() is made absolute first because a relative path of one part has an empty
// parent_path(), which would leave content/chunks looked up from the working folder.
std::filesystem::path Repo() { return std::filesystem::absolute(GameAssets()).parent_path(); }
std::filesystem::path Resources() { return std::filesystem::absolute(GameAssets()) / "Resources"; }

// Gives the first child with that name, or null when there is no match or no children at all. The
// pointer reaches into `o`, so the Json passed in has to outlive it.
const Json* Child(const Json& o, const std::string& name) {
    if (!o.contains("children")) return nullptr;
    for (const Json& c : o["children"])
        if (c.value("name", "") == name) return &c;
    return nullptr;
}
// Walks a slash-separated path one name at a time. "Slots/Coin 0" takes the child Slots, then its
// child Coin 0; the root's own name is not part of the path. A missing step sets `at` to null,
// which ends the loop before the next part is read, so a broken path gives null.
const Json* Find(const Json& o, const std::string& path) {
    const Json* at = &o;
    std::stringstream ss(path);
    std::string part;
    while (at && std::getline(ss, part, '/')) at = Child(*at, part);
    return at;
}
// Stops at the first component of the type. An object may carry several of one type, as the last
// bridge plank does with its hinges, and such a case has to be counted by hand.
const Json* Component(const Json& o, const std::string& type) {
    if (!o.contains("components")) return nullptr;
    for (const Json& c : o["components"])
        if (c.value("type", "") == type) return &c;
    return nullptr;
}
// Returns a copy, so the result stays valid after the template is gone. A null component or one
// without fields gives an empty object, which lets calls be chained on Component() without a null
// check.
Json FieldsOf(const Json* c) { return c && c->contains("fields") ? (*c)["fields"] : Json::object(); }
// Takes x and y alone; a test that cares about depth reads position[2] itself.
glm::vec2 Pos(const Json& o) { return {o["position"][0].get<float>(), o["position"][1].get<float>()}; }

// Gives each test a scratch folder of its own. The process id and the test's name are both in the
// folder's name, so tests run side by side in several processes do not write over each other.
class ChunkTool : public ::testing::Test {
protected:
    void SetUp() override {
        tmp = std::filesystem::temp_directory_path() /
              ("vantorel_chunks_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left, for instance after a
        // crash that skipped TearDown. Stale files would otherwise be counted and compared as
        // fresh output.
        std::filesystem::remove_all(tmp);
        std::filesystem::create_directories(tmp);
    }
    // Runs after a failed ASSERT too, since that just returns from the test body.
    void TearDown() override { std::filesystem::remove_all(tmp); }
    std::filesystem::path tmp;
};

TEST_F(ChunkTool, BakingTwiceWritesIdenticalFilesAndTheCheckedInContentIsCurrent) {
    BakeOptions o;
    o.sources = Repo() / "content/chunks";
    o.resources = tmp / "a";
    std::ostringstream out, err;
    // Must be an ASSERT: without a finished first bake there is nothing to walk or compare below.
    ASSERT_EQ(BakeChunksCommand(o, out, err), 0) << err.str();
    o.resources = tmp / "b";
    ASSERT_EQ(BakeChunksCommand(o, out, err), 0) << err.str();
    int files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp / "a")) {
        if (!e.is_regular_file()) continue;
        ++files;
        // The path below "a" is used to find the counterpart in "b". A file that "b" lacks reads
        // as empty text, so it shows up as a difference and not as an error.
        const auto rel = std::filesystem::relative(e.path(), tmp / "a");
        std::ifstream a(e.path()), b(tmp / "b" / rel);
        std::stringstream sa, sb;
        sa << a.rdbuf();
        sb << b.rdbuf();
        EXPECT_EQ(sa.str(), sb.str()) << rel;
    }
    // Keeps the comparison from passing on nothing: a bake that reports success but writes no
    // files would leave the loop above without a single check.
    EXPECT_GE(files, 51);
    // The build's content is what the sources make.
    o.resources = Resources();
    // The same options are used again, now aimed at the real Resources folder in check mode. A
    // fresh output stream is passed so that a failure prints the check's report without the text
    // of the two bakes before it.
    o.check = true;
    std::ostringstream checkOut;
    EXPECT_EQ(BakeChunksCommand(o, checkOut, err), 0) << checkOut.str() << err.str();
}

TEST_F(ChunkTool, BakedChunkCarriesWhatTheGeneratorReads) {
    const ChunkSource s = ParseChunkSource(R"({"difficulty": 2, "surface": "grass", "smooth": false,
        "curve": [[0, 1], [10, 1], [20, 3], [30, 3]],
        "coins": [{"from": 12, "count": 3, "spacing": 2}], "fuel": [{"at": 25}],
        "deadly": [{"kind": "spikes", "at": 5, "width": 2}],
        "bridge": {"from": 20, "to": 26, "plankWidth": 1.5},
        "movers": [{"points": [[15, 4], [15, 8]], "speed": 2}],
        "decorations": [{"every": 5, "choices": [{"template": "Prefabs/Decor/Pine", "weight": 1}]}]})",
                                           "mem.json", "Forest", "D2_9");
    const BakedChunk b = BakeChunk(s);
    const Json& t = b.tmpl;
    // Start and End sit on the curve's first and last points, (0, 1) and (30, 3). These are the
    // points by which neighbouring chunks are joined.
    EXPECT_EQ(Pos(*Find(t, "Start")), glm::vec2(0, 1));
    EXPECT_EQ(Pos(*Find(t, "End")), glm::vec2(30, 3));
    const Json& chunk = (*Component(t, "Chunk"))["fields"];
    EXPECT_EQ(chunk["pickUpType"], 3);
    // One slot for each coin asked for by "count", and one for the single fuel entry.
    ASSERT_EQ(chunk["coinSpawnPoints"].size(), 3u);
    ASSERT_EQ(chunk["fuelSpawnPoints"].size(), 1u);
    // The spawn points are stored as paths from the chunk's root, so renaming a slot or its parent
    // without changing these strings breaks the link. Each one is resolved here and must lead to
    // an object with a coin pick-up.
    for (const Json& p : chunk["coinSpawnPoints"]) {
        const Json* slot = Find(t, p.get<std::string>());
        ASSERT_TRUE(slot) << p;
        EXPECT_TRUE(Component(*slot, "CoinPickUp"));
    }
    // Coins 1.2 m over the surface: the first at x 12 where the ramp is at 1.4.
    EXPECT_NEAR(Pos(*Find(t, "Slots/Coin 0")).y, 1.4f + 1.2f, 1e-3);
    // The length is measured along x, from 0 to 30. Measured along the road it would be about
    // 30.2, as the ramp from (10, 1) to (20, 3) is itself about 10.2 long, and the tolerance is
    // tight enough to tell the two apart.
    EXPECT_NEAR((*Component(t, "ChunkCurveContainer"))["fields"]["chunkLength"].get<float>(), 30.0f, 1e-4);
    // Ground on layer 8 with a physics material; deadly on 11 with LoseCollidable; decorations on 14.
    const Json* ground = Find(t, "Ground");
    EXPECT_EQ((*ground)["layer"], 8);
    EXPECT_TRUE(Component(*ground, "TrackMesh"));
    EXPECT_NEAR((*Component(*ground, "MeshCollider"))["fields"]["material"]["friction"].get<float>(), 0.9f, 1e-6);
    const Json* spikes = Find(t, "Deadly/Spikes 0");
    EXPECT_EQ((*spikes)["layer"], 11);
    EXPECT_TRUE(Component(*spikes, "LoseCollidable"));
    for (const Json& d : (*Find(t, "Decorations"))["children"]) EXPECT_EQ(d["layer"], 14);
    // Bridge: 4 planks, each hinged to the one before, the last also to the far anchor.
    EXPECT_EQ(b.stats.planks, 4);
    const Json* last = Find(t, "Bridge/Plank 3");
    int hinges = 0;
    // The comparison adds 1 for each match. Component() would stop at the first hinge and could
    // not tell one from two.
    for (const Json& c : (*last)["components"]) hinges += c["type"] == "HingeJoint";
    EXPECT_EQ(hinges, 2);
    // The first plank has no plank before it, so its hinge names the near anchor, again as a path
    // from the chunk's root.
    EXPECT_EQ((*Component(*Find(t, "Bridge/Plank 0"), "HingeJoint"))["fields"]["connectedBody"], "Bridge/Joint Start");
    // Mover: the follower refers to its container, the container to its points.
    const Json* ball = Find(t, "Movers/Mover 0/Spike Ball");
    ASSERT_TRUE(ball);
    // Both components have a field called "path" but with different contents: in the follower it
    // is a string naming the container object, in the container a list with one entry for each
    // point of the source.
    EXPECT_EQ((*Component(*ball, "VorhexFollowPathFollower"))["fields"]["path"], "Movers/Mover 0");
    EXPECT_EQ((*Component(*Find(t, "Movers/Mover 0"), "VorhexFollowPathContainer"))["fields"]["path"].size(), 2u);
}

TEST_F(ChunkTool, DecorationsFollowTheSeed) {
    // Puts the seed text between two keys of the source, so a seed passed in has to bring its own
    // trailing comma, as "seed": 99, does.
    auto make = [](const char* seed) {
        return ParseChunkSource(std::string(R"({"curve": [[0, 0], [40, 0]], )") + seed +
                                    R"("decorations": [{"every": 4, "choices": [{"template": "A", "weight": 1}, {"template": "B", "weight": 3}]}]})",
                                "mem.json", "Forest", "D1_1");
    };
    // Two bakes without a seed of their own have to agree, so the default seed must not come from
    // the clock or from any state kept between bakes.
    const auto a = BakeChunk(make("")), b = BakeChunk(make("")), c = BakeChunk(make(R"("seed": 99,)"));
    EXPECT_EQ(TemplateText(a.tmpl), TemplateText(b.tmpl));
    EXPECT_NE(TemplateText(a.tmpl), TemplateText(c.tmpl));
    EXPECT_EQ(c.stats.seed, 99u);
    // One decoration every 4 m over a 40 m curve makes 10.
    EXPECT_EQ(a.stats.decorations, 10);
}

// The level's first and last chunks carry ground beyond their curve: the apron before it,
// the run-out after it (drivable), the meadow behind the road under the tall scenery; the
// scenery goes on over both ends.
TEST_F(ChunkTool, GroundReachesPastTheEndsAndBehindTheRoad) {
    const ChunkSource s = ParseChunkSource(R"({"curve": [[0, 0], [40, 2]], "apron": 20, "tail": 100, "backSlab": 40,
        "finishLine": 10, "endWall": true,
        "decorations": [{"every": 5, "z": [6, 20], "choices": [{"template": "Tree", "weight": 1}]},
                        {"every": 5, "z": [-4, -8], "choices": [{"template": "Tuft", "weight": 1}]}]})",
                                           "mem.json", "Forest", "Finish");
    const auto baked = BakeChunk(s);
    const Json* runOut = Find(baked.tmpl, "Run-out");
    ASSERT_NE(runOut, nullptr);
    EXPECT_NE(Component(*runOut, "MeshCollider"), nullptr) << "the car can drive on past the end";
    const Json profile = FieldsOf(Component(*runOut, "TrackMesh"))["profile"];
    // The run-out takes over exactly where the curve ends, at (40, 2), and stays level for the 100
    // m of "tail", up to x 140. A different first point would leave a step or a gap under the
    // wheels.
    EXPECT_EQ(profile.front(), Json::array({40.0, 2.0}));
    EXPECT_EQ(profile.back(), Json::array({140.0, 2.0}));
    const Json back = FieldsOf(Component(*Find(baked.tmpl, "Back Slab"), "TrackMesh"));
    // The slab's near edge is its centre less half its depth.
    EXPECT_FLOAT_EQ(back["zCenter"].get<float>() - back["depth"].get<float>() / 2, 3.0f) << "starts behind the road's ground";
    // The meadow covers the apron and the run-out as well as the curve: from 0 - 20 = -20 to 40 +
    // 100 = 140.
    EXPECT_FLOAT_EQ(back["profile"].front()[0].get<float>(), -20.0f);
    EXPECT_FLOAT_EQ(back["profile"].back()[0].get<float>(), 140.0f);
    const Json front = FieldsOf(Component(*Find(baked.tmpl, "Backdrop"), "TrackMesh"));
    EXPECT_LE(front["zCenter"].get<float>() + front["depth"].get<float>() / 2, -3.0f) << "the strip in front stays off the road";
    // The start values lie far outside the chunk, so a bake without decorations fails both range
    // checks below.
    float lo = 1e9f, hi = -1e9f;
    // The sign of z tells the two rows apart: one is asked for at 6 to 20, the other at -4 to -8.
    // Both have the same 5 m spacing, so over the same stretch they must come out equal in number.
    int behind = 0, inFront = 0;
    for (const Json& d : (*Find(baked.tmpl, "Decorations"))["children"]) {
        lo = std::min(lo, Pos(d).x);
        hi = std::max(hi, Pos(d).x);
        (d["position"][2].get<float>() > 0 ? behind : inFront)++;
    }
    // The ground runs from -20 to 140; the limits of -10 and 120 leave room for where the
    // outermost pieces land and still prove that the scenery passes both ends of the 0 to 40
    // curve.
    EXPECT_LT(lo, -10.0f);
    EXPECT_GT(hi, 120.0f);
    EXPECT_EQ(behind, inFront);
    // A chunk without a meadow keeps its scenery along its curve.
    const auto plain = BakeChunk(ParseChunkSource(R"({"curve": [[0, 0], [40, 0]], "apron": 20,
        "decorations": [{"every": 5, "choices": [{"template": "Tree", "weight": 1}]}]})", "mem.json", "Forest", "Start"));
    EXPECT_EQ(Find(plain.tmpl, "Back Slab"), nullptr);
    EXPECT_EQ(Find(plain.tmpl, "Run-out"), nullptr);
    // This source has an apron of 20 too, so the apron alone must not draw scenery to negative x.
    for (const Json& d : (*Find(plain.tmpl, "Decorations"))["children"]) EXPECT_GE(Pos(d).x, 0.0f);
}

TEST_F(ChunkTool, BadSourcesAreNamedWithTheirFault) {
    // `message` is a fragment to be found in the error text, not the whole of it, so wording
    // around it can change freely.
    struct Case {
        const char* text;
        const char* message;
    };
    // Each source is meant to have a single fault, so that the expected message cannot be hidden
    // by another one. The first breaks off on its second line, to make the parser report a line;
    // "tail" is tried on both sides of its range, with -5 and 500.
    const Case cases[] = {
        {"{\"curve\": [[0, 0],\n [40, 0]\n", "line"},
        {R"({"curve": [[0, 0], [40, 0]], "step": "x"})", "step"},
        {R"({"curve": [[0, 0]]})", "at least two points"},
        {R"({"curve": [[0, 0], [20, 1], [20, 2], [40, 0]]})", "x must increase"},
        {R"({"curve": [[0, 0], [5, 0]]})", "long"},
        {R"({"curve": [[0, 0], [40, 0]], "difficulty": 12})", "single digit"},
        {R"({"curve": [[0, 0], [40, 0]], "coins": [{"from": 35, "count": 5}]})", "outside the chunk"},
        {R"({"curve": [[0, 0], [40, 0]], "bridge": {"from": 10, "to": 11}})", "two planks"},
        {R"({"curve": [[0, 0], [40, 0]], "movers": [{"points": [[5, 1]]}]})", "at least two points"},
        {R"({"curve": [[0, 0], [40, 0]], "deadly": [{"kind": "lava", "at": 5}]})", "spikes, hazard or mine"},
        {R"({"curve": [[0, 0], [40, 0]], "decorations": [{"choices": []}]})", "'choices' is empty"},
        {R"({"curve": [[0, 0], [40, 0]], "tail": -5})", "'tail' must be 0 to 200 m"},
        {R"({"curve": [[0, 0], [40, 0]], "tail": 500})", "'tail' must be 0 to 200 m"},
        {R"({"curve": [[0, 0], [40, 0]], "backSlab": 90})", "'backSlab' must be 0 to 80 m"},
        {R"({"curve": [[0, 0], [40, 0]], "surface": "water", "backSlab": 20})", "not water"},
    };
    for (const auto& c : cases) {
        try {
            (void)ParseChunkSource(c.text, "content/chunks/forest/Bad.json", "Forest", "Bad");
            // Reached when the parser did not throw. It is not fatal, so the remaining cases still
            // run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ChunkSourceError& e) {
            const std::string what = e.what();
            // The path has to be in the text as well as the fault, since one run reads many
            // sources and the author must know which to open.
            EXPECT_NE(what.find("content/chunks/forest/Bad.json"), std::string::npos) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
    // An unknown surface is found when baking.
    const ChunkSource s = ParseChunkSource(R"({"curve": [[0, 0], [40, 0]], "surface": "ice"})", "x.json", "Forest", "D1_1");
    // Parsing stands outside the EXPECT_THROW on purpose: "ice" has to get through the parser and
    // be refused by BakeChunk().
    EXPECT_THROW(BakeChunk(s), ChunkSourceError);
}

TEST_F(ChunkTool, WaterChunksNeedTheirWaterAndBakeWhatStandsInIt) {
    // Refused with the chunk's name: no water surface, or water pieces on dry ground.
    struct Case {
        // The chunk type belongs to the case here, because the rules depend on it: a Water chunk
        // needs the water surface, while a Forest chunk with trash is refused for lacking it.
        const char* type;
        const char* text;
        const char* message;
    };
    // The lengths are chosen to break one limit each: the ramp at 36 with length 6 ends at 42 in a
    // 40 m chunk, and the platform from 5 to 6 is 1 m long where 2 m is the least.
    const Case cases[] = {
        {"Water", R"({"curve": [[0, 0], [40, 0]]})", "water chunk D3_2 has no water surface"},
        {"Water", R"({"curve": [[0, 0], [40, 0]], "surface": "grass"})", "water chunk D3_2 has no water surface"},
        {"Forest", R"({"curve": [[0, 0], [40, 0]], "trash": [{"from": 5, "to": 9}]})", "need \"surface\": \"water\""},
        {"Water", R"({"curve": [[0, 0], [40, 0]], "surface": "water", "ramps": [{"at": 36, "length": 6}]})", "outside the chunk"},
        {"Water", R"({"curve": [[0, 0], [40, 0]], "surface": "water", "trash": [{"from": 5, "to": 9, "speedMultiplier": 0}]})", "speedMultiplier"},
        {"Water", R"({"curve": [[0, 0], [40, 0]], "surface": "water", "platforms": [{"from": 5, "to": 6}]})", "at least 2 m"},
    };
    for (const auto& c : cases) {
        try {
            (void)ParseChunkSource(c.text, "content/chunks/water/D3_2.json", c.type, "D3_2");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ChunkSourceError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The pieces follow one another without overlap: ramp 4 to 10, platform 14 to 30, trash 34 to
    // 40, mine at 45. The coins start at 16 so that the first is over the platform.
    const ChunkSource s = ParseChunkSource(R"({"curve": [[0, 0], [50, 0]], "surface": "water",
        "ramps": [{"at": 4, "length": 6, "height": 2}], "platforms": [{"from": 14, "to": 30, "height": 2}],
        "trash": [{"from": 34, "to": 40, "speedMultiplier": 0.4}], "deadly": [{"kind": "mine", "at": 45}],
        "coins": [{"from": 16, "count": 3}]})",
                                           "content/chunks/water/D3_2.json", "Water", "D3_2");
    const BakedChunk b = BakeChunk(s);
    EXPECT_EQ(b.stats.ramps, 1);
    EXPECT_EQ(b.stats.platforms, 1);
    EXPECT_EQ(b.stats.trash, 1);
    EXPECT_EQ(b.stats.deadly, 1);
    const Json* water = Find(b.tmpl, "Water");
    ASSERT_NE(water, nullptr);
    // With 0 as the fallback, an object without a layer fails the comparison instead of throwing.
    EXPECT_EQ(water->value("layer", 0), 15);
    EXPECT_NE(Component(*water, "WaterSurface"), nullptr);
    const Json* platform = Find(b.tmpl, "Water Obstacles/Platform 0");
    ASSERT_NE(platform, nullptr);
    EXPECT_NE(Component(*platform, "ElevatedPlatform"), nullptr);
    const Json* pile = Find(b.tmpl, "Trash/Trash Pile 0");
    ASSERT_NE(pile, nullptr);
    ASSERT_NE(Component(*pile, "TrashPile"), nullptr);
    EXPECT_FLOAT_EQ((*Component(*pile, "TrashPile"))["fields"]["speedMultiplier"].get<float>(), 0.4f);
    // A trigger lets bodies pass through, so the pile can change the speed without standing in the
    // way like a wall.
    EXPECT_TRUE((*Component(*pile, "BoxCollider"))["fields"]["isTrigger"].get<bool>());
    const Json* mine = Find(b.tmpl, "Deadly/Mine 0");
    ASSERT_NE(mine, nullptr);
    EXPECT_NE(Component(*mine, "LoseCollidable"), nullptr);
    // Coins over a platform float above its deck, not above the water under it.
    const Json* coin = Find(b.tmpl, "Slots/Coin 0");
    ASSERT_NE(coin, nullptr);
    // The deck is 2 m up and coins float 1.2 m over what is below them, which gives 3.2. Measured
    // from the water at 0 it would be 1.2.
    EXPECT_NEAR(Pos(*coin).y, 2.0f + 1.2f, 1e-3);
}

TEST_F(ChunkTool, ABadSourceLeavesTheContentAsItWas) {
    std::filesystem::create_directories(tmp / "src/forest");
    // Each stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the command reads it. Start and Finish are well formed, which leaves D1_1 as the one
    // cause of failure.
    std::ofstream(tmp / "src/forest/Start.json") << R"({"curve": [[0, 0], [40, 0]]})";
    std::ofstream(tmp / "src/forest/Finish.json") << R"({"curve": [[0, 0], [40, 0]], "finishLine": 10})";
    std::ofstream(tmp / "src/forest/D1_1.json") << "{\"curve\": [[0, 0], [40, 0]],\n \"coins\": [}";
    BakeOptions o;
    o.sources = tmp / "src";
    o.resources = tmp / "out";
    std::ostringstream out, err;
    EXPECT_EQ(BakeChunksCommand(o, out, err), 1);
    EXPECT_NE(err.str().find("D1_1.json"), std::string::npos) << err.str();
    // Not even the two good chunks may be written. This holds only if all the sources are read
    // before the first file goes out, so baking and writing one by one would break it.
    EXPECT_FALSE(std::filesystem::exists(tmp / "out"));
}

TEST_F(ChunkTool, CataloguesAndSlopesOfTheGame) {
    const auto sources = LoadChunkSources(Repo() / "content/chunks");
    std::map<std::string, std::map<int, int>> counts;
    for (const auto& s : sources) {
        // The first and last chunks are left out of both the counts and the limits, which are for
        // the chunks in between.
        if (s.isStart() || s.isFinish()) continue;
        counts[s.type][s.difficulty]++;
        const auto b = BakeChunk(s);
        // Names the chunk in any failure below; the name comes from the bake's statistics, so the
        // bake has to come first.
        SCOPED_TRACE(b.stats.resourcePath);
        EXPECT_GE(b.stats.length, 20.0f);
        EXPECT_LE(b.stats.length, 60.0f);
        // What a 4 m car climbs: gentle at difficulty 1, about 25 degrees at most (the
        // aircraft flies over its canyon floors).
        if (s.type != "Air") EXPECT_LE(b.stats.maxClimb, s.difficulty == 1 ? 12.0f : s.difficulty == 2 ? 18.0f : s.difficulty == 3 ? 23.0f : 25.5f);
        EXPECT_GT(b.stats.coins, 0);
        if (s.difficulty == 1) EXPECT_EQ(b.stats.deadly, 0);
    }
    for (const char* type : {"Forest", "Urban", "Water", "Air"}) {
        // Looking up a type without chunks creates an empty entry, which fails here instead of
        // throwing. Four difficulties with five chunks each mean at least 20 chunks per type. This
        // check also gives the next line something to loop over.
        EXPECT_GE(counts[type].size(), 4u) << type;
        for (auto [d, n] : counts[type]) EXPECT_GE(n, 5) << type << " " << d;
    }
}

// Air chunks: rock hanging from above baked as an upside-down ground look over collider
// slabs, currents and counter-flows as trigger boxes with their values; nonsense named.
TEST_F(ChunkTool, AirFeaturesBakeRockAndAirVolumesAndBadOnesAreNamed) {
    const ChunkSource s = ParseChunkSource(R"({"surface": "canyon", "curve": [[0, 0], [40, 0]],
        "overhangs": [{"points": [[10, 8], [20, 5], [30, 8]], "top": 20}],
        "currents": [{"from": 4, "to": 8, "bottom": 0, "top": 10, "force": [0, 2500]}],
        "counterFlows": [{"from": 32, "to": 38, "bottom": -1, "top": 12, "speedModifier": 0.5}]})",
                                           "content/chunks/air/D2_9.json", "Air", "D2_9");
    // The template is kept in a local of its own because the pointers found below reach into it.
    const Json t = BakeChunk(s).tmpl;
    const Json* rock = Find(t, "Overhangs/Overhang 0 Rock");
    ASSERT_NE(rock, nullptr);
    // Half a turn about x puts the ground look upside down. It is there to be seen: its own
    // collider is off, and the box slabs checked below do the colliding.
    EXPECT_EQ((*rock)["rotation"][0].get<float>(), 180.0f);
    EXPECT_FALSE(FieldsOf(Component(*rock, "TrackMesh"))["collider"].get<bool>());
    float lowest = 1e9f, slabs = 0;
    for (const Json& c : (*Find(t, "Overhangs"))["children"]) {
        // The rock hangs under the same parent, and children without a box are passed over so that
        // they do not count as slabs.
        if (!Component(c, "BoxCollider")) continue;
        ++slabs;
        EXPECT_EQ(c["layer"].get<int>(), Layers::Ground);
        lowest = std::min(lowest, Pos(c).y);
        const Json f = FieldsOf(Component(c, "BoxCollider"));
        // Position plus full height gives the top, so a slab's y is its underside and not its
        // middle.
        EXPECT_NEAR(Pos(c).y + f["size"][1].get<float>(), 20.0f, 1e-3f) << "up to the rock's top";
    }
    // The overhang spans x 10 to 30, so 40 slabs are half a metre wide each.
    EXPECT_EQ(slabs, 40);
    // The rock's lowest point is 5, at x 20, with sides rising 0.3 per metre. A slab that takes
    // its height at its middle is 0.25 m off that point and so 0.075 too high, which the tolerance
    // of 0.1 allows.
    EXPECT_NEAR(lowest, 5.0f, 0.1f);
    const Json* up = Find(t, "Air/Updraft 0");
    ASSERT_NE(up, nullptr);
    EXPECT_EQ((*up)["layer"].get<int>(), Layers::Trigger);
    EXPECT_EQ(FieldsOf(Component(*up, "AirCurrent"))["airForce"][1].get<float>(), 2500.0f);
    EXPECT_TRUE(FieldsOf(Component(*up, "BoxCollider"))["isTrigger"].get<bool>());
    const Json* flow = Find(t, "Air/Counter-flow 0");
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(FieldsOf(Component(*flow, "CounterAirFlow"))["speedModifier"].get<float>(), 0.5f);
    // The box is centred on its stretch: (32 + 38) / 2 = 35.
    EXPECT_NEAR(Pos(*flow).x, 35.0f, 1e-3f);

    struct Case {
        const char* text;
        const char* message;
    };
    // Some of these are near misses and not nonsense: the overhang that dips to 2 is still above
    // the floor at 0 but too close to it, while the 5 in the good source passes. In the next case
    // "top" is 6, below the rock's own points at 8.
    const Case cases[] = {
        {R"({"curve": [[0, 0], [40, 0]], "overhangs": [{"points": [[10, 8]]}]})", "at least two points"},
        {R"({"curve": [[0, 0], [40, 0]], "overhangs": [{"points": [[10, 8], [50, 8]]}]})", "outside the chunk"},
        {R"({"curve": [[0, 0], [40, 0]], "overhangs": [{"points": [[10, 8], [20, 2], [30, 8]]}]})", "above the floor"},
        {R"({"curve": [[0, 0], [40, 0]], "overhangs": [{"points": [[10, 8], [20, 8]], "top": 6}]})", "'top'"},
        {R"({"curve": [[0, 0], [40, 0]], "currents": [{"from": 8, "to": 4}]})", "'to' must be beyond"},
        {R"({"curve": [[0, 0], [40, 0]], "currents": [{"from": 4, "to": 8, "force": [0, 0]}]})", "'force'"},
        {R"({"curve": [[0, 0], [40, 0]], "counterFlows": [{"from": 4, "to": 8, "speedModifier": 2}]})", "speedModifier"},
        {R"({"curve": [[0, 0], [40, 0]], "counterFlows": [{"from": 4, "to": 8, "bottom": 5, "top": 1}]})", "'top' must be above"},
    };
    for (const auto& c : cases) {
        try {
            (void)ParseChunkSource(c.text, "content/chunks/air/Bad.json", "Air", "Bad");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ChunkSourceError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("content/chunks/air/Bad.json"), std::string::npos) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
}

} // namespace
} // namespace Vantorel::Testing
