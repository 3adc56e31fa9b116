/*
 * Checks text from raw bytes to drawn quads: UTF-8 decoding, line layout, font loading and the
 * Text component. The layout tests call LayoutText directly with a font and a rectangle whose y
 * grows upwards, then inspect glyph rects, line widths and bounds. The component tests go through
 * BuildDrawList, which lays out the text for the given screen and emits four vertices per visible
 * glyph. Text::layout() is read after that call. The layout tests need the default font and stop
 * early if it did not load.
 */
#include "ui_fixture.hpp"

#include "ui/text.hpp"

namespace Vantorel::Engine::UI {
namespace {

// In the malformed cases a rejected byte gives one U+FFFD and decoding resumes at the very next
// byte, so C0 AF yields two and ED A0 80 three. In the valid E2 82 AC the payload bits 2, 02 and
// 2C join to 20AC.
TEST(Utf8, DecodesAndReplacesMalformedBytes) {
    struct Case {
        std::string in;
        std::u32string out;
    } cases[] = {
        {"Az", U"Az"},
        {"Жук ё", U"Жук ё"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\xF0\x9F\x9A\x97", U"\U0001F697"},
        {"a\xFFz", U"a\uFFFDz"},           // not a lead byte
        {"\xD0", U"\uFFFD"},                // cut short
        {"\xC0\xAF", U"\uFFFD\uFFFD"},      // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"}, // a surrogate
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that nothing decoded in an earlier case can remain in the
        // comparison.
        std::u32string got;
        DecodeUtf8(c.in, got);
        EXPECT_EQ(got, c.out) << c.in;
    }
}

class TextLayoutTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the font is requested anew each
    // time. Tests assert it before using font.get().
    std::shared_ptr<Font> font = Font::Load(Font::DEFAULT_FONT);
};

TEST_F(TextLayoutTest, LongTextWrapsInsideItsRectangle) {
    ASSERT_TRUE(font) << "fonts-dejavu-core must be installed";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"latin", "The quick brown fox jumps over the lazy dog while the forest car climbs the muddy hill "
                  "and the driver collects every coin on the way to the finish line."},
        {"cyrillic", "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация "
                     "южных губерний даст мощный толчок подъёму сельского хозяйства."},
        {"one long word", "Антидисэстаблишментарианизм-и-ещё-одно-очень-длинное-слово-без-пробелов"},
    };
    // Centred on the origin: x runs from -300 to 300 and y from -400 to 400, so a layout that
    // assumed a corner at zero would fall outside.
    const Rect rect{-300, -400, 600, 800};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextSettings st;
        st.fontSize = 40;
        TextLayout lay;
        LayoutText(font.get(), c.text, rect, st, lay);
        EXPECT_GT(lay.lineCount, 2);
        // preferredWidth is the unwrapped width even when the layout did wrap, which proves that
        // the text had to be broken.
        EXPECT_GT(lay.preferredWidth, rect.width) << "unwrapped it would not fit";
        ASSERT_FALSE(lay.glyphs.empty());
        for (const auto& g : lay.glyphs) {
            // Ink may stick out a little beyond a glyph's advance, so the sides get two units of
            // slack; the measured line widths below get half a unit.
            EXPECT_GE(g.rect.x, rect.x - 2.0f) << "glyph U+" << std::hex << static_cast<int>(g.codepoint);
            EXPECT_LE(g.rect.x + g.rect.width, rect.x + rect.width + 2.0f) << "glyph U+" << std::hex << static_cast<int>(g.codepoint);
            EXPECT_GE(g.rect.y, rect.y);
            EXPECT_LE(g.rect.y + g.rect.height, rect.y + rect.height);
            EXPECT_GT(g.width, 0);
        }
        for (float w : lay.lineWidths) EXPECT_LE(w, rect.width + 0.5f);
        // lines run downwards
        for (std::size_t i = 1; i < lay.glyphs.size(); ++i)
            if (lay.glyphs[i].line > lay.glyphs[i - 1].line) {
                // Compares the two glyphs on either side of a line break. With y pointing up, the
                // later line has the smaller y.
                EXPECT_LT(lay.glyphs[i].rect.y, lay.glyphs[i - 1].rect.y + 1);
            }
        // no wrap: a single line that runs past the rectangle
        st.wrap = false;
        // Reuses the filled layout, so the second run has to replace the earlier lines and glyphs,
        // not add to them.
        LayoutText(font.get(), c.text, rect, st, lay);
        EXPECT_EQ(lay.lineCount, 1);
        EXPECT_GT(lay.bounds.width, rect.width);
    }
}

