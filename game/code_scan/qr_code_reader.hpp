#pragma once
// The QR decoder of the scanning scene: while working it looks at the camera feed's newest
// picture a few times a second and, when a code reads, hands its text out once and holds
// until Reset (so one card is claimed once, however long it stays in view).
#include <camera/camera_feed.hpp>
#include <core/event.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <functional>
#include <memory>
#include <string>

namespace Vantorel {

class QrCodeReader : public Engine::Component {
public:
    // Seconds of real time between two looks at the feed.
    float decodeInterval = 0.2f;

    Engine::Event<const std::string&> onQRScanFinished;
    // The feed would not start (no camera, no pictures): the reason, for the player.
    Engine::Event<const std::string&> onCameraFailed;

    void StartWork();
    void StopWork();
    void Reset(); // accept the next code
    bool working() const { return _working; }
    bool holding() const { return _holding; }
    // Pictures looked at since the scene started (for the headless scanner's report).
    int framesDecoded() const { return _framesDecoded; }

    // Where feeds come from: the platform's camera unless the program says otherwise
    // (`vantorel --scan-image F`, the headless scanner and tests give a picture feed).
    static std::function<std::unique_ptr<Engine::Camera::ICameraFeed>()>& FeedFactory();

    void Update() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<QrCodeReader>& f);

private:
    std::unique_ptr<Engine::Camera::ICameraFeed> _feed;
    bool _working = false, _holding = false;
    double _nextLook = 0;
    int _framesDecoded = 0;
};

} // namespace Vantorel
