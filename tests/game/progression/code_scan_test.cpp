// The code scanner against a real server: codes minted with their QR images by the mint tool,
// photographed the hard way (turned, small, blurred, faint, on a cluttered background), read
// by the camera feed of still pictures, claimed, and the right result popup shown.
#include "progression_fixture.hpp"

#include <camera/camera_feed.hpp>
#include <camera/camera_permission.hpp>
#include <camera/qr_decoder.hpp>
#include <code_scan/qr_code_reader.hpp>
#include <code_scan/qr_scanner.hpp>
#include <code_scan/scan_entry.hpp>
#include <code_scan/scan_models.hpp>
#include <audio_localization/localized_label.hpp>
#include <front_end/code_scan_popups.hpp>
#include <front_end/model_slot.hpp>
#include <physics/rigidbody.hpp>
#include <render/components.hpp>
#include <ui/canvas.hpp>
#include <render/image_io.hpp>
#include <tools_backend/codes.hpp>

#include <algorithm>
#include <fstream>

#include <cmath>

namespace Vantorel::Testing {
namespace {

using Engine::Camera::LumaFrame;
namespace Cam = Engine::Camera;

// ---- photographs of a printed code -----------------------------------------------------

// Bilinear sample, `outside` beyond the edges.
float Sample(const LumaFrame& f, float x, float y, float outside) {
    if (x < 0 || y < 0 || x > f.width - 1 || y > f.height - 1) return outside;
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, f.width - 1), y1 = std::min(y0 + 1, f.height - 1);
    const float tx = x - x0, ty = y - y0;
    auto at = [&](int px, int py) { return static_cast<float>(f.pixels[std::size_t(py) * f.width + px]); };
    return (at(x0, y0) * (1 - tx) + at(x1, y0) * tx) * (1 - ty) + (at(x0, y1) * (1 - tx) + at(x1, y1) * tx) * ty;
}

struct Photo {
    float degrees = 0, scale = 1, blur = 0; // blur: box radius in pixels, applied twice
    float dark = 0, light = 255;            // the print's ink and paper after lighting
    bool clutter = false;                   // stripes, blobs and noise around the card
    int width = 640, height = 480;
};

// The code `card` as a camera would see it: placed on a background at an angle and size,
// lit flat, blurred, with sensor noise. Deterministic.
LumaFrame Photograph(const LumaFrame& card, const Photo& p) {
    LumaFrame out;
    out.width = p.width;
    out.height = p.height;
    out.pixels.resize(std::size_t(p.width) * p.height);
    const float a = p.degrees * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
    const float cx = p.width * 0.55f, cy = p.height * 0.5f;
    std::uint32_t seed = 12345;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>((seed >> 16) & 0xFF) / 255.0f - 0.5f;
    };
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            float bg = 120;
            if (p.clutter) // a table of stripes and blobs
                bg = 110 + 60 * std::sin(x * 0.05f + y * 0.02f) * std::cos(y * 0.07f) + ((x / 37 + y / 23) % 3 == 0 ? 40 : 0);
            const float dx = x - cx, dy = y - cy;
            const float u = (c * dx + s * dy) / p.scale + card.width / 2.0f;
            const float v = (-s * dx + c * dy) / p.scale + card.height / 2.0f;
            const float ink = Sample(card, u, v, -1);
            float value = ink < 0 ? bg : p.dark + (p.light - p.dark) * (ink / 255.0f);
            value += noise() * 12;
            out.pixels[std::size_t(y) * p.width + x] = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
        }
    for (int pass = 0; pass < 2 && p.blur > 0; ++pass) {
        const int r = static_cast<int>(p.blur);
        LumaFrame copy = out;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                int sum = 0, n = 0;
                for (int k = -r; k <= r; ++k) {
                    const int xx = std::clamp(x + k, 0, p.width - 1);
                    sum += copy.pixels[std::size_t(y) * p.width + xx], ++n;
                }
                out.pixels[std::size_t(y) * p.width + x] = static_cast<std::uint8_t>(sum / n);
            }
        copy = out;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                int sum = 0, n = 0;
                for (int k = -r; k <= r; ++k) {
                    const int yy = std::clamp(y + k, 0, p.height - 1);
                    sum += copy.pixels[std::size_t(yy) * p.width + x], ++n;
                }
                out.pixels[std::size_t(y) * p.width + x] = static_cast<std::uint8_t>(sum / n);
            }
    }
    return out;
}

