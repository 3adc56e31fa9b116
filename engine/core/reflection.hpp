#pragma once
// Field reflection with JSON binding.
//
// A record describes its fields once:
//
//     struct SpringJson {
//         UpgradableValue<float> spring, damper, targetPosition;
//         static void Describe(Fields<SpringJson>& f) {
//             f.Field("spring", &SpringJson::spring).Key("SpringBounciness");
//             f.Field("damper", &SpringJson::damper).Key("Damping");
//             f.Field("targetPosition", &SpringJson::targetPosition);
//         }
//     };
//
// Reading maps each JSON key to the field with exactly that key (the field's name unless
// it carries an explicit key); when no field has that exact key, a field whose key differs
// only in letter case takes the value. Keys that match nothing are ignored, fields that no
// key names keep their defaults (and are listed in BindContext::missing). A record that
// calls OptIn() binds only the fields marked Serialized(). Types convert through
// JsonConverter<T> when it is specialised, else by their shape (numbers, texts, lists,
// maps, optionals, nested records, GLM vectors). A field may carry a converter of its own.
#include "core/json.hpp"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <unordered_map>
#include <vector>

namespace Vantorel::Engine {

class JsonBindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a read needs beyond the JSON: where we are (for messages), what was missing, and
// an optional resolver for references (templates resolve child paths and asset paths).
struct BindContext {
    std::string path;                 // "springConfig.Damping", for messages
    std::vector<std::string> missing; // fields that no key named
    bool reportMissing = false;
    void* user = nullptr;             // the template instantiator, when reading components

    [[noreturn]] void Fail(const std::string& what) const {
        throw JsonBindError(path.empty() ? what : "'" + path + "': " + what);
    }
};

// Specialise to give a type its own JSON form:
//   template <> struct JsonConverter<Color> {
//       static void Read(const Json&, Color&, BindContext&);
//       static Json Write(const Color&);
//   };
template <class T, class = void>
struct JsonConverter;

template <class T, class = void>
struct HasConverter : std::false_type {};
template <class T>
struct HasConverter<T, std::void_t<decltype(JsonConverter<T>::Read)>> : std::true_type {};

template <class T>
class Fields;

template <class T, class = void>
struct IsDescribed : std::false_type {};
template <class T>
struct IsDescribed<T, std::void_t<decltype(T::Describe(std::declval<Fields<T>&>()))>> : std::true_type {};

template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsStringMap : std::false_type {};
template <class T, class C, class A> struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};
template <class T> struct IsUniquePtr : std::false_type {};
template <class T> struct IsUniquePtr<std::unique_ptr<T>> : std::true_type {};
template <class T> struct IsSharedPtr : std::false_type {};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

template <class T> void ReadJson(const Json& j, T& out, BindContext& ctx);
template <class T> Json WriteJson(const T& value);

const char* JsonTypeName(const Json& j);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// ---- records ---------------------------------------------------------------------------

template <class T>
struct FieldInfo {
    std::string name;
    std::string key;
    bool serialized = false;
    std::function<void(const Json&, T&, BindContext&)> read;
    std::function<Json(const T&)> write;
};

template <class T>
class Fields {
public:
    class Builder {
    public:
        Builder(Fields& f, std::size_t i) : _f(f), _i(i) {}
        // The JSON key, when it differs from the field's name.
        Builder& Key(std::string key) { _f._fields[_i].key = std::move(key); return *this; }
        // Marks the field for records that bind only opted-in fields.
        Builder& Serialized() { _f._fields[_i].serialized = true; return *this; }
        // A converter for this field alone: Conv::Read(const Json&, M&, BindContext&), Conv::Write(const M&).
        template <class Conv, class C, class M>
        Builder& Converter(M C::*member) {
            _f._fields[_i].read = [member](const Json& j, T& obj, BindContext& ctx) { Conv::Read(j, obj.*member, ctx); };
            _f._fields[_i].write = [member](const T& obj) { return Conv::Write(obj.*member); };
            return *this;
        }

    private:
        Fields& _f;
        std::size_t _i;
    };