TEST_F(TextLayoutTest, CyrillicHasRealGlyphs) {
    ASSERT_TRUE(font);
    // Asks the font itself, since a fallback shape for an absent character would still have a
    // size.
    for (char32_t cp : {U'Ж', U'ё', U'Щ', U'ы', U'é', U'ß'}) EXPECT_TRUE(font->HasGlyph(cp)) << static_cast<int>(cp);
    const GlyphInfo& zhe = font->Glyph(U'Ж', 40);
    EXPECT_GT(zhe.width, 10);
    EXPECT_GT(zhe.advance, 20.0f);
}

TEST_F(TextLayoutTest, AlignmentPlacesLinesInTheRectangle) {
    ASSERT_TRUE(font);
    const Rect rect{0, 0, 800, 400};
    struct Case {
        TextAnchor anchor;
        float expectLeft;   // -1: right-aligned check, -2: centred
        const char* where;
    } cases[] = {
        {TextAnchor::UpperLeft, 0, "top"},
        {TextAnchor::MiddleCenter, -2, "middle"},
        {TextAnchor::LowerRight, -1, "bottom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        TextSettings st;
        st.alignment = c.anchor;
        st.fontSize = 50;
        TextLayout lay;
        // The newline forces the break; the rectangle is wide enough for both words. The bounds
        // enclose both lines, so the wider second one decides the horizontal checks.
        LayoutText(font.get(), "Hi\nЗдравствуйте", rect, st, lay);
        ASSERT_EQ(lay.lineCount, 2);
        const Rect& b = lay.bounds;
        const std::string where = c.where;
        // Zero is a real coordinate, while -1 and -2 merely select a check. They are literals
        // copied unchanged, so comparing floats with == is exact here.
        if (c.expectLeft == 0) {
            EXPECT_NEAR(b.x, 0, 0.01f);
        } else if (c.expectLeft == -1) {
            EXPECT_NEAR(b.x + b.width, 800, 0.01f);
        } else {
            EXPECT_NEAR(b.x + b.width * 0.5f, 400, 0.01f);
        }
        if (where == "top") {
            // The top edge is y + height because y grows upwards, so text at the top ends at 400
            // and text at the bottom starts at 0.
            EXPECT_NEAR(b.y + b.height, 400, 0.01f);
        } else if (where == "middle") {
            EXPECT_NEAR(b.y + b.height * 0.5f, 200, 0.01f);
        } else {
            EXPECT_NEAR(b.y, 0, 0.01f);
        }
    }
}

TEST_F(TextLayoutTest, TruncateDropsLinesThatDoNotFit) {
    ASSERT_TRUE(font);
    TextSettings st;
    st.fontSize = 40;
    st.truncate = true;
    TextLayout lay;
    // Ten words at size 40 need more lines than a box of 200 by 100 can hold. At least one line
    // has to survive, and no kept glyph may reach more than a unit below the box.
    LayoutText(font.get(), "one two three four five six seven eight nine ten", Rect{0, 0, 200, 100}, st, lay);
    EXPECT_TRUE(lay.truncated);
    EXPECT_GE(lay.lineCount, 1);
    for (const auto& g : lay.glyphs) EXPECT_GE(g.rect.y, -1.0f);
}

using TextComponent = UiFixture;

TEST_F(TextComponent, RasterisesAtScreenSizeAndDrawsFromTheAtlas) {
    RectTransform& rt = Element("Label");
    rt.Pin({0.5f, 0.5f}, {0, 0}, {600, 200});
    Text& t = rt.sceneObject().AddComponent<Text>();
    t.text = "Жми газ!";
    t.fontSize = 48;
    UiDrawList list;
    BuildDrawList(list, {1920, 1080});
    ASSERT_EQ(list.batches.size(), 1u);
    ASSERT_TRUE(list.batches[0].texture);
    // The space takes up width but gets no quad, so eight characters make 7 * 4 = 28 vertices.
    EXPECT_EQ(list.vertices.size(), 7u * 4u); // seven visible glyphs
    // Copied out now, because the next BuildDrawList refills the list this value is read from.
    const auto version = list.batches[0].texture->version;
    // The same text again adds no glyphs: the atlas does not change.
    BuildDrawList(list, {1920, 1080});
    EXPECT_EQ(list.batches[0].texture->version, version);
    // An outline draws four copies beneath, in the outline colour, before the text.
    t.outlineWidth = 2;
    BuildDrawList(list, {1920, 1080});
    // Four outline copies and the text itself make five sets of 28 vertices, 140 in total. The
    // order matters: the black outline comes first and the white text last, on top.
    EXPECT_EQ(list.vertices.size(), 5u * 7u * 4u);
    EXPECT_EQ(list.vertices.front().r, 0);
    EXPECT_EQ(list.vertices.back().r, 255);
}

TEST_F(TextComponent, WrapsTheSameWayOnEveryScreenSize) {
    RectTransform& rt = Element("Label");
    rt.Pin({0.5f, 0.5f}, {0, 0}, {700, 400});
    Text& t = rt.sceneObject().AddComponent<Text>();
    t.text = "Привет, водитель! Съешь же ещё этих мягких французских булок, да выпей чаю. Latin and Cyrillic wrap alike.";
    t.fontSize = 38;
    std::vector<std::vector<int>> perScreen;
    for (glm::ivec2 screen : {glm::ivec2(1920, 1080), glm::ivec2(1280, 720), glm::ivec2(960, 540), glm::ivec2(2560, 1440)}) {
        UiDrawList list;
        BuildDrawList(list, screen);
        // Counts glyphs per line; g.line has to stay below lineCount to be a valid index. Equal
        // vectors mean that the breaks fall in the same places although the glyphs are rasterised
        // at different pixel sizes.
        std::vector<int> glyphsPerLine(t.layout().lineCount, 0);
        for (const auto& g : t.layout().glyphs) ++glyphsPerLine[g.line];
        perScreen.push_back(glyphsPerLine);
    }
    // With a single line there would be no breaks to compare.
    ASSERT_GT(perScreen[0].size(), 1u);
    for (std::size_t i = 1; i < perScreen.size(); ++i) EXPECT_EQ(perScreen[i], perScreen[0]) << "screen " << i;
}

TEST_F(TextComponent, MissingFontLogsItsNameAndShowsPlaceholders) {
    RectTransform& rt = Element("Label");
    rt.Pin({0.5f, 0.5f}, {0, 0}, {600, 200});
    Text& t = rt.sceneObject().AddComponent<Text>();
    t.text = "abc";
    t.font = "NoSuchFont-Regular";
    // Set up before drawing, because assigning the font name above loads nothing that is checked;
    // the error is expected by the time the list is built.
    LogCapture log;
    UiDrawList list;
    BuildDrawList(list, {1920, 1080});
    EXPECT_TRUE(log.Contains(LogLevel::Error, "NoSuchFont-Regular"));
    // Each of the three letters still gets a quad, tinted magenta, so a missing font is plain to
    // see on screen.
    ASSERT_EQ(list.vertices.size(), 3u * 4u);
    EXPECT_EQ(list.vertices[0].r, 255);
    EXPECT_EQ(list.vertices[0].g, 0);
    EXPECT_EQ(list.vertices[0].b, 255);
}

TEST_F(TextComponent, BrokenFontFileIsAnErrorNotACrash) {
    LogCapture log;
    // Ten bytes of plain text. The name passed along is what the log entry has to mention, and the
    // result is null rather than an exception.
    auto f = Font::FromBytes({'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}, "broken.ttf");
    EXPECT_EQ(f, nullptr);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "broken.ttf"));
}

} // namespace
} // namespace Vantorel::Engine::UI