void SavePicture(const LumaFrame& f, const std::filesystem::path& file) {
    Engine::Image img(f.width, f.height);
    for (std::size_t i = 0; i < f.pixels.size(); ++i) {
        img.rgba[i * 4 + 0] = img.rgba[i * 4 + 1] = img.rgba[i * 4 + 2] = f.pixels[i];
        img.rgba[i * 4 + 3] = 255;
    }
    ASSERT_TRUE(Engine::SavePng(img, file));
}

// A presenter that keeps what is on screen, so a test can close it as the player would.
struct ScreenPopups : ICodeScanPopupPresenter {
    std::vector<CodeScanPopup> shown;
    std::function<void()> onClose;
    void Show(CodeScanPopup p, const CodeScanPopupContent&, std::function<void()> close) override {
        shown.push_back(p);
        onClose = std::move(close);
    }
    void CloseAll() override {}
    void ClosePopup() {
        if (auto f = std::move(onClose)) f();
    }
};

class CodeScanTest : public ProgressionTest {
protected:
    void TearDown() override {
        QrCodeReader::FeedFactory() = [] { return Cam::MakeV4l2Feed(); };
        QRScanner::PresenterFactory() = [] { return static_cast<ICodeScanPopupPresenter*>(nullptr); };
        Cam::CameraPermission::SetGranted(true);
        ProgressionTest::TearDown();
    }
    // Mints a code of `driver`; its QR image is written by the tool.
    std::pair<std::string, std::filesystem::path> MintWithImage(const std::string& driver) {
        const auto dir = prefsDir / "qr";
        const std::string cmd = std::string(VANTOREL_TOOLS_BIN) + " codes mint --driver " + driver + " --count 1 --db 'sqlite:" +
                                (SuiteDir() / "shared.sqlite").string() + "' --config '" + ServerConfigFile().string() +
                                "' --qr-dir '" + dir.string() + "' 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[512];
        while (p && fgets(buf, sizeof buf, p)) out += buf;
        if (p) pclose(p);
        const Json first = Json::parse(out.substr(0, out.find('\n')), nullptr, false);
        if (!first.is_object() || !first.contains("qr")) return {};
        return {first.value("code", ""), first.value("qr", "")};
    }
    // A scanner in the scene, fed by the pictures at `source`.
    QRScanner& OpenScanner(const std::filesystem::path& source, ScreenPopups* screen = nullptr) {
        QrCodeReader::FeedFactory() = [source] { return Cam::MakePictureFeed(source); };
        QRScanner::PresenterFactory() = [screen] { return static_cast<ICodeScanPopupPresenter*>(screen); };
        auto& obj = world->CreateObject("CodeScan");
        obj.SetActive(false);
        obj.AddComponent<QrCodeReader>();
        auto& scanner = obj.AddComponent<QRScanner>();
        obj.SetActive(true);
        return scanner;
    }
    std::optional<QRScanOutcome> ScanResult(QRScanner& scanner) {
        PumpUntil([&] { return scanner.lastOutcome().has_value(); }, 20);
        return scanner.lastOutcome();
    }
};

