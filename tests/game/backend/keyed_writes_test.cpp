// Writes that move coins, items or progress leave with an Idempotency-Key, so that the
// server answers a repeat (a retry after a lost answer) from the first run instead of
// charging or paying twice. Upgrades, colour purchases and code claims went without one.
#include "backend_fixture.hpp"

#include <backend/endpoints.hpp>

#include <map>

namespace Vantorel::Testing {
namespace {

using namespace Vantorel::Backend;
using namespace Vantorel::Backend::URI;

class KeyedWritesTest : public BackendTest {};

TEST_F(KeyedWritesTest, EveryWriteOfCoinsItemsOrProgressCarriesAKeyAndReadsNone) {
    Start();
    ASSERT_TRUE(LoginNow()) << Exchanges();
    std::map<std::string, std::vector<std::string>> keys; // endpoint -> the key of each send
    auto token = handler().Sending.Subscribe([&](const BaseRequest& r) {
        const std::string* k = r.Header("Idempotency-Key");
        keys[r.uriData.endpoint].push_back(k ? *k : "");
    });
    Outcome<UpgradeResponse> upgrade;
    Outcome<PurchaseColorResponse> colour;
    Outcome<QRCodeResponse> claim;
    Outcome<CompleteStageResponse> stage;
    Outcome<BalanceResponse> balance;
    sender().SendRequest(upgrade.Make(ScriptURI::UpgradeVehicleURI(), ArgumentBody(UpgradeRequest{"forest", 2})));
    sender().SendRequest(colour.Make(ScriptURI::PurchaseColorURI(), ArgumentBody(PurchaseColorRequest{"forest", "no-such-colour"})));
    sender().SendRequest(claim.Make(CodesURI::GetClaimCodeUri("ABCD2345EFGH")));
    sender().SendRequest(stage.Make(ScriptURI::CompleteStageURI(), ArgumentBody(CompleteStageData{1, 0})));
    sender().SendRequest(balance.Make(ScriptURI::BalanceURI()));
    ASSERT_TRUE(PumpUntil([&] { return upgrade.done() && colour.done() && claim.done() && stage.done() && balance.done(); }))
        << Exchanges();
    handler().Sending.Unsubscribe(token);
    for (const char* keyed : {"/execute/upgradeVehicle", "/execute/purchaseColor", "/claim/ABCD2345EFGH", "/execute/completeStage"}) {
        ASSERT_EQ(keys[keyed].size(), 1u) << keyed;
        EXPECT_GE(keys[keyed][0].size(), 16u) << keyed << " left without an Idempotency-Key";
    }
    ASSERT_EQ(keys["/execute/getBalance"].size(), 1u);
    EXPECT_EQ(keys["/execute/getBalance"][0], "") << "a read needs no key";
    EXPECT_NE(keys["/execute/upgradeVehicle"][0], keys["/execute/purchaseColor"][0]) << "one key per write";
}

} // namespace
} // namespace Vantorel::Testing
