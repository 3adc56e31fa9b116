// The path follower of moving obstacles, and the weighted choice of decorations.
#include "test_world.hpp"

#include <chunk_authoring/follow_path.hpp>
#include <chunk_authoring/vorhex_helper.hpp>
#include <scene/template.hpp>

#include <cmath>
#include <limits>

namespace Vantorel::Testing {
namespace {

using ChunkAuthoring::VorhexFollowPathContainer;
using ChunkAuthoring::VorhexFollowPathFollower;
using ChunkAuthoring::VorhexHelper;

class FollowPathTest : public GameTest {
protected:
    // Points (0,0), (4,0), (4,3) and the follower at `start`, all siblings under "Mover".
    VorhexFollowPathFollower& Make(glm::vec3 start, bool loopEndsWithoutLerp, float speed = 1.0f) {
        const Engine::Json mover = Engine::ParseJson(R"({"name": "Mover",
            "components": [{"type": "VorhexFollowPathContainer", "fields": {"path": ["P0", "P1", "P2"]}}],
            "children": [
              {"name": "P0", "position": [0, 0, 0], "components": [{"type": "VorhexFollowPathPoint"}]},
              {"name": "P1", "position": [4, 0, 0], "components": [{"type": "VorhexFollowPathPoint"}]},
              {"name": "P2", "position": [4, 3, 0], "components": [{"type": "VorhexFollowPathPoint"}]},
              {"name": "Ball", "components": [{"type": "VorhexFollowPathFollower", "fields": {"path": ""}}]}]})");
        Engine::SceneObject* root = Engine::Instantiate(mover);
        container = root->GetComponent<VorhexFollowPathContainer>();
        auto* f = root->Find("Ball")->GetComponent<VorhexFollowPathFollower>();
        f->transform().SetLocalPosition(start);
        f->loopEndsWithoutLerp = loopEndsWithoutLerp;
        f->speed = speed;
        return *f;
    }
    VorhexFollowPathContainer* container = nullptr;
};

TEST_F(FollowPathTest, ContainerMeasuresTheOpenPolylineAndFindsRelatedPoints) {
    Make({0, 0, 0}, true);
    EXPECT_FLOAT_EQ(container->pathDistance, 7.0f); // 4 + 3, no closing segment
    EXPECT_EQ(container->GetRelatedPathPointIndex({4.0005f, 0, 0}), 1);
    EXPECT_EQ(container->GetRelatedPathPointIndex({3.0f, 0, 0}), 1);  // nearest
    EXPECT_EQ(container->GetRelatedPathPointIndex({2.0f, 0, 0}), 0);  // a tie goes to the earlier
    EXPECT_FLOAT_EQ(container->GetStartPassedDistance(2, {4, 1, 0}), 4.0f + 3.0f + 2.0f);
}

// Runs the follower frame by frame and records where it was.
std::vector<glm::vec3> Follow(VorhexFollowPathFollower& f, int frames, float dt) {
    std::vector<glm::vec3> at;
    for (int i = 0; i < frames; ++i) {
        f.Advance(dt);
        at.push_back(f.transform().localPosition());
    }
    return at;
}

TEST_F(FollowPathTest, LoopEndsWithoutLerpJumpsFromTheLastPointToTheFirst) {
    struct Case {
        bool withoutLerp;
        bool expectJump;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.withoutLerp ? "without lerp" : "with lerp");
        auto& f = Make({0, 0, 0}, c.withoutLerp, 1.0f);
        // 0.5 units a frame: 7 units of path plus the turns at each point.
        const auto at = Follow(f, 40, 0.5f);
        bool reachedLast = false, jumped = false, travelledBack = false;
        for (std::size_t i = 1; i < at.size(); ++i) {
            if (glm::distance(at[i - 1], glm::vec3(4, 3, 0)) < 1e-4f) reachedLast = true;
            if (!reachedLast) continue;
            const float step = glm::distance(at[i - 1], at[i]);
            if (step > 1.0f) jumped = true;
            // On the closing segment from (4,3) to (0,0): strictly between the two ends.
            const glm::vec3 p = at[i];
            if (std::abs(p.y - 0.75f * p.x) < 1e-3f && p.x > 0.1f && p.x < 3.9f) travelledBack = true;
        }
        EXPECT_TRUE(reachedLast);
        EXPECT_EQ(jumped, c.expectJump);
        EXPECT_EQ(travelledBack, !c.expectJump);
        // Either way it starts over along the first segment.
        bool startedOver = false;
        bool seenFirstAgain = false;
        for (std::size_t i = 0; i < at.size(); ++i) {
            if (reachedLast && glm::distance(at[i], glm::vec3(0, 0, 0)) < 1e-4f) seenFirstAgain = true;
            if (seenFirstAgain && at[i].x > 0.1f && at[i].y == 0) startedOver = true;
        }
        EXPECT_TRUE(startedOver);
    }
}