TEST_F(CodeScanTest, HardPhotosOfMintedCodesReadAndClaimWithTheRightPopup) {
    StartLoggedIn();
    struct Case {
        const char* what;
        Photo photo;
        CodeScanPopup expected;
        bool fresh; // a newly minted code (else the first case's code again)
    };
    const std::vector<Case> cases = {
        {"turned 27 degrees on a cluttered table", {27, 1.4f, 0, 20, 235, true}, CodeScanPopup::NewZimbo, true},
        {"small and blurred", {-8, 0.8f, 1.5f, 30, 220, false}, CodeScanPopup::OneMoreZimbo, true},
        {"faint print (ink 110, paper 160), the first card again", {4, 1.6f, 1, 110, 160, false}, CodeScanPopup::AlreadyScannedCard, false},
    };
    std::string firstCode;
    std::filesystem::path firstImage;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        auto [code, image] = c.fresh ? MintWithImage("zimbo_forest_02") : std::pair{firstCode, firstImage};
        ASSERT_FALSE(code.empty()) << "the mint tool wrote no code";
        if (firstCode.empty()) firstCode = code, firstImage = image;
        auto card = Cam::LoadPicture(image);
        ASSERT_TRUE(card);
        const auto photo = prefsDir / ("photo" + std::to_string(i) + ".png");
        SavePicture(Photograph(*card, c.photo), photo);
        QRScanner& scanner = OpenScanner(photo);
        auto result = ScanResult(scanner);
        ASSERT_TRUE(result) << "nothing read or claimed" << Exchanges();
        EXPECT_EQ(result->code, code);
        EXPECT_EQ(PopupName(result->popup), std::string(PopupName(c.expected)));
        if (result->item) EXPECT_EQ(result->item->name, "zimbo_forest_02");
        world->DestroyImmediate(scanner.sceneObject());
    }
    EXPECT_EQ(checker().GetZimbosAmount(LevelType::Forest), 3); // the starter and two copies, each paid once
}

TEST_F(CodeScanTest, ACardOnlyThePictureWithNoCodeAndTextThatIsNoCode) {
    StartLoggedIn();
    // No code anywhere: the scanner keeps looking and claims nothing.
    LumaFrame blank;
    blank.width = 320, blank.height = 240;
    blank.pixels.assign(std::size_t(blank.width) * blank.height, 128);
    const auto noCode = prefsDir / "nothing.png";
    SavePicture(Photograph(blank, {0, 1, 0, 0, 255, true}), noCode);
    QRScanner& idle = OpenScanner(noCode);
    auto& reader = *idle.sceneObject().GetComponent<QrCodeReader>();
    PumpUntil([&] { return reader.framesDecoded() >= 5; });
    EXPECT_GE(reader.framesDecoded(), 5);
    EXPECT_FALSE(idle.lastOutcome());
    EXPECT_EQ(idle.state(), QRScanner::State::Scanning);
    world->DestroyImmediate(idle.sceneObject());

    // A QR code holding a web address, control bytes or a long text is not a claim code:
    // the invalid-code popup, and nothing leaves the device.
    for (const std::string text : {std::string("https://example.org/?a=1&b=2"), std::string("AB\x01\x7f" "CD"), std::string(1500, '7') + "!"}) {
        const auto png = prefsDir / "odd.png";
        ASSERT_TRUE(Tools::WriteQrPng(text, png.string())) << "this build has no QR writer";
        QRScanner& s = OpenScanner(png);
        auto r = ScanResult(s);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->popup, CodeScanPopup::InvalidCode);
        EXPECT_EQ(r->failureCode, 409);
        world->DestroyImmediate(s.sceneObject());
        std::filesystem::remove(png);
    }
    EXPECT_EQ(Count("/claim/"), 0) << "a text that is no code was sent" << Exchanges();
}

TEST_F(CodeScanTest, AfterAResultClosesTheNextCardScansWithoutLeaving) {
    StartLoggedIn();
    auto [a, imageA] = MintWithImage("zimbo_forest_02");
    auto [b, imageB] = MintWithImage("zimbo_forest_02");
    ASSERT_FALSE(a.empty());
    // Two cards shown one after the other: a folder of two pictures in name order.
    const auto folder = prefsDir / "cards";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(imageA, folder / "1.png");
    std::filesystem::copy_file(imageB, folder / "2.png");
    ScreenPopups screen;
    QRScanner& scanner = OpenScanner(folder, &screen);
    auto first = ScanResult(scanner);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->code, a);
    EXPECT_EQ(scanner.state(), QRScanner::State::ShowingResult);
    // The decoder holds while the result is up, however long the card stays in view.
    clock->Step(120);
    EXPECT_EQ(scanner.lastOutcome()->code, a);
    screen.ClosePopup();
    EXPECT_EQ(scanner.state(), QRScanner::State::Scanning);
    PumpUntil([&, expected = b] { return scanner.lastOutcome()->code == expected; });
    EXPECT_EQ(scanner.lastOutcome()->code, b);
    EXPECT_EQ(screen.shown.front(), CodeScanPopup::LoadingScreen);
    world->DestroyImmediate(scanner.sceneObject()); // before the screen goes
}

