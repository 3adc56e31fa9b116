#pragma once
// What a boost came to, in words: "TOO SOON" for a Red shift, "GOOD" for Yellow, "PERFECT"
// for Green; a try in the White zone runs the viewer's own onClickWhiteZone (the HUD's
// hint that the needle is not in a zone yet).
#include <core/event.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <functional>

namespace Vantorel::UrbanCar {
class UrbanCarMovement;
enum class ZoneType;
} // namespace Vantorel::UrbanCar

namespace Vantorel::UI {

// A message that shows itself for a while (game time) and hides again; showing it again
// starts the time over.
class TimedMessage : public Engine::Component {
public:
    float showTime = 1.0f; // seconds
    float timeLeft = 0;
    void Show();
    void Hide();
    bool shown() const;
    void Awake() override;
    void Update() override;
    static void Describe(Engine::Fields<TimedMessage>& f) { f.Field("showTime", &TimedMessage::showTime); }
};

class UrbanMessageViewer : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> perfectMessage, goodMessage, toSoonMessage; // each with a TimedMessage
    Engine::Ref<Engine::SceneObject> whiteZoneMessage; // shown by the default onClickWhiteZone
    Engine::Event<> OnClickWhiteZone;
    Engine::Ref<UrbanCar::UrbanCarMovement> car;

    void ShowFor(UrbanCar::ZoneType zone);
    void Awake() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<UrbanMessageViewer>& f);

private:
    void SetCar(Engine::SceneObject* vehicle);
    void DropCar();
    Engine::SubscriptionToken _spawnToken = 0, _boostToken = 0, _destroyToken = 0, _whiteToken = 0;
};

} // namespace Vantorel::UI