TEST_F(FollowPathTest, StartingBetweenTwoPointsMovesFirstToTheNearerOne) {
    // At (3, 0): P1 (4, 0) is nearer than P0, so it heads right, then up to P2.
    auto& f = Make({3, 0, 0}, true);
    const auto at = Follow(f, 3, 0.25f);
    EXPECT_NEAR(at[0].x, 3.25f, 1e-4f);
    EXPECT_NEAR(at[1].x, 3.5f, 1e-4f);
    EXPECT_EQ(f.currentPathPointIndex, 1);
    EXPECT_FLOAT_EQ(f.pathDistance, 7.0f);
    // Passed distance starts at the polyline length to P1 plus the way back to (3, 0).
    EXPECT_NEAR(f.passedDistance, 4.0f + 1.0f + 0.75f, 1e-4f);
    // At (1, 0): P0 is nearer, so it first goes back left.
    auto& g = Make({1, 0, 0}, true);
    g.Advance(0.5f);
    EXPECT_NEAR(g.transform().localPosition().x, 0.5f, 1e-4f);
}

TEST_F(FollowPathTest, EvaluatesTheFadeCurveOverThePassedShare) {
    auto& f = Make({0, 0, 0}, true);
    f.fadeCurve.keys = {{0.0f, 0.0f}, {1.0f, 1.0f}};
    f.curveMultiplier = 2.0f;
    std::vector<float> seen;
    f.onPathEvaluate.Subscribe([&](float v) { seen.push_back(v); });
    Follow(f, 2, 0.7f); // 1.4 of 7 units
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[1], 2.0f * 1.4f / 7.0f, 1e-4f);
}

TEST(VorhexHelper, WeightedIndex) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> weights;
        float v;
        int expected;
    };
    const Case cases[] = {
        {{}, 0.5f, -1},
        {{1, 1, 2}, 0.0f, 0},
        {{1, 1, 2}, 0.25f, 0},   // cumulative share reaches v exactly
        {{1, 1, 2}, 0.26f, 1},
        {{1, 1, 2}, 0.51f, 2},
        {{1, 1, 2}, 1.0f, 2},
        {{0, -3, 5}, 0.0f, 2},   // non-positive weights are never chosen
        {{nan, 1, nan}, 0.9f, 1},
        {{1, inf, inf}, 0.0f, 1}, // the first infinity wins at once
        {{0, 0}, 0.5f, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(VorhexHelper::GetRandomWeightedIndex(c.weights, c.v), c.expected) << c.v;
}

TEST(VorhexHelper, SeededRandomRepeats) {
    ChunkAuthoring::SeededRandom a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 20; ++i) {
        const float x = a.Value();
        EXPECT_EQ(x, b.Value());
        EXPECT_GE(x, 0.0f);
        EXPECT_LE(x, 1.0f);
        differs |= x != c.Value();
    }
    EXPECT_TRUE(differs);
}

} // namespace
} // namespace Vantorel::Testing