// A first copy: the new-driver popup itself holds the figure and the vehicle stage it
// brings, each in its frame on the UI layer, drawn over the popup by the frame's camera;
// the vehicle keeps its wheels and nothing that drives it. Closing the popup clears both.
TEST_F(CodeScanTest, TheNewDriverPopupHoldsTheFigureAndItsVehicleInItsFrames) {
    StartLoggedIn();
    auto [code, image] = MintWithImage("zimbo_forest_02");
    ASSERT_FALSE(code.empty());
    QRScanner& scanner = OpenScanner(image);
    auto& presenter = CodeScanPopupsPresenter::Instance();
    QRScanner::PresenterFactory() = [&presenter] { return static_cast<ICodeScanPopupPresenter*>(&presenter); };
    auto result = ScanResult(scanner);
    ASSERT_TRUE(result) << Exchanges();
    ASSERT_EQ(result->popup, CodeScanPopup::NewZimbo);
    Engine::SceneObject* popup = presenter.LastShown();
    ASSERT_TRUE(popup);
    auto* models = popup->GetComponent<QRScanModelsController>();
    ASSERT_TRUE(models);
    EXPECT_EQ(models->stage, checker().GetUniqueZimbosAmount(LevelType::Forest));
    EXPECT_EQ(models->labelKey, "Popup:NewPart");
    EXPECT_EQ(popup->Find("VehicleDescription")->GetComponent<LocalizedLabel>()->key, "Popup:NewPart");
    Engine::SceneObject* figure = models->zimboModel.Get();
    Engine::SceneObject* vehicle = models->vehicleModel.Get();
    ASSERT_TRUE(figure && vehicle);
    auto* figureSlot = popup->Find("Zimbo Slot")->GetComponent<ModelSlot>();
    auto* vehicleSlot = popup->Find("Vehicle Slot")->GetComponent<ModelSlot>();
    ASSERT_TRUE(figureSlot && vehicleSlot);
    EXPECT_EQ(figure->transform().parent(), &figureSlot->stage().transform());
    EXPECT_EQ(vehicle->transform().parent(), &vehicleSlot->stage().transform());
    EXPECT_EQ(figure->layer(), ModelSlot::UI_LAYER);
    EXPECT_EQ(vehicle->Find("WheelVisualFL")->layer(), ModelSlot::UI_LAYER);
    EXPECT_FALSE(vehicle->GetComponentsInChildren<Engine::MeshRenderer>(true).empty());
    EXPECT_EQ(vehicle->GetComponentInChildren<Engine::Rigidbody>(true), nullptr);

    // The window lays the popup out as it draws; here the test does.
    auto* canvas = popup->GetComponentInParent<Engine::UI::Canvas>();
    ASSERT_TRUE(canvas);
    Engine::UI::Canvas::SetScreenSize({1280, 720});
    canvas->Layout();
    clock->Step(2);
    for (ModelSlot* slot : {figureSlot, vehicleSlot}) {
        EXPECT_TRUE(slot->drawing());
        EXPECT_EQ(slot->cullingMask(), 1u << ModelSlot::UI_LAYER);
        const glm::vec4 v = slot->viewport();
        EXPECT_GT(v.z, 0.05f);
        EXPECT_GT(v.w, 0.05f);
        EXPECT_LE(v.x + v.z, 1.0f + 1e-4f);
        EXPECT_LE(v.y + v.w, 1.0f + 1e-4f);
    }
    EXPECT_LT(figureSlot->viewport().x, vehicleSlot->viewport().x) << "the figure's frame is the left one";

    const auto stages = std::pair{Engine::Ref<Engine::SceneObject>(&figureSlot->stage()), Engine::Ref<Engine::SceneObject>(&vehicleSlot->stage())};
    presenter.CloseAll();
    clock->Step(2);
    EXPECT_FALSE(stages.first || stages.second) << "the frames' stages go with the popup";
    world->DestroyImmediate(scanner.sceneObject());
}

