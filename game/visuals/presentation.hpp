#pragma once
// Whether anyone sees or hears the game: a window draws it (a renderer exists), or its
// sound goes somewhere (a real output, or a loopback device that keeps what it mixes, as
// `vantorel-sim level --audio-out` does). The vehicle's sounds and effects and the parallax
// background do their per-frame work only while someone does; a headless run plays the same
// without it (none of them touches the physics or the result: the physics queries of the
// shadows and surface sensors only read).
//
// The benchmarks and tests can say so themselves (Force), to time or check that work
// without a window.
#include <optional>

namespace Vantorel::Visuals::Presentation {

// A window draws the game.
bool Seen();
// The game's sound is heard or kept.
bool Heard();
// Overrides both (nullopt: as the process has it).
void Force(std::optional<bool> presented);

} // namespace Vantorel::Visuals::Presentation
