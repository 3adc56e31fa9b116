#pragma once
// Object templates and scene files: data files holding a tree of objects, each with its
// components and their fields.
//
//   {
//     "name": "Coin", "layer": 9, "active": true, "tag": "",
//     "position": [0, 1, 0], "rotation": [0, 0, 0] (Euler degrees, or [x, y, z, w]),
//     "scale": [1, 1, 1],
//     "components": [
//       {"type": "CoinPickUp", "enabled": true, "fields": {"value": 1, "effect": "Effects/Sparkle",
//                                                          "body": "Body"}}
//     ],
//     "children": [ {"name": "Body", ...}, {"template": "Prefabs/Shine", "name": "Shine", "position": [0, 2, 0]} ]
//   }
//
// A child may name another template ("template": path), with its own name and pose over it.
// Fields of type Ref<T> are read as paths of names from the template's root ("" is the
// root itself, "Body/Wheel" a descendant; T may be SceneObject or a component type, the
// first such component on that object). Fields of type AssetRef<T> / TemplateRef<T> are
// resource paths. A scene file is {"name": ..., "objects": [object, ...]}, where a
// Ref's first path name is a root object of the scene.
//
// Instantiation makes every object and component first, then reads every component's
// fields, and only then awakens them, so Awake can rely on its references.
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/reflection.hpp"
#include "scene/scene_object.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Vantorel::Engine {

class World;
class Scene;

// Component types by name, for templates.
class ComponentRegistry {
public:
    using Factory = std::function<std::unique_ptr<Component>()>;
    using Reader = std::function<void(const Json&, Component&, BindContext&)>;
    using Writer = std::function<Json(const Component&)>;

    template <class T>
    static void Register(const std::string& name) {
        Entry e;
        e.create = [] { return std::unique_ptr<Component>(Component::Make<T>()); };
        if constexpr (IsDescribed<T>::value) {
            e.read = [](const Json& j, Component& c, BindContext& ctx) { ReadRecord(j, static_cast<T&>(c), ctx); };
            e.write = [](const Component& c) { return WriteRecord(static_cast<const T&>(c)); };
        }
        Add(name, typeid(T), std::move(e));
    }
    static bool Has(const std::string& name);
    static std::unique_ptr<Component> Create(const std::string& name);
    static std::string NameOf(const Component& c);
    static std::vector<std::string> Names();

    struct Entry {
        Factory create;
        Reader read;
        Writer write;
    };
    static const Entry* Find(const std::string& name);

private:
    static void Add(const std::string& name, const std::type_info& type, Entry e);
};

// Registers a component type at static-initialisation time:
//   VANTOREL_COMPONENT(CoinPickUp)              // under its own name
//   VANTOREL_COMPONENT_NAMED(CoinPickUp, "Coin")
#define VANTOREL_COMPONENT_NAMED(Type, Name)                                                                 \
    static const bool _vantorel_registered_##Type = [] {                                                     \
        ::Vantorel::Engine::ComponentRegistry::Register<Type>(Name);                                         \
        return true;                                                                                         \
    }()
#define VANTOREL_COMPONENT(Type) VANTOREL_COMPONENT_NAMED(Type, #Type)

// A parsed template file.
class ObjectTemplate : public Object {
public:
    ObjectTemplate() = default;
    ObjectTemplate(std::string path, Json root) : _path(std::move(path)), _root(std::move(root)) {}
    const std::string& path() const { return _path; }
    const Json& root() const { return _root; }
    std::string name() const;

private:
    std::string _path;
    Json _root;
};

struct InstantiateOptions {
    SceneObject* parent = nullptr;
    std::optional<glm::vec3> position;   // world position of the new root
    std::optional<glm::quat> rotation;   // world rotation of the new root
    Scene* scene = nullptr;              // default: the active scene (ignored with a parent)
    bool awaken = true;                  // false leaves Awake to the caller (pools prewarm inactive)
};

// Makes the objects of a template. Returns nothing, with a logged error, when the data
// is not a valid object tree.
SceneObject* Instantiate(const ObjectTemplate& tmpl, const InstantiateOptions& options = {});
SceneObject* Instantiate(const Json& objectData, const InstantiateOptions& options = {}, std::string_view sourceName = {});
// Loads "path" from the resources (cached) and instantiates it; logs and returns nothing
// if it is missing.
SceneObject* InstantiateTemplate(const std::string& path, const InstantiateOptions& options = {});
// Makes a copy of a live object tree (fields copied through the component registry).
SceneObject* Clone(const SceneObject& original, const InstantiateOptions& options = {});

// Reads the objects of a scene file into `scene`.
bool PopulateScene(World& world, Scene& scene, const Json& sceneData, std::string_view sourceName);

// Writes a live object tree back to the template form (tools bake content with it).
Json SerializeObject(const SceneObject& obj);

// Reference to another scene object or a component in the same template, by path.
template <class T>
struct JsonConverter<Ref<T>> {
    static void Read(const Json& j, Ref<T>& out, BindContext& ctx);
    static Json Write(const Ref<T>& r);
};

namespace detail {
// Resolves a path inside the template being instantiated (or nothing outside one).
SceneObject* ResolveTemplatePath(BindContext& ctx, const std::string& path);
std::string CurrentWritePath(const SceneObject& obj);
} // namespace detail

template <class T>
void JsonConverter<Ref<T>>::Read(const Json& j, Ref<T>& out, BindContext& ctx) {
    out.Reset();
    if (j.is_null()) return;
    if (!j.is_string()) ctx.Fail(std::string("expected a path, got ") + JsonTypeName(j));
    SceneObject* obj = detail::ResolveTemplatePath(ctx, j.get<std::string>());
    if (!obj) {
        Log::Warningf("Reference '{}' at {} names no object", j.get<std::string>(), ctx.path);
        return;
    }
    if constexpr (std::is_same_v<T, SceneObject>) {
        out.Reset(obj);
    } else {
        T* c = obj->GetComponent<T>();
        if (!c) Log::Warningf("Reference '{}' at {} has no component of the wanted type", j.get<std::string>(), ctx.path);
        out.Reset(c);
    }
}

template <class T>
Json JsonConverter<Ref<T>>::Write(const Ref<T>& r) {
    T* t = r.Get();
    if (!t) return Json(nullptr);
    if constexpr (std::is_same_v<T, SceneObject>) return Json(detail::CurrentWritePath(*t));
    else return Json(detail::CurrentWritePath(dynamic_cast<const Component*>(t)->sceneObject()));
}

} // namespace Vantorel::Engine
