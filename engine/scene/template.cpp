/*
 * Turns JSON into scene objects and back, using a registry that maps type names to functions that
 * create, read and write components. Instantiation has three steps: Build makes the objects with
 * sleeping components, BindFields reads the component fields, and the world then awakens the
 * trees. This order lets a field refer to an object built later, and lets Awake find the fields
 * filled in. SerializeObject writes the same layout that Build reads, and Clone joins the two.
 */
#include "scene/template.hpp"

#include "io/resources.hpp"
#include "scene/world.hpp"

#include <typeindex>
#include <unordered_map>

namespace Vantorel::Engine {

// ---- registry --------------------------------------------------------------------------

namespace {
// Two look-ups over the same registrations: name to entry for reading, C++ type to name for
// writing. The ordered map makes Names() come out sorted.
struct RegistryData {
    std::map<std::string, ComponentRegistry::Entry> entries;
    std::unordered_map<std::type_index, std::string> names;
};
// The static is built on first use, so a static initialiser in another source file can register
// types whatever the initialisation order.
RegistryData& Registry() {
    static RegistryData r;
    return r;
}
} // namespace

// Adding a name again replaces its entry. A type added under two names can be created by either,
// but NameOf gives the later one.
void ComponentRegistry::Add(const std::string& name, const std::type_info& type, Entry e) {
    Registry().entries[name] = std::move(e);
    Registry().names[std::type_index(type)] = name;
}
bool ComponentRegistry::Has(const std::string& name) { return Registry().entries.count(name) != 0; }
const ComponentRegistry::Entry* ComponentRegistry::Find(const std::string& name) {
    auto it = Registry().entries.find(name);
    return it == Registry().entries.end() ? nullptr : &it->second;
}
std::unique_ptr<Component> ComponentRegistry::Create(const std::string& name) {
    const Entry* e = Find(name);
    return e ? e->create() : nullptr;
}
// typeid gives the dynamic type and the match is exact: a class derived from a registered one gets
// an empty name unless it is registered itself.
std::string ComponentRegistry::NameOf(const Component& c) {
    auto it = Registry().names.find(std::type_index(typeid(c)));
    return it == Registry().names.end() ? std::string() : it->second;
}
std::vector<std::string> ComponentRegistry::Names() {
    std::vector<std::string> out;
    for (auto& [k, v] : Registry().entries) out.push_back(k);
    return out;
}

std::string ObjectTemplate::name() const {
    if (_root.is_object())
        if (auto it = _root.find("name"); it != _root.end() && it->is_string()) return it->get<std::string>();
    return _path;
}

// ---- instantiation ---------------------------------------------------------------------

namespace {

// An object's layer: a whole number an int holds (the reflection refuses 1e10 or
// 4294967297 rather than casting them).
int ReadLayer(const Json& j, BindContext& ctx) {
    // The path labels the value in messages, as in "Wheel.layer". It is put back afterwards
    // because the caller goes on to read the pose with the same context.
    const std::string base = ctx.path;
    ctx.path = base.empty() ? "layer" : base + ".layer";
    int layer = 0;
    ReadJson(j, layer, ctx);
    ctx.path = base;
    return layer;
}

// The state of one instantiation. BindFields passes it along as ctx.user, which is how
// ResolveTemplatePath gets back to it.
struct Instantiator {
    World& world;
    std::string source;
    SceneObject* root = nullptr;            // template mode
    std::vector<SceneObject*> sceneRoots;   // scene mode
    bool sceneMode = false;
    bool ok = true;
    // fields points into the JSON and is not a copy, so that JSON must stay alive and unchanged
    // until BindFields has run.
    struct Pending {
        Component* component;
        const Json* fields;
        const ComponentRegistry::Entry* entry;
        std::string type;
    };
    std::vector<Pending> pending;
    std::vector<std::shared_ptr<ObjectTemplate>> keepAlive; // nested templates' JSON lives here

