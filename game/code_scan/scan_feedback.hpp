#pragma once
// What the player hears and sees of a scan: a sound for each kind of result, and the scan
// view's animation ("Active" while a claim is on its way, "Normal" otherwise).
#include <audio/audio_clip.hpp>
#include <core/reflection.hpp>
#include <io/resources.hpp>
#include <scene/component.hpp>

namespace Vantorel {

class QRScanSFXController : public Engine::Component {
public:
    Engine::AssetRef<Engine::AudioClip> redeemedClip, claimedClip, failureClip;
    void PlayClip(const Engine::AssetRef<Engine::AudioClip>& clip);
    void PlayRedeemedSFX() { PlayClip(redeemedClip); }
    void PlayClaimedSFX() { PlayClip(claimedClip); }
    void PlayFailureSFX() { PlayClip(failureClip); }
    // The clip played last (for tests and the headless scanner).
    std::string lastPlayed;
    static void Describe(Engine::Fields<QRScanSFXController>& f);
};

class QRScanAnimationController : public Engine::Component {
public:
    static constexpr const char* ACTIVE = "Active";
    static constexpr const char* NORMAL = "Normal";
    void StartScanAnimation() { Trigger(ACTIVE); }
    void StopScanAnimation() { Trigger(NORMAL); }
    std::string lastTrigger;

private:
    void Trigger(const char* name);
};

} // namespace Vantorel
