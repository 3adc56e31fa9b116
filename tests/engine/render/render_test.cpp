/*
 * Draws small scenes into images and checks pixels and frame statistics: against a stored picture,
 * between two ways of drawing, or at chosen points. A GL test first opens a context through the
 * fixture, then adds a camera and objects to the world, and calls RenderToImage; the statistics
 * read afterwards belong to that last frame. Pixel checks use unlit colours on a known background
 * where exact values matter. UI lists are handed over by address and must outlive the frames that
 * use them. Two tests stand apart from the fixture: the choice of video driver and rendering
 * straight to a PNG.
 */
#include "gl_test_support.hpp"

#include "core/log.hpp"
#include "render/camera.hpp"
#include "render/components.hpp"
#include "render/demo_scene.hpp"
#include "render/image_io.hpp"
#include "render/offscreen.hpp"
#include "render/particle_system.hpp"
#include "render/static_batching.hpp"
#include "scene/scene_object.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

namespace Vantorel::Engine {
namespace {

using Testing::Compare;
using Testing::GlTest;
using Testing::PixelAt;

// The folder is fixed by a macro when the tests are built, so they don't depend on the working
// directory.
const std::filesystem::path kData = VANTOREL_TEST_DATA_DIR;

// The camera keeps its default rotation and looks along +Z, so from z = -6 it sees objects around
// the origin. A solid clear colour makes uncovered pixels predictable.
Camera& AddCamera(World& w, glm::vec3 pos = {0, 1, -6}, glm::vec4 bg = {0, 0, 0, 1}) {
    SceneObject& o = w.CreateObject("Camera");
    o.transform().SetPosition(pos);
    Camera& c = o.AddComponent<Camera>();
    c.clearFlags = CameraClearFlags::SolidColor;
    c.backgroundColor = bg;
    c.fieldOfView = 40;
    return c;
}

// A null material is allowed and leaves the renderer with whatever it starts with. The angles are
// in degrees, as the half turns of 180 used below show.
MeshRenderer& AddRenderer(World& w, std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> mat, glm::vec3 pos,
                          glm::vec3 euler = {}, glm::vec3 scale = glm::vec3(1)) {
    SceneObject& o = w.CreateObject("R");
    o.transform().SetPosition(pos);
    o.transform().SetEulerAngles(euler);
    o.transform().SetLocalScale(scale);
    auto& r = o.AddComponent<MeshRenderer>();
    r.mesh = std::move(mesh);
    if (mat) r.SetMaterial(std::move(mat));
    return r;
}

// Tests the ratio of channels instead of an exact colour, so shaded or blended magenta still
// counts. Red and blue must each exceed twice the green by more than 20 and lie within 40 of each
// other. White fails, as 255 is not above 530, and so does black, as 0 is not above 20.
bool IsMagentaish(glm::u8vec4 p) { return p.r > 2 * p.g + 20 && p.b > 2 * p.g + 20 && std::abs(int(p.r) - int(p.b)) < 40; }

// The small known scene of the reference image: a lit box, an unlit sphere, a textured
// quad, a transparent panel in front and a UI quad.
void BuildKnownScene(World& w, UiDrawList& ui) {
    // A change to anything in this scene changes the picture and calls for a new stored reference.
    AddCamera(w, {0, 1, -6}, {0.2f, 0.25f, 0.3f, 1});
    SceneObject& sun = w.CreateObject("Sun");
    sun.AddComponent<Light>().color = glm::vec3(1.0f);
    sun.transform().SetRotation(Transform::LookRotation(glm::normalize(glm::vec3(0.4f, -0.7f, 0.6f))));
    AddRenderer(w, Mesh::Box(), Material::Lit({0.9f, 0.2f, 0.15f, 1}), {-1.2f, 1, 0}, {20, 35, 0});
    AddRenderer(w, Mesh::Sphere(0.6f), Material::Unlit({0.2f, 0.8f, 0.3f, 1}), {1.3f, 1.2f, 0});
    auto checker = std::make_shared<Image>(4, 4);
    for (int i = 0; i < 16; ++i) {
        // Column plus row being even picks alternate cells. Blue is 255 in both kinds, so the
        // cells come out white and strong blue.
        bool on = ((i % 4) + (i / 4)) % 2 == 0;
        uint8_t v = on ? 255 : 60;
        checker->rgba[size_t(i) * 4 + 0] = v;
        checker->rgba[size_t(i) * 4 + 1] = v;
        checker->rgba[size_t(i) * 4 + 2] = 255;
        checker->rgba[size_t(i) * 4 + 3] = 255;
    }
    // Without smoothing the cell edges stay sharp, which makes a filtering mistake visible in the
    // comparison.
    checker->linearFilter = false;
    auto texMat = Material::Unlit(glm::vec4(1));
    texMat->SetMainTexture(checker);
    // The half turn about Y makes the quad face the camera on the -Z side. The other quads in
    // these tests are turned the same way.
    AddRenderer(w, Mesh::Quad({6, 1.2f}), texMat, {0, -0.4f, 1}, {0, 180, 0});
    auto glass = Material::Unlit({1, 1, 0.2f, 0.5f});
    glass->SetTransparent();
    // At z = -1.5 the panel is nearer to the camera than the box and sphere, so it has to be
    // blended over what is behind it.
    AddRenderer(w, Mesh::Quad({1.4f, 1.4f}), glass, {0, 1.4f, -1.5f}, {0, 180, 0});
    // The first four numbers are the corners (8, 8) and (40, 24) in pixels, not a position and
    // size. Alpha 200 lets the scene show through.
    ui.AddQuad(8, 8, 40, 24, 0, 0, 1, 1, 255, 255, 255, 200);
}

// The parameter is true for a GLES context and false for desktop GL.
class ReferenceScene : public GlTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReferenceScene, MatchesStoredImageWithinTolerance) {
    const bool gles = GetParam();
    ASSERT_TRUE(OpenContext(gles)) << "no GL context";
    EXPECT_EQ(window->isGles(), gles);
    UiDrawList ui;
    BuildKnownScene(*world, ui);
    // The list is passed by address, so it must still exist whenever the renderer draws.
    renderer->extraUiLists.push_back(&ui);
    Image frame = renderer->RenderToImage(*world, 160, 120);
    // Both contexts compare with the same file, so GLES has to match the desktop picture too.
    const auto reference = kData / "known_scene.png";
    // With the variable set, the desktop run writes the reference and skips. The GLES run never
    // writes; it still compares, so the two can't drift apart unseen.
    if (std::getenv("VANTOREL_UPDATE_REFERENCES") && !gles) {
        ASSERT_TRUE(SavePng(frame, reference));
        GTEST_SKIP() << "reference written to " << reference;
    }
    auto expected = LoadPngFile(reference);
    ASSERT_TRUE(expected) << "missing reference " << reference;
    auto diff = Compare(frame, *expected);
    // A frame that fails is saved in the temp folder before the checks report it, so it can be
    // compared by eye. At 160 x 120 a share of 0.01 is 192 pixels.
    if (diff.meanAbs > 2.0 || diff.shareOver > 0.01)
        SavePng(frame, std::filesystem::path(::testing::TempDir()) / (gles ? "known_scene_gles.png" : "known_scene_actual.png"));
    EXPECT_LE(diff.meanAbs, 2.0);
    EXPECT_LE(diff.shareOver, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Contexts, ReferenceScene, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Gles3" : "Core33"; });

struct BadAsset {
    const char* name;
    std::string file; // relative to the data folder, or a path that does not exist
    bool mesh;
};

// gtest finds this by the argument's type, so it must stay in the same namespace as BadAsset.
// Failures then show the case name instead of raw bytes.
void PrintTo(const BadAsset& c, std::ostream* os) { *os << c.name; }

class BadAssets : public GlTest, public ::testing::WithParamInterface<BadAsset> {};

TEST_P(BadAssets, LogAnErrorNamingTheFileAndDrawMagenta) {
    ASSERT_TRUE(OpenContext());
    const BadAsset& c = GetParam();
    const std::string path = (kData / c.file).string();
    // Opened before loading, because the error is logged by the load and not by the draw.
    LogCapture log;
    AddCamera(*world);
    if (c.mesh) {
        auto mesh = LoadGltfMesh(path);
        ASSERT_TRUE(mesh);
        EXPECT_TRUE(mesh->isPlaceholder);
        // The material is plain white, so any magenta in the frame has to come from the
        // placeholder mesh.
        AddRenderer(*world, mesh, Material::Lit({1, 1, 1, 1}), {0, 1, 0}, {}, glm::vec3(2));
    } else {
        auto tex = LoadTexture(path);
        EXPECT_TRUE(IsPlaceholder(tex));
        auto mat = Material::Unlit(glm::vec4(1));
        mat->SetMainTexture(tex);
        AddRenderer(*world, Mesh::Quad({3, 3}), mat, {0, 1, 0}, {0, 180, 0});
    }
    EXPECT_TRUE(log.Contains(LogLevel::Error, c.file)) << "the error names the file";
    for (auto& r : log.records()) std::cerr << "logged: " << r.text << "\n";
    Image frame = renderer->RenderToImage(*world, 64, 48);
    // The placeholder texture is a magenta checkerboard: look for magenta near the centre.
    bool magenta = false;
    // A 12 x 12 block around the middle of the 64 x 48 frame. One pixel wouldn't do, as it might
    // fall on a checkerboard cell of the other colour.
    for (int y = 18; y < 30; ++y)
        for (int x = 26; x < 38; ++x) magenta |= IsMagentaish(PixelAt(frame, x, y));
    EXPECT_TRUE(magenta);
}

// Two files don't exist and the others are damaged, so both kinds of failure are covered. The
// names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, BadAssets,
                         ::testing::Values(BadAsset{"MissingMesh", "no_such_model.gltf", true},
                                           BadAsset{"BrokenMesh", "broken_model.gltf", true},
                                           BadAsset{"TruncatedGlb", "truncated_model.glb", true},
                                           BadAsset{"MissingTexture", "no_such_texture.png", false},
                                           BadAsset{"BrokenTexture", "broken_texture.png", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlTest, ShaderThatFailsToCompileLogsTheCompilersMessageAndFallsBackToMagenta) {
    ASSERT_TRUE(OpenContext());
    // The shader is copied before it is changed, so the Unlit shader that other materials use
    // stays whole.
    auto broken = std::make_shared<Shader>(*Shader::Unlit());
    broken->name = "BrokenTestShader";
    // The undeclared name is distinctive, so finding it in the log shows that the compiler's text
    // was passed on.
    broken->fragmentSource = "out vec4 fragColor;\nvoid main() { fragColor = undefined_colour_value; }\n";
    AddCamera(*world);
    AddRenderer(*world, Mesh::Quad({3, 3}), std::make_shared<Material>(broken), {0, 1, 0}, {0, 180, 0});
    LogCapture log;
    Image frame = renderer->RenderToImage(*world, 64, 48);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "BrokenTestShader"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "undefined_colour_value")) << "the compiler's own message is in the log";
    EXPECT_TRUE(IsMagentaish(PixelAt(frame, 32, 24)));
    // Logged once, not every frame.
    log.Clear();
    renderer->RenderToImage(*world, 64, 48);
    // The second frame uses the broken shader again and must stay quiet, or a running game would
    // fill its log.
    EXPECT_EQ(log.Count(LogLevel::Error), 0u);
}

TEST_F(GlTest, WindowResizesAndSwitchesVsync) {
    ASSERT_TRUE(OpenContext());
    window->SetSize(400, 300);
    EXPECT_EQ(window->size(), glm::ivec2(400, 300));
    EXPECT_EQ(window->drawableSize(), glm::ivec2(400, 300)) << "no high-DPI scaling offscreen";
    EXPECT_FLOAT_EQ(window->pixelScale(), 1.0f);
    EXPECT_TRUE(window->SetVsync(false));
    EXPECT_FALSE(window->vsync());
    window->SetScreenSaverAllowed(false); // the sleep time-out: must not fail without a screen
    window->SetScreenSaverAllowed(true);
    window->SetSize(320, 240);
}

// A driver already chosen in the environment is left alone. With none chosen, offscreen is picked
// if there is no display either; with a display the variable stays unset, shown by a null in the
// last column. The result is true whenever offscreen ends up in use, even if it was chosen
// beforehand.
TEST(Window, PicksTheOffscreenDriverOnlyWhenThereIsNoDisplayAndNoChoice) {
    struct Case {
        const char* driver;
        const char* display;
        bool offscreen;
        const char* after;
    };
    const Case cases[] = {
        {nullptr, nullptr, true, "offscreen"},
        {nullptr, ":0", false, nullptr},
        {"x11", nullptr, false, "x11"},
        {"offscreen", ":0", true, "offscreen"},
    };
    // The values are copied into strings, because the pointers from getenv may not survive later
    // setenv calls.
    auto keep = [](const char* name) { const char* v = std::getenv(name); return v ? std::optional<std::string>(v) : std::nullopt; };
    auto driver = keep("SDL_VIDEODRIVER"), display = keep("DISPLAY"), wayland = keep("WAYLAND_DISPLAY");
    // Null removes the variable, which is not the same as setting it to empty text.
    auto set = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
    // A Wayland session on the machine running the tests would otherwise count as a display.
    unsetenv("WAYLAND_DISPLAY");
    for (const Case& c : cases) {
        set("SDL_VIDEODRIVER", c.driver);
        set("DISPLAY", c.display);
        // EXPECT and not ASSERT in this loop, so that a failing case still reaches the lines that
        // restore the environment.
        EXPECT_EQ(Window::ChooseVideoDriver(), c.offscreen);
        const char* now = std::getenv("SDL_VIDEODRIVER");
        EXPECT_EQ(now ? std::string(now) : std::string(), c.after ? std::string(c.after) : std::string());
    }
    set("SDL_VIDEODRIVER", driver ? driver->c_str() : nullptr);
    set("DISPLAY", display ? display->c_str() : nullptr);
    set("WAYLAND_DISPLAY", wayland ? wayland->c_str() : nullptr);
}

TEST_F(GlTest, MeshWithABadIndexDropsThatTriangleOnly) {
    ASSERT_TRUE(OpenContext());
    AddCamera(*world, {0, 1, -6}, {0, 0, 0, 1});
    auto quad = Mesh::Quad({3, 3});
    // Index 77 lies past the quad's vertices, while 0, 2, 3 is a good triangle. One of the two
    // must still be drawn.
    quad->submeshes[0] = {0, 1, 77, 0, 2, 3}; // the first triangle is broken
    // The indices were changed directly, so the mesh has to be told before it is drawn.
    quad->MarkChanged();
    AddRenderer(*world, quad, Material::Unlit({0, 1, 0, 1}), {0, 1, 0}, {0, 180, 0});
    renderer->RenderToImage(*world, 64, 48);
    EXPECT_EQ(renderer->stats().triangles, 1);
}

TEST_F(GlTest, BatchingDrawsManyRenderersInFewCallsAndTheSamePicture) {
    ASSERT_TRUE(OpenContext());
    Camera& cam = AddCamera(*world, {0, 0, -40});
    cam.clearFlags = CameraClearFlags::SolidColor;
    std::vector<std::shared_ptr<Mesh>> meshes = {Mesh::Box(), Mesh::Sphere(0.5f, 8, 6), Mesh::Cylinder(0.5f, 1, 8)};
    std::vector<std::shared_ptr<Material>> mats;
    // Ten materials and three meshes share no factor, so i % 3 and i % 10 run through all 30
    // pairs. The 300 objects therefore fall into 30 groups of ten, which is the limit on batched
    // draw calls below.
    for (int i = 0; i < 10; ++i) mats.push_back(Material::Lit({0.1f * float(i), 0.5f, 1 - 0.1f * float(i), 1}));
    for (int i = 0; i < 300; ++i)
        AddRenderer(*world, meshes[size_t(i % 3)], mats[size_t(i % 10)], {float(i % 20) - 10, float(i / 20) - 7, float(i % 7)},
                    {}, glm::vec3(0.8f));
    renderer->batching = true;
    Image batched = renderer->RenderToImage(*world, 160, 120);
    // A copy, since the next RenderToImage replaces the renderer's figures.
    FrameStats b = renderer->stats();
    renderer->batching = false;
    Image single = renderer->RenderToImage(*world, 160, 120);
    FrameStats s = renderer->stats();
    EXPECT_EQ(b.renderersDrawn, 300);
    EXPECT_LE(b.drawCalls, 30);
    EXPECT_GE(s.drawCalls, 300);
    EXPECT_EQ(b.triangles, s.triangles);
    // Speed may not change the picture. A mean of 0.5 leaves room for small rounding differences,
    // and the equal triangle counts show that nothing was dropped.
    EXPECT_LE(Compare(batched, single).meanAbs, 0.5);
}

TEST_F(GlTest, StaticBatchingMergesUniquePiecesPerMaterialAndLooksTheSame) {
    ASSERT_TRUE(OpenContext());
    AddCamera(*world, {0, 0, -30}, {0, 0, 0, 1});
    auto grass = Material::Lit({0.36f, 0.67f, 0.23f, 1}), dirt = Material::Lit({0.54f, 0.35f, 0.21f, 1});
    auto glass = Material::Unlit({1, 1, 1, 0.5f});
    glass->SetTransparent();
    SceneObject& chunk = world->CreateObject("Chunk");
    chunk.transform().SetPosition({-10, -2, 0});
    for (int i = 0; i < 20; ++i) {
        float x0 = float(i);
        // Each piece has its own mesh at its own x, so there are no repeats that could be drawn
        // together as they stand. Merging their vertices is what saves calls.
        auto mesh = Mesh::ExtrudeProfile({{x0, -1}, {x0 + 1, -1}, {x0 + 1, 0.3f * float(i % 3)}, {x0, 0.3f * float((i + 1) % 3)}}, 4);
        SceneObject& piece = world->CreateObject("Piece", &chunk);
        auto& r = piece.AddComponent<MeshRenderer>();
        r.mesh = mesh;
        // ExtrudeProfile makes two submeshes, so the walls take grass and the caps dirt.
        r.materials = {grass, dirt};
    }
    SceneObject& pane = world->CreateObject("Pane", &chunk);
    pane.AddComponent<MeshRenderer>().mesh = Mesh::Box();
    pane.GetComponent<MeshRenderer>()->SetMaterial(glass);
    Image before = renderer->RenderToImage(*world, 160, 120);
    int callsBefore = renderer->stats().drawCalls, trianglesBefore = renderer->stats().triangles;
    // Twenty pieces with two materials and the pane need 41 calls before, and three after. Merging
    // a transparent object would take away its place in the back to front order.
    EXPECT_EQ(CombineStaticMeshes(chunk), 2) << "one per material; the transparent pane stays on its own";
    Image after = renderer->RenderToImage(*world, 160, 120);
    EXPECT_EQ(renderer->stats().drawCalls, 2 + 1) << "two combined meshes and the pane";
    EXPECT_GT(callsBefore, 40);
    EXPECT_EQ(renderer->stats().triangles, trianglesBefore);
    EXPECT_LE(Compare(before, after).meanAbs, 0.5);
}

TEST_F(GlTest, CullingMasksAndSeveralCamerasPickTheirLayers) {
    ASSERT_TRUE(OpenContext());
    Camera& world3d = AddCamera(*world, {0, 1, -6}, {0, 0, 0, 1});
    // Every layer but 8, which is the one the box is put on.
    world3d.cullingMask = ~(1u << 8);
    auto& onLayer8 = AddRenderer(*world, Mesh::Box(), Material::Unlit({0, 1, 0, 1}), {0, 1, 0}, {}, glm::vec3(10, 10, 1));
    onLayer8.sceneObject().SetLayer(8);
    Image frame = renderer->RenderToImage(*world, 64, 48);
    EXPECT_EQ(PixelAt(frame, 32, 24), glm::u8vec4(0, 0, 0, 255)) << "layer 8 is not in the first camera's mask";

    // A second camera drawn after it over the right half, seeing only layer 8.
    Camera& overlay = AddCamera(*world, {0, 1, -6});
    overlay.depth = 1;
    // Clearing depth alone keeps the first camera's colours wherever this one draws nothing.
    overlay.clearFlags = CameraClearFlags::Depth;
    overlay.cullingMask = 1u << 8;
    // The rectangle is in fractions of the frame: x from 32 to 64 here. Pixel 10 therefore belongs
    // to the first camera alone, and pixel 50 shows the box through the second.
    overlay.rect = {0.5f, 0, 0.5f, 1};
    frame = renderer->RenderToImage(*world, 64, 48);
    EXPECT_EQ(PixelAt(frame, 10, 24), glm::u8vec4(0, 0, 0, 255));
    EXPECT_EQ(PixelAt(frame, 50, 24), glm::u8vec4(0, 255, 0, 255));
}

TEST_F(GlTest, TransparentObjectsAreDrawnBackToFront) {
    ASSERT_TRUE(OpenContext());
    AddCamera(*world, {0, 1, -6}, {0, 0, 0, 1});
    auto red = Material::Unlit({1, 0, 0, 0.5f});
    red->SetTransparent();
    auto blue = Material::Unlit({0, 0, 1, 0.5f});
    blue->SetTransparent();
    // The near one is made first: drawn in scene order it would come out wrong.
    AddRenderer(*world, Mesh::Quad({4, 4}), red, {0, 1, -2}, {0, 180, 0});
    AddRenderer(*world, Mesh::Quad({4, 4}), blue, {0, 1, 2}, {0, 180, 0});
    Image frame = renderer->RenderToImage(*world, 64, 48);
    glm::u8vec4 p = PixelAt(frame, 32, 24);
    // Blue over black, then red over that: red 0.5, blue 0.25.
    EXPECT_NEAR(p.r, 128, 3);
    EXPECT_NEAR(p.b, 64, 3);
}

TEST_F(GlTest, ObjectsOutsideTheViewAreCulled) {
    ASSERT_TRUE(OpenContext());
    AddCamera(*world);
    AddRenderer(*world, Mesh::Box(), Material::Lit(glm::vec4(1)), {0, 1, -20}); // behind the camera
    AddRenderer(*world, Mesh::Box(), Material::Lit(glm::vec4(1)), {0, 1, 0});
    renderer->RenderToImage(*world, 64, 48);
    // Each box is counted once, as culled or as drawn, and the 12 triangles come from the visible
    // one.
    EXPECT_EQ(renderer->stats().renderersCulled, 1);
    EXPECT_EQ(renderer->stats().renderersDrawn, 1);
    EXPECT_EQ(renderer->stats().triangles, 12);
}

TEST_F(GlTest, UiDrawListIsDrawnOverTheSceneWithItsClipRectangles) {
    ASSERT_TRUE(OpenContext());
    AddCamera(*world, {0, 1, -6}, {0, 0, 0, 1});
    UiDrawList ui;
    auto tex = std::make_shared<Image>(1, 1);
    // White vertices leave this blue as it is, so the second quad shows the texture's own colour.
    tex->rgba = {0, 0, 255, 255};
    ui.AddQuad(0, 0, 32, 24, 0, 0, 1, 1, 255, 0, 0, 255);                        // top-left, red
    ui.AddQuad(32, 24, 64, 48, 0, 0, 1, 1, 255, 255, 255, 255, tex);             // bottom-right, textured blue
    // The clip is x, y, width and height, and the last value turns it on. This quad comes last and
    // spans the whole lower half, so without the clip it would hide the blue one at (50, 40).
    ui.AddQuad(0, 24, 64, 48, 0, 0, 1, 1, 0, 255, 0, 255, nullptr, {0, 24, 16, 24, true}); // clipped to x < 16
    ASSERT_EQ(ui.batches.size(), 3u);
    renderer->extraUiLists.push_back(&ui);
    Image frame = renderer->RenderToImage(*world, 64, 48);
    EXPECT_EQ(PixelAt(frame, 5, 5), glm::u8vec4(255, 0, 0, 255));
    EXPECT_EQ(PixelAt(frame, 50, 40), glm::u8vec4(0, 0, 255, 255));
    EXPECT_EQ(PixelAt(frame, 5, 40), glm::u8vec4(0, 255, 0, 255));
    EXPECT_EQ(PixelAt(frame, 24, 40), glm::u8vec4(0, 0, 0, 255)) << "outside the clip rectangle";
    EXPECT_EQ(renderer->stats().uiBatches, 2) << "the two unclipped batches share one call";
    // A list laid out for another screen size is stretched onto this one.
    UiDrawList half;
    half.screenWidth = 32;
    half.screenHeight = 24;
    // Laid out for 32 x 24 and shown at 64 x 48, the corner (16, 12) lands on (32, 24). Pixel (60,
    // 44) is inside and (20, 20) is outside.
    half.AddQuad(16, 12, 32, 24, 0, 0, 1, 1, 255, 255, 0, 255);
    // Assigning replaces the earlier list, so its red quad can't cover (20, 20).
    renderer->extraUiLists = {&half};
    frame = renderer->RenderToImage(*world, 64, 48);
    EXPECT_EQ(PixelAt(frame, 60, 44), glm::u8vec4(255, 255, 0, 255));
    EXPECT_EQ(PixelAt(frame, 20, 20), glm::u8vec4(0, 0, 0, 255));
}

// Fills the whole screen with one colour, so the colour seen tells which source was drawn last.
// The colour has no initial value and must be set before the first frame.
struct SourceCanvas : Component, IUiDrawSource {
    glm::u8vec4 colour;
    int order = 0;
    void BuildUiDrawList(UiDrawList& out, int w, int h) override {
        out.AddQuad(0, 0, float(w), float(h), 0, 0, 1, 1, colour.r, colour.g, colour.b, colour.a);
    }
    int uiSortOrder() const override { return order; }
};

TEST_F(GlTest, MergedUiBatchesKeepTheirOrderAndTextures) {
    ASSERT_TRUE(OpenContext());
    AddCamera(*world, {0, 1, -6}, {0, 0, 0, 1});
    // Twelve textures alternating over overlapping quads: more than one call can bind.
    std::vector<std::shared_ptr<Image>> textures;
    for (int i = 0; i < 12; ++i) {
        auto t = std::make_shared<Image>(1, 1);
        t->rgba = {uint8_t(i * 20), uint8_t(255 - i * 20), uint8_t(i % 2 ? 255 : 0), 255};
        textures.push_back(t);
    }
    UiDrawList ui;
    // Each quad is 8 wide but starts 4 after the one before, so it covers the right half of its
    // neighbour. If the order were lost, a texture would show in the wrong strip.
    for (int i = 0; i < 12; ++i) ui.AddQuad(float(i * 4), 0, float(i * 4 + 8), 24, 0, 0, 1, 1, 255, 255, 255, 255, textures[size_t(i)]);
    // A quad that shares its vertices between two batches of different textures.
    uint32_t base = uint32_t(ui.vertices.size());
    ui.vertices.push_back({0, 30, 0, 0, 255, 255, 255, 255});
    ui.vertices.push_back({20, 30, 1, 0, 255, 255, 255, 255});
    ui.vertices.push_back({20, 46, 1, 1, 255, 255, 255, 255});
    ui.vertices.push_back({0, 46, 0, 1, 255, 255, 255, 255});
    // The rectangle is cut from its top left to its bottom right corner. Pixel (16, 32) lies in
    // the upper triangle and (4, 44) in the lower, which is how the checks at the end tell the two
    // textures apart.
    const uint32_t upper[3] = {base, base + 1, base + 2}, lower[3] = {base, base + 2, base + 3};
    ui.AddIndices(upper, 3, textures[0], {});
    ui.AddIndices(lower, 3, textures[1], {});
    // A triangle with an index past the vertices is dropped whole; the rest still draw.
    const uint32_t broken[3] = {base, base + 1, 9999};
    ui.AddIndices(broken, 3, textures[1], {});
    renderer->extraUiLists.push_back(&ui);
    Image frame = renderer->RenderToImage(*world, 64, 48);
    // The first call takes textures 0 to 7. The second takes 8 to 11, then 0 and 1 again for the
    // two triangles, six in all.
    EXPECT_EQ(renderer->stats().uiBatches, 2) << "8 textures a call";
    for (int i = 0; i < 12; ++i) {
        // Each quad's right half is covered by nothing later but its own texture... up to the next one.
        glm::u8vec4 p = PixelAt(frame, i * 4 + (i == 11 ? 6 : 2), 12);
        EXPECT_EQ(p, glm::u8vec4(textures[size_t(i)]->rgba[0], textures[size_t(i)]->rgba[1], textures[size_t(i)]->rgba[2], 255)) << i;
    }
    EXPECT_EQ(PixelAt(frame, 16, 32), glm::u8vec4(textures[0]->rgba[0], textures[0]->rgba[1], textures[0]->rgba[2], 255));
    EXPECT_EQ(PixelAt(frame, 4, 44), glm::u8vec4(textures[1]->rgba[0], textures[1]->rgba[1], textures[1]->rgba[2], 255));
}

TEST_F(GlTest, UiSourcesOfTheWorldAreDrawnInSortOrder) {
    ASSERT_TRUE(OpenContext());
    AddCamera(*world);
    auto& top = world->CreateObject("Top").AddComponent<SourceCanvas>();
    top.colour = {255, 0, 0, 255};
    // Top is created first, so drawing in creation order would leave blue in front. The higher
    // order has to put it last.
    top.order = 5;
    auto& bottom = world->CreateObject("Bottom").AddComponent<SourceCanvas>();
    bottom.colour = {0, 0, 255, 255};
    Image frame = renderer->RenderToImage(*world, 32, 24);
    EXPECT_EQ(PixelAt(frame, 16, 12), glm::u8vec4(255, 0, 0, 255));
    // A disabled source must drop out of the frame, which uncovers the blue one.
    top.SetEnabled(false);
    frame = renderer->RenderToImage(*world, 32, 24);
    EXPECT_EQ(PixelAt(frame, 16, 12), glm::u8vec4(0, 0, 255, 255));
}

TEST_F(GlTest, StatisticsOverlayDrawsWhenToggled) {
    ASSERT_TRUE(OpenContext());
    AddCamera(*world, {0, 1, -6}, {0, 0, 0, 1});
    Image off = renderer->RenderToImage(*world, 320, 240);
    int callsOff = renderer->stats().drawCalls;
    renderer->showStats = true;
    renderer->SetFrameTime(1.0f / 60.0f);
    Image on = renderer->RenderToImage(*world, 320, 240);
    // The count matches the frame without the overlay, so switching it on doesn't distort the
    // figures being read.
    EXPECT_EQ(renderer->stats().drawCalls, callsOff) << "the overlay is not counted in the figures it shows";
    EXPECT_NEAR(renderer->stats().frameTimeMs, 16.67f, 0.01f);
    int lit = 0;
    // The scene is empty and black, so bright pixels in this corner can only be the overlay's
    // text.
    for (int y = 10; y < 80; ++y)
        for (int x = 10; x < 200; ++x) lit += PixelAt(on, x, y).r > 200;
    EXPECT_GT(lit, 100);
    EXPECT_GT(Compare(on, off).meanAbs, 0.1);
}

TEST_F(GlTest, DemoSceneRendersWithoutErrorsInFewDrawCalls) {
    ASSERT_TRUE(OpenContext());
    LogCapture log;
    DemoScene demo = BuildDemoScene(*world);
    AnimateDemoScene(demo, 1.0f);
    Image frame = renderer->RenderToImage(*world, 320, 180);
    // Warnings are counted as well, so a missing asset or a fallback in the demo scene fails the
    // test.
    EXPECT_EQ(log.Count(LogLevel::Error), 0u);
    EXPECT_EQ(log.Count(LogLevel::Warning), 0u);
    const FrameStats& st = renderer->stats();
    EXPECT_GT(st.renderersDrawn, 20);
    EXPECT_LE(st.drawCalls, 40);
    EXPECT_GT(st.particles, 0);
    // Sky at the top (light blue), ground at the bottom (dirt brown).
    glm::u8vec4 sky = PixelAt(frame, 160, 2), ground = PixelAt(frame, 160, 176);
    EXPECT_GT(sky.b, 200);
    EXPECT_GT(ground.r, ground.b + 30);
}

TEST(Offscreen, WritesAPngOfTheWorldWithoutAWindowOfItsOwn) {
    // The last argument of 0 keeps a value that is already set in the environment.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    World world;
    world.MakeCurrent();
    AddCamera(world, {0, 1, -6}, {0, 0, 1, 1});
    AddRenderer(world, Mesh::Box(), Material::Unlit({1, 0, 0, 1}), {0, 1, 0});
    const auto file = std::filesystem::path(::testing::TempDir()) / "offscreen_world.png";
    FrameStats stats;
    ASSERT_TRUE(RenderWorldToPng(world, 96, 64, file, &stats));
    EXPECT_EQ(stats.renderersDrawn, 1);
    auto back = LoadPngFile(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 96);
    // The box covers the middle in red, while the corner shows the camera's blue background. This
    // also shows that red and blue aren't swapped on the way into the file.
    EXPECT_EQ(PixelAt(*back, 48, 32), glm::u8vec4(255, 0, 0, 255));
    EXPECT_EQ(PixelAt(*back, 2, 2), glm::u8vec4(0, 0, 255, 255));
    // An unwritable place is an error, not a crash.
    LogCapture log;
    // Folders can't be created under /proc, so saving has to fail. The call must return false and
    // log an error.
    EXPECT_FALSE(RenderWorldToPng(world, 96, 64, "/proc/no/such/dir/x.png"));
    EXPECT_GE(log.Count(LogLevel::Error), 1u);
    world.Clear();
}

TEST_F(GlTest, ParticlesAreDrawnInOneCallPerSystem) {
    ASSERT_TRUE(OpenContext());
    AddCamera(*world, {0, 1, -6}, {0, 0, 0, 1});
    SceneObject& o = world->CreateObject("Sparks");
    o.transform().SetPosition({0, 1, 0});
    auto& ps = o.AddComponent<ParticleSystem>();
    ps.rateOverTime = 0;
    // All 50 come out at time zero, and the rate above is zero, so the count is exact after one
    // step.
    ps.bursts = {{0, 50, 1, 1}};
    ps.startColorA = ps.startColorB = {1, 0.8f, 0, 1};
    ps.startSpeed = 0.5f;
    ps.Simulate(0.1f);
    ASSERT_EQ(ps.particleCount(), 50u);
    Image frame = renderer->RenderToImage(*world, 64, 48);
    EXPECT_EQ(renderer->stats().particles, 50);
    // Nothing else is in the scene, so the one call is the particle system's.
    EXPECT_EQ(renderer->stats().drawCalls, 1);
    // At speed 0.5 the particles have moved about 0.05 units after 0.1 seconds, so they are still
    // close to the emitter in the middle of the frame.
    EXPECT_GT(PixelAt(frame, 32, 24).r, 100);
}

} // namespace
} // namespace Vantorel::Engine
