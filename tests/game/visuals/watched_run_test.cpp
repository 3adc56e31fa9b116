// A run someone watches does its cosmetic physics queries every frame (the blob shadows of
// the vehicle and the fuel tokens, the surface sensor's boxes); a headless run skips them.
// Both must play the same level the same way, to the last bit of the pose.
#include <core/json.hpp>
#include <session/headless_session.hpp>
#include <visuals/presentation.hpp>

#include "test_world.hpp"

#include <gtest/gtest.h>

using namespace Vantorel;
using Vantorel::Engine::Json;

namespace {

class WatchedRunTest : public Testing::FreshPreferencesTest {
protected:
    void TearDown() override {
        Visuals::Presentation::Force(std::nullopt);
        FreshPreferencesTest::TearDown();
    }
};

TEST_F(WatchedRunTest, AWatchedRunEndsExactlyWhereTheSameRunHeadlessEnds) {
    Json results[2];
    for (int watched = 0; watched < 2; ++watched) {
        Visuals::Presentation::Force(watched == 1);
        HeadlessSessionOptions o;
        o.type = LevelType::Forest;
        // A Grand Tour forest level (fuel tokens on five of its chunks) that went otherwise
        // once a shadow's ray was left out.
        o.hash = "4.2c,4.1cf,4.1c,3.1c,3.3cf,4.3c,3.4c,3.2cf,4.4cf,3.3c,4.2c,4.5cf,3.1c,3.2cf";
        o.vehicleLevel = 4;
        HeadlessSession session;
        ASSERT_TRUE(session.Open(o)) << session.error();
        EXPECT_TRUE(session.Run(150));
        results[watched] = session.Finish();
    }
    ASSERT_EQ(results[0].value("result", ""), "won") << results[0].dump();
    EXPECT_EQ(results[1], results[0]) << "watched " << results[1].dump() << "\nheadless " << results[0].dump();
}

} // namespace