    // Logging an error does not stop the build. PopulateScene returns ok to its caller, while
    // Instantiate returns nullptr only when the root itself could not be built.
    void Error(const std::string& what) {
        ok = false;
        Log::Errorf("{}: {}", source.empty() ? std::string("template") : source, what);
    }

    // A missing key leaves that part of the pose alone, so a node that refers to a template can
    // move the copy and keep its rotation and scale.
    static void ApplyPose(SceneObject& obj, const Json& node, BindContext& ctx) {
        if (auto it = node.find("position"); it != node.end()) {
            glm::vec3 p(0.0f);
            ReadJson(*it, p, ctx);
            obj.transform().SetLocalPosition(p);
        }
        if (auto it = node.find("rotation"); it != node.end()) {
            // Four numbers are read as a quaternion; anything else, such as [0, 90, 0], is read as
            // Euler angles.
            if (it->is_array() && it->size() == 4) {
                glm::quat q;
                ReadJson(*it, q, ctx);
                obj.transform().SetLocalRotation(q);
            } else {
                glm::vec3 e(0.0f);
                ReadJson(*it, e, ctx);
                obj.transform().SetLocalEulerAngles(e);
            }
        }
        if (auto it = node.find("scale"); it != node.end()) {
            glm::vec3 s(1.0f);
            ReadJson(*it, s, ctx);
            obj.transform().SetLocalScale(s);
        }
    }

    SceneObject* Build(const Json& node, SceneObject* parent, Scene* scene, int depth) {
        // Depth grows by one per child level and per template reference. The outermost object is
        // 0, so 32 is the last depth accepted, and a template that contains itself ends here
        // instead of using up the stack.
        if (depth > 32) {
            Error("templates nest too deeply (a template that contains itself?)");
            return nullptr;
        }
        if (!node.is_object()) {
            Error("an object must be a JSON object");
            return nullptr;
        }
        const Json* body = &node;
        if (auto t = node.find("template"); t != node.end()) {
            if (!t->is_string()) {
                Error("\"template\" must be a resource path");
                return nullptr;
            }
            auto nested = Resources::Load<ObjectTemplate>(t->get<std::string>());
            if (!nested) {
                Error("missing template '" + t->get<std::string>() + "'");
                return nullptr;
            }
            // Pending entries made while building the nested template point into its JSON, so it
            // is held until this instantiator is gone.
            keepAlive.push_back(nested);
            // The nested root is built in the place of this node. From the node itself only name,
            // active, layer and pose are applied on top; the function returns before it would look
            // at a tag, components or children.
            SceneObject* obj = Build(nested->root(), parent, scene, depth + 1);
            if (!obj) return nullptr;
            // The referencing node may rename, re-pose or deactivate the copy.
            BindContext ctx;
            ctx.path = obj->name();
            try {
                if (auto n = node.find("name"); n != node.end() && n->is_string()) obj->SetName(n->get<std::string>());
                if (auto a = node.find("active"); a != node.end() && a->is_boolean()) obj->InitActive(a->get<bool>());
                if (auto l = node.find("layer"); l != node.end() && l->is_number_integer()) obj->SetLayer(ReadLayer(*l, ctx));
                ApplyPose(*obj, node, ctx);
            } catch (const std::exception& e) {
                Error(e.what());
            }
            return obj;
        }

        std::string name = "Object";
        if (auto n = body->find("name"); n != body->end() && n->is_string()) name = n->get<std::string>();
        SceneObject& obj = parent ? world.CreateObject(name, parent) : world.CreateObjectIn(*scene, name);
        BindContext ctx;
        ctx.path = name;
        // A value that throws skips the rest of this block, so the settings after it keep their
        // defaults. The object stays, and its components and children are still built.
        try {
            if (auto a = body->find("active"); a != body->end()) obj.InitActive(a->get<bool>());
            if (auto l = body->find("layer"); l != body->end()) obj.SetLayer(ReadLayer(*l, ctx));
            if (auto t = body->find("tag"); t != body->end() && t->is_string()) obj.SetTag(t->get<std::string>());
            ApplyPose(obj, *body, ctx);
        } catch (const std::exception& e) {
            Error("object '" + name + "': " + e.what());
        }
        if (auto comps = body->find("components"); comps != body->end()) {
            if (!comps->is_array()) Error("object '" + name + "': \"components\" must be a list");
            else
                for (const Json& cj : *comps) {
                    if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string()) {
                        Error("object '" + name + "': a component needs a \"type\"");
                        continue;
                    }
                    const std::string type = cj["type"].get<std::string>();
                    const auto* entry = ComponentRegistry::Find(type);
                    if (!entry) {
                        Error("object '" + name + "': unknown component type '" + type + "'");
                        continue;
                    }
                    // Added without awakening, since the fields are not read yet and the rest of
                    // the tree may not exist. InitEnabled relies on this too: it does nothing once
                    // a component is awake.
                    Component& c = obj.AddComponent(entry->create(), false);
                    if (auto en = cj.find("enabled"); en != cj.end() && en->is_boolean()) c.InitEnabled(en->get<bool>());
                    const Json* fields = nullptr;
                    if (auto f = cj.find("fields"); f != cj.end()) fields = &*f;
                    pending.push_back({&c, fields, entry, type});
                }
        }
        if (auto kids = body->find("children"); kids != body->end()) {
            if (!kids->is_array()) Error("object '" + name + "': \"children\" must be a list");
            else
                for (const Json& kj : *kids) Build(kj, &obj, scene, depth + 1);
        }
        return &obj;
    }

