/*
 * Opens the scanner's result popups and remembers them, so that they can be closed together or the
 * newest one found. Show looks up a template by field name and hands it to the popup manager;
 * CloseAll and LastShown work on the references it stored. A static initialiser at the end makes
 * the singleton the scanner's presenter.
 */
#include "front_end/code_scan_popups.hpp"

#include "code_scan/qr_scanner.hpp"
#include "foundation/service_container.hpp"

#include <core/log.hpp>
#include <scene/scene_object.hpp>

namespace Vantorel {

using namespace Engine;

CodeScanPopupsPresenter& CodeScanPopupsPresenter::Instance() {
    static CodeScanPopupsPresenter presenter;
    return presenter;
}

void CodeScanPopupsPresenter::Show(CodeScanPopup popup, const CodeScanPopupContent&, std::function<void()> onClose) {
    auto* manager = DependencyManager::Get<PopupManager>();
    auto* collection = DependencyManager::Get<PopupCollection>();
    const PopupTemplate* found = nullptr;
    if (collection)
        for (const auto& [field, tmpl] : collection->All())
            if (field == PopupName(popup)) found = tmpl;
    // Without a manager or a matching template, onClose is dropped uncalled.
    Popup* shown = manager && found ? manager->Show(*found, std::move(onClose)) : nullptr;
    if (!shown) {
        Log::Warningf("The code scanner's popup '{}' cannot be shown", PopupName(popup));
        return;
    }
    _shown.emplace_back(shown);
}

void CodeScanPopupsPresenter::CloseAll() {
    for (auto& p : _shown)
        if (p) p->Close();
    _shown.clear();
}

SceneObject* CodeScanPopupsPresenter::LastShown() const {
    // Newest first, passing over references that have gone empty.
    for (auto it = _shown.rbegin(); it != _shown.rend(); ++it)
        if (Popup* p = it->Get()) return &p->sceneObject();
    return nullptr;
}

namespace {
const bool kInstalled = [] {
    QRScanner::PresenterFactory() = [] { return static_cast<ICodeScanPopupPresenter*>(&CodeScanPopupsPresenter::Instance()); };
    return true;
}();
} // namespace

} // namespace Vantorel
