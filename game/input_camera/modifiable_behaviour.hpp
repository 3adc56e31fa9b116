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

// One value the developer panel can read and change.
struct TuningField {
    std::string name;
    std::function<float()> get;
    std::function<void(float)> set;
};

class IFieldsProvider {
public:
    virtual ~IFieldsProvider() = default;
    virtual std::string providerName() const = 0;
    virtual std::vector<TuningField> GetFields() = 0;
};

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

// A provider made of a name and a list of fields, for components that list their own.
class SimpleFieldsProvider : public IFieldsProvider {
public:
    std::string name;
    std::function<std::vector<TuningField>()> fields;
    std::string providerName() const override { return name; }
    std::vector<TuningField> GetFields() override { return fields ? fields() : std::vector<TuningField>{}; }
};

} // namespace Vantorel