    // Runs after Build has finished, so that paths in fields can reach the whole tree. A component
    // whose read throws is reported, and the ones after it are still bound.
    void BindFields() {
        for (auto& p : pending) {
            if (!p.fields || !p.entry->read) continue;
            BindContext ctx;
            ctx.user = this;
            try {
                p.entry->read(*p.fields, *p.component, ctx);
            } catch (const std::exception& e) {
                Error("component " + p.type + " on '" + p.component->sceneObject().PathFrom() + "': " + e.what());
            }
        }
    }

    // For a template the path starts below its root, and "" is the root itself. For a scene the
    // first part picks a root by name: "Car/Body/Wheel" finds root "Car" and asks it for
    // "Body/Wheel". The first root with that name decides the result.
    SceneObject* Resolve(const std::string& path) const {
        if (!sceneMode) return root ? root->Find(path) : nullptr;
        const auto slash = path.find('/');
        const std::string first = path.substr(0, slash);
        for (SceneObject* r : sceneRoots)
            if (r->name() == first) return slash == std::string::npos ? r : r->Find(path.substr(slash + 1));
        return nullptr;
    }
};

} // namespace

// The cast is unchecked, so a context given here must hold an Instantiator or null in user. Null
// resolves to no object.
SceneObject* detail::ResolveTemplatePath(BindContext& ctx, const std::string& path) {
    auto* inst = static_cast<Instantiator*>(ctx.user);
    return inst ? inst->Resolve(path) : nullptr;
}

namespace {
// The outermost object being serialised, which written paths are relative to. It is kept per
// thread, so writes on different threads do not mix their roots.
thread_local const SceneObject* g_writeRoot = nullptr;
}
// An object inside the tree being written gets its path from the root, which is "" for the root
// itself. One outside gets just its name.
std::string detail::CurrentWritePath(const SceneObject& obj) {
    if (g_writeRoot && (obj.IsChildOf(*g_writeRoot))) return obj.PathFrom(g_writeRoot);
    return obj.name();
}

