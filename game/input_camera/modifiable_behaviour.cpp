/*
 * Keeps a shared list of field providers in step with which components are enabled, and raises
 * Changed only when the list really changes. ModifiableBehaviour finds the storage on first use,
 * adds its provider on enable and takes it out on disable.
 */
#include "input_camera/modifiable_behaviour.hpp"

#include "foundation/service_container.hpp"

#include <algorithm>

namespace Vantorel {

void FieldsProvidersStorage::Add(IFieldsProvider* provider) {
    if (!provider || std::find(_providers.begin(), _providers.end(), provider) != _providers.end()) return;
    _providers.push_back(provider);
    Changed.Invoke();
}

void FieldsProvidersStorage::Remove(IFieldsProvider* provider) {
    auto it = std::find(_providers.begin(), _providers.end(), provider);
    if (it == _providers.end()) return;
    _providers.erase(it);
    Changed.Invoke();
}

FieldsProvidersStorage* ModifiableBehaviour::storage() {
    if (!_storage) _storage.Reset(DependencyManager::Get<FieldsProvidersStorage>());
    return _storage.Get();
}

void ModifiableBehaviour::EnableLogic() {
    if (auto* s = storage()) {
        s->Add(fieldsProvider());
        _registered = true;
    }
}

void ModifiableBehaviour::DisableLogic() {
    // Only the reference already held is used, so disabling does not look the storage up.
    if (auto* s = _registered ? _storage.Get() : nullptr) s->Remove(fieldsProvider());
    _registered = false;
}

} // namespace Vantorel
