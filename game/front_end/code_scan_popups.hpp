#pragma once
// The code scanner's result popups in a running game: the popup collection's templates
// shown through the popup manager (the scanner names them by their collection field).
#include "code_scan/code_response_popups.hpp"
#include "front_end/popups.hpp"

#include <vector>

namespace Vantorel {

class CodeScanPopupsPresenter : public ICodeScanPopupPresenter {
public:
    void Show(CodeScanPopup popup, const CodeScanPopupContent& content, std::function<void()> onClose) override;
    void CloseAll() override;
    Engine::SceneObject* LastShown() const override;
    // The one the scanner uses (installed as its presenter when the game links this).
    static CodeScanPopupsPresenter& Instance();

private:
    std::vector<Engine::Ref<Popup>> _shown;
};

} // namespace Vantorel
