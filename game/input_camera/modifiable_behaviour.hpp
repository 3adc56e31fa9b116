#pragma once
// Tunable gameplay components: while enabled they offer their tuning fields to the
// developer panel through FieldsProvidersStorage (the panel itself reads the storage).
#include <core/event.hpp>
#include <core/object.hpp>
#include <scene/component.hpp>

#include <functional>
#include <string>
#include <vector>

namespace Vantorel {

namespace DevelopmentTool {
class DevTool;

// Adds a component's tuning fields to the developer panel (DevTool::GenerateBasicField).
class IFieldsProvider {
public:
    virtual ~IFieldsProvider() = default;
    virtual void AddFields(DevTool& devTool) = 0;
};
} // namespace DevelopmentTool
using DevelopmentTool::IFieldsProvider;

class FieldsProvidersStorage : public Engine::Object {
public:
    Engine::Event<> Changed;
    // Adding one already present, or removing one absent, does nothing.
    void Add(IFieldsProvider* provider);
    void Remove(IFieldsProvider* provider);
    const std::vector<IFieldsProvider*>& providers() const { return _providers; }

private:
    std::vector<IFieldsProvider*> _providers;
};

class IModifiable {
public:
    virtual ~IModifiable() = default;
    virtual IFieldsProvider* fieldsProvider() = 0;
};

// Registers fieldsProvider() while enabled. Subclasses extend EnableLogic/DisableLogic.
class ModifiableBehaviour : public Engine::Component, public IModifiable {
public:
    void OnEnable() override { EnableLogic(); }
    void OnDisable() override { DisableLogic(); }

protected:
    virtual void EnableLogic();
    virtual void DisableLogic();
    FieldsProvidersStorage* storage();

private:
    Engine::Ref<FieldsProvidersStorage> _storage;
    bool _registered = false;
};

// A provider made of one function, for components that add their own fields.
class SimpleFieldsProvider : public IFieldsProvider {
public:
    std::string name; // the section, for providers whose fields share one
    std::function<void(DevelopmentTool::DevTool&)> addFields;
    void AddFields(DevelopmentTool::DevTool& devTool) override {
        if (addFields) addFields(devTool);
    }
};

} // namespace Vantorel
