/*
 * Checks how structs that list their fields in a static Describe are bound from JSON and written
 * back. Describe gives each member a key and options, and FromJson and ToJson both work from that
 * one list. Values that are absent leave the member's initializer in place, while values that do
 * not fit throw JsonBindError with the path of the field. The last tests cover numeric limits,
 * parse errors and text that is not valid UTF-8.
 */
#include <core/reflection.hpp>

#include <gtest/gtest.h>

using namespace Vantorel::Engine;

namespace {
struct Inner {
    float damper = 0;
    int count = 0;
    static void Describe(Fields<Inner>& f) {
        // The explicit key takes the place of "damper" in reading, in writing and in the paths
        // that are reported.
        f.Field("damper", &Inner::damper).Key("Damping");
        f.Field("count", &Inner::count);
    }
};
// Some members start with values other than zero, so a test can tell a default that was kept from
// a field that was reset.
struct Outer {
    std::string title = "default";
    float speed = 1.5f;
    bool on = false;
    std::vector<int> list;
    std::optional<double> maybe;
    std::map<std::string, int> table;
    glm::vec3 where{0};
    Inner inner;
    static void Describe(Fields<Outer>& f) {
        f.Field("title", &Outer::title);
        f.Field("speed", &Outer::speed);
        f.Field("on", &Outer::on);
        f.Field("list", &Outer::list);
        f.Field("maybe", &Outer::maybe);
        f.Field("table", &Outer::table);
        f.Field("where", &Outer::where);
        f.Field("inner", &Outer::inner);
    }
};
struct Base {
    int id = 0;
    static void Describe(Fields<Base>& f) { f.Field("id", &Base::id); }
};
struct Derived : Base {
    int extra = 0;
    static void Describe(Fields<Derived>& f) {
        // Brings in the fields described by the parent. Without this call id would be neither read
        // nor written for a Derived.
        f.Base<Base>();
        f.Field("extra", &Derived::extra);
    }
};
struct Secret {
    std::string shown, hidden;
    static void Describe(Fields<Secret>& f) {
        // After OptIn a field takes part only if it is marked Serialized, so listing "hidden"
        // below is not enough to bind it.
        f.OptIn();
        f.Field("shown", &Secret::shown).Serialized();
        f.Field("hidden", &Secret::hidden);
    }
};
// A converter of its own: "3x" reads as 3.
struct TimesConverter {
    static void Read(const Json& j, int& out, BindContext& ctx) {
        if (!j.is_string()) ctx.Fail("expected text");
        // std::stoi reads the leading digits and stops at the first other character, so "3x" gives
        // 3; Write puts the "x" back.
        out = std::stoi(j.get<std::string>());
    }
    static Json Write(const int& v) { return std::to_string(v) + "x"; }
};
struct WithConverter {
    int times = 0;
    static void Describe(Fields<WithConverter>& f) { f.Field("times", &WithConverter::times).Converter<TimesConverter>(&WithConverter::times); }
};
} // namespace