SceneObject* Instantiate(const Json& objectData, const InstantiateOptions& options, std::string_view sourceName) {
    World& world = World::Current();
    Instantiator inst{world, std::string(sourceName)};
    Scene* scene = options.scene ? options.scene : &world.activeScene();
    SceneObject* root = inst.Build(objectData, options.parent, scene, 0);
    if (!root) return nullptr;
    // Resolve starts from root, so it must be set before the fields are bound.
    inst.root = root;
    inst.BindFields();
    // Applied after the template's own pose, so the options win, and before awakening, so Awake
    // already sees the final place.
    if (options.position) root->transform().SetPosition(*options.position);
    if (options.rotation) root->transform().SetRotation(*options.rotation);
    if (options.awaken) world.AwakenTreePublic(*root);
    return root;
}

SceneObject* Instantiate(const ObjectTemplate& tmpl, const InstantiateOptions& options) {
    return Instantiate(tmpl.root(), options, tmpl.path());
}

SceneObject* InstantiateTemplate(const std::string& path, const InstantiateOptions& options) {
    auto tmpl = Resources::Load<ObjectTemplate>(path);
    if (!tmpl) return nullptr; // Resources logged which one
    return Instantiate(*tmpl, options);
}

// A root that fails is left out and the others are still built, so false can come with a partly
// filled scene. Fields are bound across all roots before the first one awakens, which lets them
// refer to each other.
bool PopulateScene(World& world, Scene& scene, const Json& sceneData, std::string_view sourceName) {
    Instantiator inst{world, std::string(sourceName)};
    inst.sceneMode = true;
    if (!sceneData.is_object() || !sceneData.contains("objects") || !sceneData["objects"].is_array()) {
        inst.Error("a scene needs a list \"objects\"");
        return false;
    }
    for (const Json& node : sceneData["objects"])
        if (SceneObject* r = inst.Build(node, nullptr, &scene, 0)) inst.sceneRoots.push_back(r);
    inst.BindFields();
    for (SceneObject* r : inst.sceneRoots) world.AwakenTreePublic(*r);
    return inst.ok;
}

// Layer 0, an active object, an empty tag and an enabled component are left out, because Build
// starts from those same values.
Json SerializeObject(const SceneObject& obj) {
    const SceneObject* outer = g_writeRoot;
    // Only the outermost call sets the root; the recursive calls for children find it set and keep
    // it, so paths stay relative to the top object. It must be in place before a component's write
    // function runs.
    if (!g_writeRoot) g_writeRoot = &obj;
    Json j = Json::object();
    j["name"] = obj.name();
    if (obj.layer() != 0) j["layer"] = obj.layer();
    if (!obj.activeSelf()) j["active"] = false;
    if (!obj.tag().empty()) j["tag"] = obj.tag();
    j["position"] = WriteJson(obj.transform().localPosition());
    j["rotation"] = WriteJson(obj.transform().localRotation());
    j["scale"] = WriteJson(obj.transform().localScale());
    Json comps = Json::array();
    for (std::size_t i = 0; i < obj.componentCount(); ++i) {
        const Component& c = obj.component(i);
        const std::string type = ComponentRegistry::NameOf(c);
        if (type.empty()) {
            Log::Warningf("Component on '{}' has no registered type name and is not written", obj.name());
            continue;
        }
        Json cj = Json::object();
        cj["type"] = type;
        if (!c.enabled()) cj["enabled"] = false;
        if (const auto* e = ComponentRegistry::Find(type); e && e->write) cj["fields"] = e->write(c);
        comps.push_back(std::move(cj));
    }
    if (!comps.empty()) j["components"] = std::move(comps);
    if (obj.childCount() > 0) {
        Json kids = Json::array();
        for (std::size_t i = 0; i < obj.childCount(); ++i) kids.push_back(SerializeObject(obj.child(i)));
        j["children"] = std::move(kids);
    }
    g_writeRoot = outer;
    return j;
}

// The copy holds only what the JSON carries: a component without a registered name is dropped with
// a warning. The temporary JSON lives until Instantiate returns, which the pointers to pending
// fields depend on.
SceneObject* Clone(const SceneObject& original, const InstantiateOptions& options) {
    return Instantiate(SerializeObject(original), options, original.name());
}

} // namespace Vantorel::Engine
