/*
 * Plays the scan's sounds and fires its animation triggers on components of the same object. Both
 * controllers note what was asked for before looking for the component, so lastPlayed and
 * lastTrigger are filled in even where there is no AudioSource or Animator.
 */
#include "code_scan/scan_feedback.hpp"

#include <anim/animator.hpp>
#include <audio/audio_source.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(QRScanSFXController);
VANTOREL_COMPONENT(QRScanAnimationController);

void QRScanSFXController::Describe(Fields<QRScanSFXController>& f) {
    f.Field("redeemedClip", &QRScanSFXController::redeemedClip);
    f.Field("claimedClip", &QRScanSFXController::claimedClip);
    f.Field("failureClip", &QRScanSFXController::failureClip);
}

void QRScanSFXController::PlayClip(const AssetRef<AudioClip>& clip) {
    lastPlayed = clip.path();
    auto* source = GetComponent<AudioSource>();
    // An unassigned clip is normal here and simply stays silent.
    if (!source || clip.empty()) return;
    if (auto c = clip.Get()) source->PlayOneShot(c);
}

void QRScanAnimationController::Trigger(const char* name) {
    lastTrigger = name;
    if (auto* animator = GetComponent<Animator>()) animator->SetTrigger(name);
}

} // namespace Vantorel