    template <class C, class M>
    Builder Field(std::string name, M C::*member) {
        static_assert(std::is_base_of_v<C, T>, "field must belong to the record or a base of it");
        FieldInfo<T> info;
        info.key = name;
        info.name = std::move(name);
        info.read = [member](const Json& j, T& obj, BindContext& ctx) { ReadJson(j, static_cast<C&>(obj).*member, ctx); };
        info.write = [member](const T& obj) { return WriteJson(static_cast<const C&>(obj).*member); };
        _fields.push_back(std::move(info));
        return Builder(*this, _fields.size() - 1);
    }

    // Takes in the fields of a described base record.
    template <class B>
    void Base() {
        static_assert(std::is_base_of_v<B, T>);
        for (const auto& bf : Fields<B>::Get().all()) {
            FieldInfo<T> info;
            info.name = bf.name;
            info.key = bf.key;
            info.serialized = bf.serialized;
            info.read = [r = bf.read](const Json& j, T& obj, BindContext& ctx) { r(j, static_cast<B&>(obj), ctx); };
            info.write = [w = bf.write](const T& obj) { return w(static_cast<const B&>(obj)); };
            _fields.push_back(std::move(info));
        }
        if (Fields<B>::Get().optIn()) _optIn = true;
    }

    // Only fields marked Serialized() take part in reading and writing.
    void OptIn() { _optIn = true; }

    const std::vector<FieldInfo<T>>& all() const { return _fields; }
    bool optIn() const { return _optIn; }

    static const Fields& Get() {
        static const Fields instance = [] {
            Fields f;
            T::Describe(f);
            f.Index();
            return f;
        }();
        return instance;
    }

    const FieldInfo<T>* Find(std::string_view key) const {
        if (auto it = _exact.find(std::string(key)); it != _exact.end()) return &_fields[it->second];
        for (const auto& f : _fields)
            if (Active(f) && EqualsIgnoreCase(f.key, key)) return &f;
        return nullptr;
    }
    bool Active(const FieldInfo<T>& f) const { return !_optIn || f.serialized; }

private:
    void Index() {
        for (std::size_t i = 0; i < _fields.size(); ++i)
            if (Active(_fields[i])) _exact.emplace(_fields[i].key, i);
    }
    std::vector<FieldInfo<T>> _fields;
    std::unordered_map<std::string, std::size_t> _exact;
    bool _optIn = false;
};

template <class T>
void ReadRecord(const Json& j, T& out, BindContext& ctx) {
    if (!j.is_object()) ctx.Fail(std::string("expected an object, got ") + JsonTypeName(j));
    const auto& fields = Fields<T>::Get();
    const std::string base = ctx.path;
    std::vector<bool> seen;
    if (ctx.reportMissing) seen.assign(fields.all().size(), false);
    for (auto it = j.begin(); it != j.end(); ++it) {
        const auto* f = fields.Find(it.key());
        if (!f) continue;
        ctx.path = base.empty() ? f->key : base + "." + f->key;
        f->read(it.value(), out, ctx);
        if (ctx.reportMissing) seen[f - fields.all().data()] = true;
    }
    ctx.path = base;
    if (ctx.reportMissing) {
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (!seen[i] && fields.Active(fields.all()[i]))
                ctx.missing.push_back(base.empty() ? fields.all()[i].key : base + "." + fields.all()[i].key);
    }
}

template <class T>
Json WriteRecord(const T& value) {
    Json j = Json::object();
    for (const auto& f : Fields<T>::Get().all())
        if (Fields<T>::Get().Active(f)) j[f.key] = f.write(value);
    return j;
}

// ---- values ----------------------------------------------------------------------------