TEST_F(CodeScanTest, OneCodeClaimedTwiceAtOncePaysOnce) {
    StartLoggedIn();
    auto [code, image] = MintWithImage("zimbo_forest_02");
    ASSERT_FALSE(code.empty());
    const int before = checker().GetZimbosAmount(LevelType::Forest);
    // Two scanners read the same card in the same frame and both claim it.
    QRScanner& one = OpenScanner(image);
    QRScanner& two = OpenScanner(image);
    PumpUntil([&] { return one.lastOutcome() && two.lastOutcome(); }, 20);
    ASSERT_TRUE(one.lastOutcome() && two.lastOutcome());
    std::vector<CodeScanPopup> popups{one.lastOutcome()->popup, two.lastOutcome()->popup};
    const int gained = static_cast<int>(std::count_if(popups.begin(), popups.end(), [](CodeScanPopup p) {
        return p == CodeScanPopup::NewZimbo || p == CodeScanPopup::OneMoreZimbo;
    }));
    EXPECT_LE(gained, 2);
    EXPECT_GE(gained, 1);
    PumpUntil([&] { return inventory().finished(); });
    EXPECT_EQ(checker().GetZimbosAmount(LevelType::Forest), before + 1) << "the code paid twice";
}

TEST_F(CodeScanTest, NoCameraAndTheEntryChecks) {
    StartLoggedIn();
    // This machine has no camera: the no-camera popup, cleanly.
    QrCodeReader::FeedFactory() = [] { return Cam::MakeV4l2Feed("/nonexistent/video0"); };
    auto& obj = world->CreateObject("CodeScan");
    obj.SetActive(false);
    obj.AddComponent<QrCodeReader>();
    auto& scanner = obj.AddComponent<QRScanner>();
    obj.SetActive(true);
    auto r = ScanResult(scanner);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->popup, CodeScanPopup::NoCamera);
    EXPECT_NE(scanner.popups().shownContent.detail.find("No camera"), std::string::npos);

    // The entry button: no permission asks for it, the network down shows its popup.
    auto& button = world->CreateObject("ScanButton").AddComponent<LoadQRScanButton>();
    Cam::CameraPermission::SetGranted(false);
    const int asked = Cam::CameraPermission::requests();
    button.OnClick();
    EXPECT_EQ(button.lastOutcome, LoadQRScanButton::Outcome::NoPermission);
    EXPECT_EQ(Cam::CameraPermission::requests(), asked + 1);
    button.OnClick(); // granted now
    EXPECT_EQ(button.lastOutcome, LoadQRScanButton::Outcome::Loaded);
    UsePattern("http://127.0.0.1:9/{0}"); // nothing listens on the discard port
    Engine::Net::Reachability::Watch("http://127.0.0.1:9/user");
    Engine::Net::Reachability::Invalidate();
    button.OnClick();
    EXPECT_EQ(button.lastOutcome, LoadQRScanButton::Outcome::NoNetwork);
}

TEST(QrDecoder, PicturesThatAreNotPicturesAreRefused) {
    const auto dir = std::filesystem::temp_directory_path() / ("vantorel_qr_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "junk.png") << "not a picture at all";
    // A PNG header claiming 100000 x 100000 pixels: refused before decoding.
    const unsigned char huge[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                  0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    std::ofstream(dir / "huge.png", std::ios::binary).write(reinterpret_cast<const char*>(huge), sizeof huge);
    for (const char* name : {"junk.png", "huge.png", "missing.png"}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(Cam::LoadPicture(dir / name, &error));
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(Cam::MakePictureFeed(dir / "empty-folder")->Start(error));
    EXPECT_FALSE(Cam::DecodeQr(LumaFrame{}));
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace Vantorel::Testing
