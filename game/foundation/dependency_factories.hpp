#pragma once
// The kinds of factory the service container holds. A factory makes (or finds) the one
// instance of a registration and hands it out as an Object; the container checks the type.
#include "foundation/type_name.hpp"

#include <core/log.hpp>
#include <core/object.hpp>
#include <io/resources.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>

#include <memory>
#include <string>

namespace Vantorel {

using Engine::Object;
using Engine::Ref;
using Engine::SceneObject;

class IDependencyFactory {
public:
    virtual ~IDependencyFactory() = default;
    // The instance, or nothing.
    virtual Object* GetInstance() = 0;
};

class BaseDependencyFactory : public IDependencyFactory {};

// Constructs T with its parameterless constructor on the first request.
template <class T>
class LazyLoadFactory : public BaseDependencyFactory {
public:
    Object* GetInstance() override {
        if (!_instance) _instance = std::make_unique<T>();
        return _instance.get();
    }

private:
    std::unique_ptr<T> _instance;
};

// Holds an object the registering code has already made.
class ImmediateFactory : public BaseDependencyFactory {
public:
    explicit ImmediateFactory(std::unique_ptr<Object> instance) : _instance(std::move(instance)) {}
    Object* GetInstance() override { return _instance.get(); }

private:
    std::unique_ptr<Object> _instance;
};

// The same factory under the name the registration list uses for some rows.
using InstanceDependencyFactory = ImmediateFactory;

// Loads an asset of type T from the resource folder on first request; while it cannot be
// found, every request tries again.
template <class T>
class ResourceFactory : public BaseDependencyFactory {
public:
    explicit ResourceFactory(std::string path) : _path(std::move(path)) {}
    Object* GetInstance() override {
        if (!_asset) _asset = Engine::Resources::Load<T>(_path);
        return _asset.get();
    }
    const std::string& path() const { return _path; }

private:
    std::string _path;
    std::shared_ptr<T> _asset;
};

// Instantiates an object template under a parent when constructed, and hands out the
// T component of the instance.
template <class T>
class PrefabInstanceFactory : public BaseDependencyFactory {
public:
    PrefabInstanceFactory(const std::string& templatePath, SceneObject* parent) {
        if (templatePath.empty()) {
            Engine::Log::Errorf("No template set for {}", SimpleTypeName<T>());
            return;
        }
        SceneObject* obj = Engine::InstantiateTemplate(templatePath, {.parent = parent});
        if (!obj) return;
        T* c = obj->GetComponentInChildren<T>(true);
        if (!c) Engine::Log::Errorf("Template {} has no {} component", templatePath, SimpleTypeName<T>());
        _instance.Reset(c);
    }
    Object* GetInstance() override { return dynamic_cast<Object*>(_instance.Get()); }

private:
    Ref<T> _instance;
};

// Scene components: the one already present in a loaded scene, or a new object named
// after T (under `parent`) carrying a new T.
template <class T>
class ScenicComponentFactrory : public BaseDependencyFactory {
public:
    explicit ScenicComponentFactrory(SceneObject* parent) : parent(parent) {}
    SceneObject* parent;

protected:
    T* CreateInstance() {
        auto& world = Engine::World::Current();
        if (T* existing = world.FindObjectOfType<T>()) return existing;
        SceneObject& obj = world.CreateObject(SimpleTypeName<T>(), parent);
        return &obj.AddComponent<T>();
    }
};

template <class T>
class ScenicComponentImmediateFactory : public ScenicComponentFactrory<T> {
public:
    explicit ScenicComponentImmediateFactory(SceneObject* parent) : ScenicComponentFactrory<T>(parent) {
        _instance.Reset(this->CreateInstance());
    }
    Object* GetInstance() override { return _instance.Get(); }

private:
    Ref<T> _instance;
};

template <class T>
class ScenicComponentLazyLoadFactory : public ScenicComponentFactrory<T> {
public:
    using ScenicComponentFactrory<T>::ScenicComponentFactrory;
    Object* GetInstance() override {
        if (!_instance) _instance.Reset(this->CreateInstance());
        return _instance.Get();
    }

private:
    Ref<T> _instance;
};

// An asset of a content package, by name: asks the content package service on the
// first request, and again on every request while the answer is nothing. The service
// is taken from the container when the factory is made, so it must be registered first.
// Until the package has arrived, the service's stand-in from the build (if it has one)
// answers; it is kept, so a consumer holding it keeps a live object, and the package's
// asset replaces it for every request once loaded.
template <class T, class Manager>
class AssetBundlesFactory : public BaseDependencyFactory {
public:
    AssetBundlesFactory(std::string path, Manager* manager) : path(std::move(path)), assetBundlesManager(manager) {}
    Object* GetInstance() override {
        if (!_asset && assetBundlesManager) _asset = assetBundlesManager->template GetAsset<T>(path);
        if (_asset) return _asset.get();
        if (!_standIn && assetBundlesManager) _standIn = assetBundlesManager->template GetBuiltInAsset<T>(path);
        return _standIn.get();
    }
    std::string path;
    Manager* assetBundlesManager;

private:
    std::shared_ptr<T> _asset;
    std::shared_ptr<T> _standIn;
};

} // namespace Vantorel