namespace detail {
// A whole number that the integer type I can hold, from any JSON number: a value it
// cannot hold is refused, never wrapped or cast (4294967297 is not 1, 1e10 is no int).
template <class I>
I ReadWhole(const Json& j, BindContext& ctx, const char* what) {
    constexpr auto lo = std::numeric_limits<I>::min();
    constexpr auto hi = std::numeric_limits<I>::max();
    auto refuse = [&]() {
        ctx.Fail(std::string("expected ") + what + " from " + std::to_string(lo) + " to " + std::to_string(hi) + ", got " + j.dump());
    };
    if (j.is_number_unsigned()) {
        const auto u = j.get<unsigned long long>();
        if (!std::in_range<I>(u)) refuse();
        return static_cast<I>(u);
    }
    if (j.is_number_integer()) {
        const auto v = j.get<long long>();
        if (!std::in_range<I>(v)) refuse();
        return static_cast<I>(v);
    }
    const double d = j.get<double>();
    if (std::floor(d) != d) ctx.Fail(std::string("expected ") + what + ", got " + j.dump());
    // Both bounds are powers of two (or 0), exact in a double; the upper one is excluded.
    constexpr double low = double(lo);
    constexpr double highExcluded = 2.0 * double(hi / 2 + 1);
    if (!(d >= low && d < highExcluded)) refuse();
    return static_cast<I>(d);
}

template <class V>
void ReadVec(const Json& j, V& out, BindContext& ctx, int n) {
    static const char* names[] = {"x", "y", "z", "w"};
    if (j.is_array()) {
        if (static_cast<int>(j.size()) < n) ctx.Fail("expected " + std::to_string(n) + " numbers");
        for (int i = 0; i < n; ++i) ReadJson(j[i], out[i], ctx);
    } else if (j.is_object()) {
        for (int i = 0; i < n; ++i)
            if (auto it = j.find(names[i]); it != j.end()) ReadJson(*it, out[i], ctx);
    } else {
        ctx.Fail(std::string("expected a vector, got ") + JsonTypeName(j));
    }
}
} // namespace detail

template <class T>
void ReadJson(const Json& j, T& out, BindContext& ctx) {
    if constexpr (HasConverter<T>::value) {
        JsonConverter<T>::Read(j, out, ctx);
    } else if constexpr (std::is_same_v<T, Json>) {
        out = j;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (j.is_boolean()) out = j.get<bool>();
        else if (j.is_number_integer()) out = j.get<long long>() != 0;
        else ctx.Fail(std::string("expected a boolean, got ") + JsonTypeName(j));
    } else if constexpr (std::is_integral_v<T>) {
        if (j.is_number_integer() || j.is_number_float()) out = detail::ReadWhole<T>(j, ctx, "a whole number");
        else ctx.Fail(std::string("expected a whole number, got ") + JsonTypeName(j));
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!j.is_number()) ctx.Fail(std::string("expected a number, got ") + JsonTypeName(j));
        const double d = j.get<double>();
        // A double beyond the float's range does not convert (and never came from a float).
        if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<T>::max()))
            ctx.Fail("the number " + j.dump() + " is out of range");
        out = static_cast<T>(d);
    } else if constexpr (std::is_enum_v<T>) {
        if (j.is_number_integer()) out = static_cast<T>(detail::ReadWhole<std::underlying_type_t<T>>(j, ctx, "an enumeration number"));
        else ctx.Fail(std::string("expected an enumeration number, got ") + JsonTypeName(j));
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (j.is_string()) out = j.get<std::string>();
        else if (j.is_null()) out.clear();
        else ctx.Fail(std::string("expected a text, got ") + JsonTypeName(j));
    } else if constexpr (IsOptional<T>::value) {
        if (j.is_null()) out.reset();
        else {
            typename T::value_type v{};
            ReadJson(j, v, ctx);
            out = std::move(v);
        }
    } else if constexpr (IsVector<T>::value) {
        out.clear();
        if (j.is_null()) return;
        if (!j.is_array()) ctx.Fail(std::string("expected a list, got ") + JsonTypeName(j));
        const std::string base = ctx.path;
        out.reserve(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
            ctx.path = base + "[" + std::to_string(i) + "]";
            out.emplace_back();
            ReadJson(j[i], out.back(), ctx);
        }
        ctx.path = base;
    } else if constexpr (IsStringMap<T>::value) {
        out.clear();
        if (j.is_null()) return;
        if (!j.is_object()) ctx.Fail(std::string("expected an object, got ") + JsonTypeName(j));
        const std::string base = ctx.path;
        for (auto it = j.begin(); it != j.end(); ++it) {
            ctx.path = base + "." + it.key();
            ReadJson(it.value(), out[it.key()], ctx);
        }
        ctx.path = base;
    } else if constexpr (std::is_same_v<T, glm::vec2>) {
        detail::ReadVec(j, out, ctx, 2);
    } else if constexpr (std::is_same_v<T, glm::vec3>) {
        detail::ReadVec(j, out, ctx, 3);
    } else if constexpr (std::is_same_v<T, glm::vec4>) {
        detail::ReadVec(j, out, ctx, 4);
    } else if constexpr (std::is_same_v<T, glm::quat>) {
        glm::vec4 v(0, 0, 0, 1);
        detail::ReadVec(j, v, ctx, 4);
        out = glm::quat(v.w, v.x, v.y, v.z);
    } else if constexpr (IsDescribed<T>::value) {
        if (j.is_null()) return;
        ReadRecord(j, out, ctx);
    } else {
        static_assert(sizeof(T) == 0, "no JSON form for this type: describe it or specialise JsonConverter");
    }
}