TEST(Reflection, MapsKeysToFieldsByNameAndExplicitKey) {
    // Covers one value of each kind. The null leaves the optional empty, a three-element array
    // fills the vector, and the key "unknown" is passed over without an error.
    auto o = FromJsonText<Outer>(R"({"title":"hi","speed":2,"on":true,"list":[1,2,3],"maybe":null,
        "table":{"a":1},"where":[1,2,3],"inner":{"Damping":0.5,"count":4},"unknown":99})");
    EXPECT_EQ(o.title, "hi");
    EXPECT_FLOAT_EQ(o.speed, 2.0f);
    EXPECT_TRUE(o.on);
    EXPECT_EQ(o.list, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(o.maybe.has_value());
    EXPECT_EQ(o.table.at("a"), 1);
    EXPECT_EQ(o.where, glm::vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(o.inner.damper, 0.5f);
    EXPECT_EQ(o.inner.count, 4);
}

TEST(Reflection, ExplicitKeyReplacesTheFieldName) {
    auto i = FromJsonText<Inner>(R"({"damper": 9})");
    EXPECT_FLOAT_EQ(i.damper, 0.0f); // only "Damping" names that field
}

TEST(Reflection, CaseInsensitiveFallbackOnlyWithoutExactKey) {
    auto o = FromJsonText<Outer>(R"({"TITLE":"upper","Speed":3})");
    EXPECT_EQ(o.title, "upper");
    EXPECT_FLOAT_EQ(o.speed, 3.0f);
    // A later key overrides an earlier one, exact or not.
    auto p = FromJsonText<Outer>(R"({"Title":"first","title":"exact"})");
    EXPECT_EQ(p.title, "exact");
    // The fallback compares with the explicit key, so "damping" finds "Damping", while "damper" in
    // the test above finds nothing.
    auto i = FromJsonText<Inner>(R"({"damping":0.25})");
    EXPECT_FLOAT_EQ(i.damper, 0.25f);
}

TEST(Reflection, MissingFieldsKeepDefaultsAndAreReported) {
    BindContext ctx;
    // Has to be set before binding, as the list of missing fields is filled during FromJson.
    ctx.reportMissing = true;
    Outer o;
    FromJson(ParseJson(R"({"title":"x","inner":{}})"), o, ctx);
    EXPECT_FLOAT_EQ(o.speed, 1.5f);
    EXPECT_NE(std::find(ctx.missing.begin(), ctx.missing.end(), "speed"), ctx.missing.end());
    // An object that is present but empty is searched too, and its gaps are named by path and key,
    // not by member name.
    EXPECT_NE(std::find(ctx.missing.begin(), ctx.missing.end(), "inner.Damping"), ctx.missing.end());
}

// Nested fields are joined with dots, and list elements carry an index counted from zero: "two" is
// the second element, hence list[1].
TEST(Reflection, WrongTypesFailWithThePath) {
    struct Case {
        const char* json;
        const char* fragment;
    } cases[] = {
        {R"({"speed":"fast"})", "'speed'"},
        {R"({"inner":{"count":1.5}})", "'inner.count'"},
        {R"({"list":[1,"two"]})", "'list[1]'"},
        {R"({"on":"yes"})", "'on'"},
    };
    for (const auto& c : cases) {
        try {
            FromJsonText<Outer>(c.json);
            // Reached only if binding did not throw, which is the failure here.
            ADD_FAILURE() << c.json;
        } catch (const JsonBindError& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
        }
    }
}

TEST(Reflection, ParseErrorsNameSourceLineAndColumn) {
    try {
        ParseJson("{\n  \"a\": 1,\n  oops\n}", "Configs/Broken");
        FAIL();
    } catch (const JsonBindError& e) {
        // The stray word stands on the third line of the text. The colon after the 3 leads on to
        // the column, which is left unchecked.
        EXPECT_NE(std::string(e.what()).find("Configs/Broken:3:"), std::string::npos) << e.what();
    }
}

TEST(Reflection, RoundTripsAndIncludesBaseFields) {
    Derived d;
    d.id = 5;
    d.extra = 6;
    Json j = ToJson(d);
    EXPECT_EQ(j["id"], 5);
    auto back = FromJson<Derived>(j);
    EXPECT_EQ(back.id, 5);
    EXPECT_EQ(back.extra, 6);
}

TEST(Reflection, OptInBindsOnlyMarkedFields) {
    auto s = FromJsonText<Secret>(R"({"shown":"a","hidden":"b"})");
    EXPECT_EQ(s.shown, "a");
    EXPECT_EQ(s.hidden, "");
    s.hidden = "pin";
    Json j = ToJson(s);
    EXPECT_FALSE(j.contains("hidden"));
}

TEST(Reflection, FieldConverter) {
    auto w = FromJsonText<WithConverter>(R"({"times":"3x"})");
    EXPECT_EQ(w.times, 3);
    EXPECT_EQ(ToJson(w)["times"], "3x");
}

namespace {
// The underlying type has 8 bits, so 300 cannot be held and must be refused instead of being cut
// to 44.
enum class Small : std::uint8_t { A, B };
struct Numbers {
    std::int32_t count = 0;
    std::uint32_t mask = 0;
    std::int64_t big = 0;
    std::uint64_t huge = 0;
    std::uint8_t byte = 0;
    float scale = 0;
    Small kind = Small::A;
    static void Describe(Fields<Numbers>& f) {
        f.Field("count", &Numbers::count);
        f.Field("mask", &Numbers::mask);
        f.Field("big", &Numbers::big);
        f.Field("huge", &Numbers::huge);
        f.Field("byte", &Numbers::byte);
        f.Field("scale", &Numbers::scale);
        f.Field("kind", &Numbers::kind);
    }
};
} // namespace

// Most cases sit right at a limit: 2147483647 fits count and 2147483648 does not. Fractional
// notation is no reason to refuse, as 1e9 is a whole number within range. -9.2233720368547758e18
// is exactly -2^63 and fits big, but the same number without its sign is one too many.
TEST(Reflection, NumbersTheFieldCannotHoldAreRefusedNamingTheField) {
    struct Case {
        const char* json;
        const char* field; // empty: accepted
    } cases[] = {
        {R"({"count":1e10})", "'count'"},
        {R"({"count":4294967297})", "'count'"},
        {R"({"count":2147483648})", "'count'"},
        {R"({"count":-2147483649})", "'count'"},
        {R"({"count":-1e300})", "'count'"},
        {R"({"mask":-1})", "'mask'"},
        {R"({"mask":4294967296})", "'mask'"},
        {R"({"big":9223372036854775808})", "'big'"},
        {R"({"big":9.2233720368547758e18})", "'big'"},
        {R"({"huge":-1})", "'huge'"},
        {R"({"huge":1.8446744073709552e19})", "'huge'"},
        {R"({"byte":256})", "'byte'"},
        {R"({"scale":1e300})", "'scale'"},
        {R"({"kind":300})", "'kind'"},
        {R"({"count":2147483647,"mask":4294967295,"byte":255})", ""},
        {R"({"count":-2147483648,"big":-9223372036854775808,"huge":18446744073709551615})", ""},
        {R"({"count":1e9,"big":-9.2233720368547758e18,"scale":3.4e38})", ""},
    };
    for (const auto& c : cases) {
        try {
            FromJsonText<Numbers>(c.json);
            EXPECT_STREQ(c.field, "") << c.json << " was accepted";
        } catch (const JsonBindError& e) {
            EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << c.json << ": " << e.what();
            // The search above finds an empty string in any message, so a refused case that should
            // have been accepted is caught only here.
            EXPECT_NE(std::string(c.field), "") << c.json << ": " << e.what();
        }
    }
    const auto n = FromJsonText<Numbers>(R"({"count":1e9,"huge":18446744073709551615,"big":-9.2233720368547758e18})");
    EXPECT_EQ(n.count, 1'000'000'000);
    EXPECT_EQ(n.huge, 18446744073709551615ull);
    EXPECT_EQ(n.big, std::numeric_limits<std::int64_t>::min());
}

TEST(Reflection, NumbersOutOfRangeAreAParseError) {
    // nlohmann reports "1e999" as out of range, not as a syntax error: every reader that
    // catches JsonBindError must see it all the same.
    for (const char* text : {R"({"speed":1e999})", "[-1e999]", "1E400"}) {
        try {
            ParseJson(text, "Configs/Huge");
            ADD_FAILURE() << text;
        } catch (const JsonBindError& e) {
            EXPECT_NE(std::string(e.what()).find("Configs/Huge"), std::string::npos) << e.what();
        }
    }
}

TEST(Reflection, JsonLineWritesAnyTextAsJson) {
    // The literal is split because a hex escape takes as many hex digits as follow: "\xfe2f" in
    // one piece would be read as a single escape.
    const std::string notUtf8 = "1c,\xff\xfe" "2f,\xc3";
    const std::string line = JsonLine({{"simpleHash", notUtf8}});
    EXPECT_TRUE(Json::accept(line)) << line;
    // Each of the three bad bytes becomes one U+FFFD, written EF BF BD in UTF-8, and the readable
    // characters around them stay as they were.
    EXPECT_EQ(Json::parse(line)["simpleHash"], "1c,\xEF\xBF\xBD\xEF\xBF\xBD" "2f,\xEF\xBF\xBD");
}