template <class T>
Json WriteJson(const T& v) {
    if constexpr (HasConverter<T>::value) {
        return JsonConverter<T>::Write(v);
    } else if constexpr (std::is_same_v<T, Json>) {
        return v;
    } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
        return Json(v);
    } else if constexpr (std::is_enum_v<T>) {
        return Json(static_cast<long long>(v));
    } else if constexpr (IsOptional<T>::value) {
        return v ? WriteJson(*v) : Json(nullptr);
    } else if constexpr (IsVector<T>::value) {
        Json a = Json::array();
        for (const auto& e : v) a.push_back(WriteJson(e));
        return a;
    } else if constexpr (IsStringMap<T>::value) {
        Json o = Json::object();
        for (const auto& [k, e] : v) o[k] = WriteJson(e);
        return o;
    } else if constexpr (std::is_same_v<T, glm::vec2>) {
        return Json::array({v.x, v.y});
    } else if constexpr (std::is_same_v<T, glm::vec3>) {
        return Json::array({v.x, v.y, v.z});
    } else if constexpr (std::is_same_v<T, glm::vec4>) {
        return Json::array({v.x, v.y, v.z, v.w});
    } else if constexpr (std::is_same_v<T, glm::quat>) {
        return Json::array({v.x, v.y, v.z, v.w});
    } else if constexpr (IsDescribed<T>::value) {
        return WriteRecord(v);
    } else {
        static_assert(sizeof(T) == 0, "no JSON form for this type: describe it or specialise JsonConverter");
    }
}

// ---- convenience -----------------------------------------------------------------------

template <class T>
T FromJson(const Json& j) {
    T out{};
    BindContext ctx;
    ReadJson(j, out, ctx);
    return out;
}
template <class T>
void FromJson(const Json& j, T& out, BindContext& ctx) {
    ReadJson(j, out, ctx);
}
template <class T>
Json ToJson(const T& v) {
    return WriteJson(v);
}

// Parses text, failing with a JsonBindError that names the source, line and column.
Json ParseJson(std::string_view text, std::string_view sourceName = {});

template <class T>
T FromJsonText(std::string_view text, std::string_view sourceName = {}) {
    return FromJson<T>(ParseJson(text, sourceName));
}

// Creates objects of a base type from a type name, and fills them through their own
// fields: used for polymorphic records ("Type": "SpeedUp") and components by name.
template <class Base, class... CtorArgs>
class TypeRegistry {
public:
    struct Entry {
        std::function<std::unique_ptr<Base>(CtorArgs...)> create;
        std::function<void(const Json&, Base&, BindContext&)> read;
        std::function<Json(const Base&)> write;
    };

    template <class D>
    void Register(const std::string& name) {
        Entry e;
        e.create = [](CtorArgs... a) -> std::unique_ptr<Base> { return std::make_unique<D>(a...); };
        if constexpr (IsDescribed<D>::value) {
            e.read = [](const Json& j, Base& b, BindContext& ctx) { ReadRecord(j, static_cast<D&>(b), ctx); };
            e.write = [](const Base& b) { return WriteRecord(static_cast<const D&>(b)); };
        } else {
            e.read = [](const Json&, Base&, BindContext&) {};
            e.write = [](const Base&) { return Json::object(); };
        }
        _entries[name] = std::move(e);
        _names[std::type_index(typeid(D))] = name;
    }
    const Entry* Find(const std::string& name) const {
        auto it = _entries.find(name);
        return it == _entries.end() ? nullptr : &it->second;
    }
    std::string NameOf(const Base& obj) const {
        auto it = _names.find(std::type_index(typeid(obj)));
        return it == _names.end() ? std::string() : it->second;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> n;
        for (auto& [k, v] : _entries) n.push_back(k);
        return n;
    }

private:
    std::map<std::string, Entry> _entries;
    std::unordered_map<std::type_index, std::string> _names;
};

} // namespace Vantorel::Engine
