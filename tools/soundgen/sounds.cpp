/*
 * Synthesises the game's engine loops, effects and music from oscillators, noise and filters.
 * AllSounds returns a list of recipes, and a recipe's function builds its Buffer only when called.
 * An effect starts from Make, gets layers added by helpers such as Bell, Chip, Sweep and
 * NoiseSweep or by its own loop, and ends in Done. The engine loops last exactly one second and
 * use whole frequencies, so their end meets their start, while Music mixes notes into a looped
 * stereo buffer. Random values come from seeded Noise objects, so the number and order of draws
 * are part of each sound.
 */
#include "sounds.hpp"

namespace Vantorel::SoundGen {

namespace {

// Harmonics are cut off at 0.45 of the rate, a little below the half where they would alias:
// 9922.5 Hz here and 14400 Hz for music.
constexpr int kSfxRate = 22050;
constexpr int kMusicRate = 32000;

// Runs a filter over one period of a periodic signal until it has settled, and keeps the
// last pass: the result is periodic too, so a loop made of it has no seam.
template <class F>
std::vector<float> FilterPeriodic(const std::vector<float>& x, F filter) {
    // The filter keeps its state between passes, so the end of one pass leads into the start of
    // the next. The first pass still carries the start-up transient, and later passes overwrite
    // it.
    std::vector<float> y(x.size());
    for (int pass = 0; pass < 3; ++pass)
        for (std::size_t i = 0; i < x.size(); ++i) y[i] = filter(x[i]);
    return y;
}

// ---- engines ----------------------------------------------------------------------------

struct EngineVoice {
    // Must be even when `lope` is above zero, since the lope runs at odd multiples of half this
    // rate: 28 gives 14, 42, 70 Hz and so on, while 29 would give 14.5 Hz and break the one-second
    // period.
    int firingHz;         // firing rate of the layer (whole hertz: the loop is one second)
    double brightness;    // harmonic roll-off exponent (lower = brighter)
    double formantHz;     // body resonance
    double formantWidth;  // relative width of it
    double lope;          // half-rate component: uneven firing
    double firingNoise;   // noise in each firing
    double noiseHz;       // centre of that noise
    double water;         // hull slosh (boat)
    double whine;         // gear or turbine whine level
    int whineHz;
    int wobbleHz;         // slow wobble of the whole sound
    std::uint64_t seed;
};

// Builds one second of engine from separate layers (harmonics, lope, firing noise, water), then
// sums them, saturates and levels the result. Each periodic part has to complete whole cycles in
// that second, or the loop clicks where it restarts.
Buffer EngineLoop(const EngineVoice& s) {
    const int rate = kSfxRate;
    Buffer b(rate, 1, 1.0, true);
    const std::size_t n = b.frames();
    // One generator serves the harmonic phases, the firing noise and the water, in that order, so
    // changing how many harmonics are made also changes the noise that follows.
    Noise rng(s.seed);
    std::vector<float> tone(n, 0.0f);
    const double nyquist = rate * 0.45;
    // Harmonics of the firing rate, shaped by the body resonance; fixed random phases.
    for (int k = 1; k * s.firingHz < nyquist && k <= 80; ++k) {
        const double hz = double(k) * s.firingHz;
        const double rel = (hz - s.formantHz) / (s.formantHz * s.formantWidth);
        // The resonance multiplies a harmonic by 1.35 at its centre and by about 0.35 far away.
        // With a formant of 420 Hz and width 0.8, harmonic 15 of 28 Hz sits on the centre, and
        // harmonic 3 at 84 Hz is one width below it, which gives 0.35 + 0.5 = 0.85.
        const double amp = (1.0 / std::pow(k, s.brightness)) * (0.35 + 1.0 / (1.0 + rel * rel));
        const double phase = rng.Uniform01();
        for (std::size_t i = 0; i < n; ++i) tone[i] += float(amp * std::sin(kTau * (hz * double(i) / rate + phase)));
    }
    // The half-rate lope (needs an even firing rate to stay whole).
    if (s.lope > 0)
        for (int k = 1; k <= 9; k += 2) {
            // Only odd k are used, because an even k would land on a harmonic of the firing rate
            // that the tone already has.
            const double hz = s.firingHz * k / 2.0;
            for (std::size_t i = 0; i < n; ++i) tone[i] += float(s.lope / k * std::sin(kTau * hz * double(i) / rate + k));
        }
    // Noise that bursts with every firing.
    std::vector<float> burst(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Cutting the negative half and raising to the sixth power leaves a narrow pulse around
        // each firing: 45 degrees from the crest the noise is already down to 0.125.
        const double c = std::max(0.0, std::cos(kTau * s.firingHz * double(i) / rate));
        burst[i] = rng.White() * float(std::pow(c, 6));
    }
    Biquad bp;
    bp.BandPass(s.noiseHz, 0.9, rate);
    burst = FilterPeriodic(burst, [&](float x) { return bp.Run(x); });
    // Slosh of water against the hull: low noise, swelling twice and three times a second.
    std::vector<float> water(n, 0.0f);
    if (s.water > 0) {
        for (auto& v : water) v = rng.White();
        Biquad lp;
        lp.LowPass(700, 0.7, rate);
        water = FilterPeriodic(water, [&](float x) { return lp.Run(x); });
        for (std::size_t i = 0; i < n; ++i) {
            const double t = double(i) / rate;
            // Whole cycles of 2 and 3 Hz fit the second, and the factor stays between 0.2 and 1.0,
            // so the water never falls silent.
            water[i] *= float(0.6 + 0.25 * std::sin(kTau * 2 * t) + 0.15 * std::sin(kTau * 3 * t + 1));
        }
    }
    // Dividing by the tone's highest sample makes the noise, water and whine levels mean the same
    // in each layer, whatever its number of harmonics. The value is above zero because whole sine
    // periods average to nothing.
    const double tonePeak = *std::max_element(tone.begin(), tone.end());
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double wobble = 1.0 + 0.06 * std::sin(kTau * s.wobbleHz * t);
        double v = tone[i] / tonePeak * wobble + s.firingNoise * burst[i] * 4 + s.water * water[i] * 3;
        if (s.whine > 0) v += s.whine * std::sin(kTau * s.whineHz * t);
        b.data[i] = float(v);
    }
    // A soft saturation makes it sound like an engine and not an organ.
    for (auto& v : b.data) v = float(std::tanh(1.6 * v));
    b.NormalizeRms(-15.0f, -2.0f);
    return b;
}

Buffer AircraftLoop() {
    // A propeller: a strong blade-rate buzz, a motor under it, and the air it pushes.
    const int rate = kSfxRate;
    // One second again, so blade, motor and whistle frequencies must stay whole hertz for the loop
    // to close.
    Buffer b(rate, 1, 1.0, true);
    const std::size_t n = b.frames();
    Noise rng(77);
    std::vector<float> wind(n);
    for (auto& v : wind) v = rng.White();
    Biquad bp;
    bp.BandPass(1800, 0.6, rate);
    wind = FilterPeriodic(wind, [&](float x) { return bp.Run(x); });
    // The two rates stand at 2 to 3, so they meet at 174 Hz (3 x 58 and 2 x 87), and the 1160 Hz
    // tone below is the twentieth multiple of the blade rate.
    const int blade = 58, motor = 87;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        double v = 0;
        for (int k = 1; k * blade < rate * 0.45 && k <= 40; ++k) v += std::sin(kTau * k * blade * t + k * 0.7) / std::pow(k, 0.9);
        for (int k = 1; k * motor < rate * 0.45 && k <= 30; ++k) v += 0.4 * std::sin(kTau * k * motor * t + k) / k;
        // The blades gate the wind between half and full strength, in step with the buzz.
        const double chop = 0.75 + 0.25 * std::cos(kTau * blade * t);
        v = v * 0.25 + wind[i] * 2.5 * chop + 0.05 * std::sin(kTau * 1160 * t);
        b.data[i] = float(std::tanh(1.4 * v));
    }
    // The same levels as in EngineLoop; change them together to keep the vehicles balanced.
    b.NormalizeRms(-15.0f, -2.0f);
    return b;
}

// ---- one-shots ----------------------------------------------------------------------------

// A bell-like tone: a few inharmonic partials with their own decays.
void Bell(Buffer& b, double start, double hz, double decay, float gain) {
    const double partials[][2] = {{1.0, 1.0}, {2.0, 0.5}, {3.01, 0.25}, {4.2, 0.12}};
    const std::int64_t s0 = std::llround(start * b.rate);
    // After six decay times the fundamental is down to about 0.25 percent, so stopping there is
    // not heard. The length does not depend on the buffer: WinJingle starts a bell of 2.7 s at 0.5
    // s in a buffer of 2.2 s.
    const auto len = std::int64_t(decay * 6 * b.rate);
    for (std::int64_t i = 0; i < len; ++i) {
        const double t = double(i) / b.rate;
        double v = 0;
        // Higher partials die sooner, since the ratio also scales the decay: the 4.2 partial fades
        // 4.2 times as fast as the fundamental. Partials too high for the rate are left out, so a
        // 5000 Hz bell at 22050 Hz keeps only its fundamental.
        for (auto& p : partials)
            if (hz * p[0] < b.rate * 0.45) v += p[1] * std::sin(kTau * hz * p[0] * t) * std::exp(-t * p[0] / decay);
        b.Add(s0 + i, gain * float(v) * Pluck(t, 0.002, 1e9));
    }
}

// A chip-like tone (square with soft edges) of fixed length.
void Chip(Buffer& b, double start, double length, double hz, float gain, double decay = 1e9) {
    const std::int64_t s0 = std::llround(start * b.rate);
    const auto len = std::int64_t(length * b.rate);
    double phase = 0;
    for (std::int64_t i = 0; i < len; ++i) {
        const double t = double(i) / b.rate;
        phase += hz / b.rate;
        // Attack, hold and release add up to `length` (0.003 + length - 0.013 + 0.01), so a note
        // must last at least 13 ms. The default decay of 1e9 leaves the level practically flat.
        const float env = Ahr(t, 0.003, length - 0.013, 0.01) * float(std::exp(-t / decay));
        b.Add(s0 + i, gain * env * Square(phase, hz, 5000));
    }
}

// A tone gliding from one pitch to another.
void Sweep(Buffer& b, double start, double length, double fromHz, double toHz, float gain, int shape /*0 sine 1 tri 2 saw*/,
           double attack = 0.005, double release = 0.05) {
    const std::int64_t s0 = std::llround(start * b.rate);
    const auto len = std::int64_t(length * b.rate);
    double phase = 0;
    for (std::int64_t i = 0; i < len; ++i) {
        const double t = double(i) / b.rate;
        // The glide is even in musical steps, not in hertz: from 220 to 880 Hz it passes 440 at
        // half time. Both ends must be above zero for the ratio to work.
        const double hz = fromHz * std::pow(toHz / fromHz, t / length);
        // The phase is summed frame by frame because the pitch moves; computing it as hz * t would
        // bend the glide away from the wanted frequency.
        phase += hz / b.rate;
        float v = shape == 0 ? float(std::sin(kTau * phase)) : shape == 1 ? Tri(phase, hz, 6000) : Saw(phase, hz, 6000);
        // The hold is whatever attack and release leave over, and is kept at zero when they use up
        // the whole length.
        b.Add(s0 + i, gain * v * Ahr(t, attack, std::max(0.0, length - attack - release), release));
    }
}

// Band-passed noise whose centre glides: whooshes, splashes, puffs.
void NoiseSweep(Buffer& b, double start, double length, double fromHz, double toHz, double q, float gain, std::uint64_t seed,
                double attack = 0.02, double release = 0.1) {
    Noise rng(seed);
    Biquad f;
    const std::int64_t s0 = std::llround(start * b.rate);
    const auto len = std::int64_t(length * b.rate);
    for (std::int64_t i = 0; i < len; ++i) {
        const double t = double(i) / b.rate;
        // The centre is moved once in 32 frames, about 1.5 ms at 22050 Hz, which saves recomputing
        // the coefficients for each sample. Frame 0 is included, so the filter is set up before
        // its first use.
        if (i % 32 == 0) f.BandPass(fromHz * std::pow(toHz / fromHz, t / length), q, b.rate);
        b.Add(s0 + i, gain * f.Run(rng.White()) * Ahr(t, attack, std::max(0.0, length - attack - release), release));
    }
}

Buffer Make(double seconds) { return Buffer(kSfxRate, 1, seconds); }
// Takes the buffer by value and returns the finished copy. The peak is set after the fade, so a
// peak inside the faded tail does not hold the level down. Samples are indexed by frame, which
// holds for the mono buffers of Make.
Buffer Done(Buffer b, float peakDb = -3.0f) {
    // Whatever still rings at the end fades out over 15 ms instead of stopping dead.
    const std::size_t fade = std::min(b.frames(), std::size_t(0.015 * b.rate));
    for (std::size_t i = 0; i < fade; ++i) b.data[b.frames() - 1 - i] *= float(i) / float(fade);
    b.NormalizePeak(peakDb);
    return b;
}

// Two notes back to back, the second a fourth higher and dying away, with a faint bell an octave
// above the second (100 against 88).
Buffer Coin() {
    auto b = Make(0.45);
    Chip(b, 0.0, 0.07, NoteHz(83), 0.5f); // B5
    Chip(b, 0.07, 0.35, NoteHz(88), 0.5f, 0.12); // E6
    Bell(b, 0.07, NoteHz(100), 0.05, 0.15f);
    return Done(b, -4);
}

Buffer FuelPickUp() {
    auto b = Make(0.55);
    Sweep(b, 0.0, 0.30, 260, 820, 0.6f, 1);
    // Each bubble starts higher than the one before: the first glides from 500 to 1100 Hz, the
    // fourth from 1040 to 1760 Hz.
    for (int i = 0; i < 4; ++i) Sweep(b, 0.05 + i * 0.08, 0.06, 500 + i * 180, 1100 + i * 220, 0.25f, 0, 0.003, 0.03); // bubbles
    Bell(b, 0.28, NoteHz(84), 0.08, 0.35f);
    return Done(b);
}

Buffer FuelFlash() {
    // The low-fuel warning that flashes with the gauge: two urgent beeps.
    auto b = Make(0.42);
    Chip(b, 0.0, 0.12, 880, 0.5f);
    Chip(b, 0.2, 0.12, 880, 0.5f);
    // The quieter pair sits a fifth above 880 Hz and shares its timing, so each beep is heard as
    // one brighter tone.
    Chip(b, 0.0, 0.12, 1318.5, 0.2f);
    Chip(b, 0.2, 0.12, 1318.5, 0.2f);
    return Done(b, -5);
}

Buffer UiClick() {
    auto b = Make(0.06);
    // The attack of half a millisecond is only about 11 frames, which is what makes this a click.
    NoiseSweep(b, 0, 0.02, 3500, 2500, 1.5, 1.0f, 5, 0.0005, 0.015);
    Sweep(b, 0, 0.03, 1900, 1500, 0.5f, 0, 0.0005, 0.025);
    return Done(b, -6);
}

Buffer PopupOpen() {
    auto b = Make(0.3);
    NoiseSweep(b, 0, 0.22, 500, 2600, 2.0, 0.6f, 11, 0.03, 0.1);
    Sweep(b, 0.02, 0.2, 520, 1040, 0.3f, 1, 0.01, 0.12);
    return Done(b, -6);
}

// PopupOpen turned round: the tone falls an octave from 1040 to 520 Hz where the other rises, and
// the whole is a little shorter.
Buffer PopupClose() {
    auto b = Make(0.25);
    NoiseSweep(b, 0, 0.18, 2400, 500, 2.0, 0.6f, 12, 0.01, 0.1);
    Sweep(b, 0.0, 0.16, 1040, 520, 0.3f, 1, 0.005, 0.1);
    return Done(b, -6);
}

// Starts one bell per `step` seconds without waiting for the last to end, so notes with a long
// decay ring into a chord.
void Arpeggio(Buffer& b, double start, double step, const std::vector<int>& notes, double decay, float gain) {
    for (std::size_t i = 0; i < notes.size(); ++i) Bell(b, start + double(i) * step, NoteHz(notes[i]), decay, gain);
}

Buffer WinJingle() {
    auto b = Make(2.2);
    Arpeggio(b, 0.0, 0.11, {72, 76, 79, 84}, 0.15, 0.5f);
    for (int n : {72, 76, 79, 84}) Bell(b, 0.5, NoteHz(n), 0.45, 0.3f);
    // With equal start and end pitch the ratio in Sweep is 1, so it serves as a plain steady tone
    // here, holding root and fifth under the bells.
    for (int n : {60, 67}) Sweep(b, 0.5, 1.4, NoteHz(n), NoteHz(n), 0.25f, 1, 0.01, 1.0);
    return Done(b);
}

Buffer LossJingle() {
    auto b = Make(1.9);
    const int notes[] = {67, 66, 65, 64};
    // The first three notes step down by semitones for 0.26 s each; the fourth lasts a second and
    // sags by 3 percent, about half a semitone. It starts at 0.84 s, together with the low saw
    // below.
    for (int i = 0; i < 4; ++i) Sweep(b, i * 0.28, i == 3 ? 1.0 : 0.26, NoteHz(notes[i]), NoteHz(notes[i]) * (i == 3 ? 0.97 : 1.0), 0.45f, 1, 0.01, i == 3 ? 0.7 : 0.08);
    Sweep(b, 0.84, 1.0, NoteHz(40), NoteHz(39), 0.35f, 2, 0.01, 0.7);
    return Done(b);
}

Buffer ZoneTooSoon() {
    auto b = Make(0.35);
    Sweep(b, 0, 0.3, 200, 120, 0.6f, 2, 0.005, 0.1);
    return Done(b, -5);
}

Buffer ZoneGood() {
    auto b = Make(0.45);
    Bell(b, 0, NoteHz(79), 0.12, 0.5f);
    Bell(b, 0, NoteHz(86), 0.08, 0.2f);
    return Done(b, -4);
}

Buffer ZonePerfect() {
    auto b = Make(0.75);
    Bell(b, 0, NoteHz(84), 0.12, 0.5f);
    Bell(b, 0.08, NoteHz(91), 0.18, 0.5f);
    Noise rng(31);
    // Picks notes from the octave above 96 at random; the fixed seed makes it the same sparkle on
    // each build.
    for (int i = 0; i < 10; ++i) Bell(b, 0.12 + 0.04 * i, NoteHz(96 + int(rng.Uniform01() * 12)), 0.04, 0.12f); // sparkle
    return Done(b);
}

Buffer LevelUp() {
    auto b = Make(1.5);
    Arpeggio(b, 0, 0.08, {67, 71, 74, 79, 83, 86}, 0.12, 0.45f);
    for (int n : {79, 83, 86, 91}) Bell(b, 0.5, NoteHz(n), 0.35, 0.25f);
    Sweep(b, 0.0, 0.5, 300, 1200, 0.15f, 2, 0.05, 0.2);
    return Done(b);
}

// ---- skills --------------------------------------------------------------------------------

Buffer SkillActivate() {
    // Rises two octaves from 220 to 880 Hz; SkillEnd falls over the same range, so the two are
    // heard as a pair.
    auto b = Make(0.7);
    Sweep(b, 0, 0.5, 220, 880, 0.4f, 2, 0.02, 0.2);
    NoiseSweep(b, 0, 0.5, 400, 4000, 1.5, 0.5f, 41);
    Bell(b, 0.45, NoteHz(88), 0.08, 0.3f);
    return Done(b);
}

Buffer SkillEnd() {
    auto b = Make(0.6);
    Sweep(b, 0, 0.5, 880, 220, 0.4f, 1, 0.01, 0.3);
    NoiseSweep(b, 0, 0.4, 3000, 400, 1.5, 0.3f, 42);
    return Done(b, -4);
}

Buffer Supercharger() {
    auto b = Make(1.1);
    Sweep(b, 0, 0.9, 900, 3200, 0.3f, 0, 0.1, 0.3);  // turbo whistle
    NoiseSweep(b, 0, 1.0, 300, 2500, 1.0, 0.8f, 43, 0.05, 0.4);
    Sweep(b, 0, 0.9, 70, 140, 0.5f, 2, 0.05, 0.4);   // the engine pushing
    return Done(b);
}

Buffer CoinMagnet() {
    auto b = Make(0.9);
    const auto len = std::int64_t(0.9 * b.rate);
    for (std::int64_t i = 0; i < len; ++i) {
        const double t = double(i) / b.rate;
        const double wob = 1 + 0.5 * std::sin(kTau * 7 * t);
        // The envelope adds up to 0.88 s, which ends the hum just inside the 0.9 s buffer.
        b.Add(i, 0.4f * float(std::sin(kTau * 180 * t) * wob + 0.3 * std::sin(kTau * 540 * t * (1 + 0.002 * std::sin(kTau * 5 * t)))) *
                     Ahr(t, 0.08, 0.5, 0.3));
    }
    Sweep(b, 0.1, 0.7, 600, 1500, 0.15f, 0, 0.1, 0.3);
    return Done(b, -4);
}

Buffer CoinShower() {
    auto b = Make(1.0);
    Noise rng(44);
    for (int i = 0; i < 9; ++i) {
        // Up to 20 ms of jitter on the 70 ms grid keeps the coins from sounding mechanical.
        const double t = 0.07 * i + 0.02 * rng.Uniform01();
        // The two-note figure of Coin, shifted by 0, 2 or 4 semitones in turn.
        Chip(b, t, 0.05, NoteHz(83 + (i % 3) * 2), 0.25f);
        Chip(b, t + 0.05, 0.15, NoteHz(88 + (i % 3) * 2), 0.25f, 0.06);
    }
    return Done(b);
}

Buffer DeepFreeze() {
    auto b = Make(1.1);
    Noise rng(45);
    for (int i = 0; i < 28; ++i) Bell(b, 0.03 * i, 2000 + 3000 * rng.Uniform01(), 0.05 + 0.05 * rng.Uniform01(), 0.12f);
    NoiseSweep(b, 0, 1.0, 6000, 3000, 3.0, 0.3f, 46, 0.05, 0.6);
    Sweep(b, 0, 0.9, NoteHz(93), NoteHz(81), 0.12f, 0, 0.02, 0.6);
    return Done(b, -4);
}

Buffer Splash() {
    auto b = Make(0.9);
    NoiseSweep(b, 0, 0.5, 2500, 500, 0.8, 1.0f, 47, 0.005, 0.35);
    Noise rng(48);
    for (int i = 0; i < 8; ++i) {
        // The jitter is smaller than the 70 ms spacing, so the bubbles stay in order and the last
        // ends by 0.72 s.
        const double t = 0.15 + 0.07 * i + 0.03 * rng.Uniform01();
        const double hz = 400 + 500 * rng.Uniform01();
        Sweep(b, t, 0.05, hz, hz * 1.8, 0.2f, 0, 0.003, 0.03); // bubbles rising
    }
    return Done(b);
}

Buffer JumpBoing() {
    auto b = Make(0.5);
    const auto len = std::int64_t(0.45 * b.rate);
    double phase = 0;
    for (std::int64_t i = 0; i < len; ++i) {
        const double t = double(i) / b.rate;
        // Leaving out the wobble of 25 Hz, the pitch climbs from 150 towards 650 Hz and is at
        // about 466 Hz after 0.08 s.
        const double hz = 150 + 500 * (1 - std::exp(-t / 0.08)) + 25 * std::sin(kTau * 18 * t);
        phase += hz / b.rate;
        b.Add(i, 0.6f * Tri(phase, hz, 6000) * Pluck(t, 0.003, 0.15));
    }
    return Done(b);
}

Buffer Leap() {
    auto b = Make(0.7);
    NoiseSweep(b, 0, 0.6, 300, 3000, 1.2, 1.0f, 49, 0.1, 0.3);
    Sweep(b, 0.05, 0.5, 200, 700, 0.25f, 1, 0.05, 0.3);
    return Done(b, -4);
}

Buffer Shield() {
    auto b = Make(1.1);
    const int chord[] = {72, 76, 79, 83};
    const auto len = std::int64_t(1.0 * b.rate);
    for (int n : chord)
        for (std::int64_t i = 0; i < len; ++i) {
            const double t = double(i) / b.rate;
            // The note number shifts the tremolo's phase, so the four notes do not pulse together;
            // the level moves between 0.4 and 1.0.
            const double trem = 0.7 + 0.3 * std::sin(kTau * 9 * t + n);
            b.Add(i, 0.2f * float(std::sin(kTau * NoteHz(n) * t) * trem) * Ahr(t, 0.15, 0.45, 0.4));
        }
    NoiseSweep(b, 0, 0.4, 1000, 5000, 2.0, 0.3f, 50);
    return Done(b, -4);
}

Buffer SoftLanding() {
    auto b = Make(0.8);
    NoiseSweep(b, 0, 0.35, 900, 300, 0.7, 0.8f, 51, 0.01, 0.25); // a soft puff
    Bell(b, 0.15, NoteHz(79), 0.15, 0.3f);
    Bell(b, 0.25, NoteHz(84), 0.2, 0.3f);
    return Done(b, -4);
}

Buffer Repair() {
    auto b = Make(0.9);
    // Each tick has its own seed (52 to 57), so the ratchet is not one sample repeated six times.
    for (int i = 0; i < 6; ++i) NoiseSweep(b, 0.06 * i, 0.025, 3000, 2000, 3.0, 0.9f, 52 + std::uint64_t(i), 0.001, 0.02); // ratchet
    Bell(b, 0.4, NoteHz(84), 0.15, 0.5f);
    Bell(b, 0.4, NoteHz(88), 0.15, 0.3f);
    return Done(b);
}

Buffer StuntExpert() {
    auto b = Make(0.8);
    Arpeggio(b, 0, 0.06, {72, 79, 84, 88}, 0.1, 0.4f);
    NoiseSweep(b, 0, 0.3, 1000, 6000, 2.0, 0.3f, 60);
    return Done(b);
}

Buffer Upgrade() {
    auto b = Make(1.2);
    Sweep(b, 0, 0.6, 200, 1600, 0.3f, 2, 0.05, 0.2);
    for (int n : {76, 83, 88}) Bell(b, 0.55, NoteHz(n), 0.25, 0.3f);
    return Done(b);
}

Buffer ErrorBuzz() {
    auto b = Make(0.45);
    Chip(b, 0, 0.16, 196, 0.5f);
    Chip(b, 0.2, 0.22, 147, 0.5f);
    return Done(b, -5);
}

// ---- the vehicles' other sounds -------------------------------------------------------------

Buffer BrakeSqueal() {
    auto b = Make(1.0);
    Noise rng(61);
    const auto len = std::int64_t(0.95 * b.rate);
    double phase = 0;
    Biquad hp;
    hp.HighPass(1500, 0.7, b.rate);
    for (std::int64_t i = 0; i < len; ++i) {
        const double t = double(i) / b.rate;
        // The pitch wavers by 1.2 percent eleven times a second while it sinks by 4 percent per
        // second, starting from 2750 Hz.
        const double hz = 2750 * (1 + 0.012 * std::sin(kTau * 11 * t)) * (1 - 0.04 * t);
        phase += hz / b.rate;
        // The overtone is taken from the same running phase, so it stays locked to the gliding
        // pitch.
        const double squeal = std::sin(kTau * phase) + 0.3 * std::sin(kTau * 2 * phase + 0.5);
        const double grit = hp.Run(rng.White()) * 0.35;
        b.Add(i, float((squeal * 0.5 + grit) * Ahr(t, 0.03, 0.55, 0.37)));
    }
    return Done(b, -5);
}

Buffer LandingThud() {
    auto b = Make(0.55);
    const auto len = std::int64_t(0.5 * b.rate);
    double phase = 0;
    for (std::int64_t i = 0; i < len; ++i) {
        const double t = double(i) / b.rate;
        // Drops from 110 Hz towards 40 Hz and is near 66 Hz after 0.04 s, which gives the thump
        // its weight.
        const double hz = 40 + 70 * std::exp(-t / 0.04);
        phase += hz / b.rate;
        b.Add(i, float(std::sin(kTau * phase)) * Pluck(t, 0.002, 0.12));
    }
    NoiseSweep(b, 0, 0.12, 900, 200, 0.7, 0.9f, 62, 0.001, 0.1);          // impact
    for (int i = 0; i < 3; ++i) NoiseSweep(b, 0.05 + 0.045 * i, 0.03, 2500, 1800, 4.0, 0.25f, 63 + std::uint64_t(i), 0.001, 0.025); // rattle
    // The highest peak of the one-shots.
    return Done(b, -2);
}

// ---- music -------------------------------------------------------------------------------

struct Tune {
    int bpm;
    int root;                          // MIDI note of the key
    // Needs at least one bar, and no bar may be empty: the bar count sets the length of the tune
    // and the bass reads each chord's first note. Values may be negative, for roots below the key.
    std::vector<std::vector<int>> chords; // one per bar: semitones above the root
    int leadVoice;                     // 0 bell, 1 chip, 2 pluck (plucked string)
    int bassVoice;                     // 0 round, 1 saw
    int drums;                         // 0 none/soft, 1 light, 2 driving
    float padLevel;
    // Must not be empty, as its size is used as a divisor. Since a negative value means a rest,
    // the lead cannot go below the root.
    std::vector<int> melody;           // eighth notes over two bars, -1 rest, semitones above the root
    std::uint64_t seed;
};

// A plucked string (Karplus-Strong), written into a looped buffer.
void PluckString(Buffer& b, std::int64_t start, double hz, double seconds, float gain, float pan, Noise& rng) {
    // The delay line's length sets the pitch and is a whole number of frames, so notes are
    // slightly off: 440 Hz at 32000 Hz gives 73 frames, which is 438.4 Hz. At least two slots are
    // needed for the averaging below.
    const auto period = std::max<std::size_t>(2, std::size_t(std::llround(b.rate / hz)));
    std::vector<float> line(period);
    for (auto& v : line) v = rng.White();
    Buffer note(b.rate, 1, seconds);
    for (std::size_t i = 0; i < note.frames(); ++i) {
        const std::size_t k = i % period;
        const float out = line[k];
        // Averaging neighbours dulls the string on each round, so high harmonics fade first, and 2
        // x 0.497 = 0.994 makes the whole die away slowly.
        line[k] = 0.497f * (line[k] + line[(k + 1) % period]);
        note.data[i] = out * Ahr(double(i) / b.rate, 0.0, seconds - 0.05, 0.05);
    }
    b.Mix(note, start, gain, pan);
}

// Renders the note into a mono scratch buffer and mixes it in at `start`. Voices other than 0 and
// 2 play as Chip. Only the plucked string draws from `rng`, so changing a tune's lead voice also
// changes the noise of its drums.
void Voice(Buffer& b, int voice, std::int64_t start, double hz, double length, float gain, float pan, Noise& rng) {
    if (voice == 2) {
        PluckString(b, start, hz, length + 0.4, gain * 1.4f, pan, rng);
        return;
    }
    // The extra half second lets a bell ring on past its written length.
    Buffer note(b.rate, 1, length + 0.5);
    if (voice == 0) Bell(note, 0, hz, 0.25, 1.0f);
    else Chip(note, 0, length, hz, 0.6f, 0.4);
    b.Mix(note, start, gain, pan);
}

void Drum(Buffer& b, int kind, std::int64_t start, float gain, Noise& rng) {
    Buffer hit(b.rate, 1, 0.3);
    if (kind == 0) { // kick
        double phase = 0;
        for (std::size_t i = 0; i < hit.frames(); ++i) {
            const double t = double(i) / b.rate;
            // The pitch falls from 135 towards 45 Hz within a few hundredths of a second; that
            // drop is the beat of the kick.
            const double hz = 45 + 90 * std::exp(-t / 0.03);
            phase += hz / b.rate;
            hit.data[i] = float(std::sin(kTau * phase)) * Pluck(t, 0.001, 0.09);
        }
    } else if (kind == 1) { // snare
        Biquad bp;
        bp.BandPass(1800, 0.8, b.rate);
        for (std::size_t i = 0; i < hit.frames(); ++i) {
            const double t = double(i) / b.rate;
            hit.data[i] = (bp.Run(rng.White()) * 1.5f + 0.4f * float(std::sin(kTau * 190 * t))) * Pluck(t, 0.001, 0.06);
        }
    } else { // hat or shaker
        // A new filter for each hit, so no ringing is carried over from the one before.
        Biquad hp;
        hp.HighPass(7000, 0.7, b.rate);
        for (std::size_t i = 0; i < hit.frames(); ++i) hit.data[i] = hp.Run(rng.White()) * Pluck(double(i) / b.rate, 0.001, 0.02);
    }
    b.Mix(hit, start, gain, kind == 2 ? 0.3f : 0.0f);
}

// Goes through the tune bar by bar, mixing pad, bass, melody and drums into one stereo buffer.
// Length follows from the chords: 8 bars at 100 bpm are 32 beats of 0.6 s, or 19.2 s. All parts
// share one generator, so adding or removing a random draw changes what comes after it.
Buffer Music(const Tune& tune) {
    const double beat = 60.0 / tune.bpm;
    const int bars = int(tune.chords.size());
    Buffer b(kMusicRate, 2, bars * 4 * beat, true);
    Noise rng(tune.seed);
    // Rounds from the absolute beat each time. A beat at 124 bpm is 15483.87 frames, so adding up
    // rounded beats would slowly drift.
    auto at = [&](double beats) { return std::int64_t(std::llround(beats * beat * b.rate)); };
    for (int bar = 0; bar < bars; ++bar) {
        const auto& chord = tune.chords[std::size_t(bar)];
        const double b0 = bar * 4.0;
        // Pad: the chord held through the bar, a little apart left and right.
        if (tune.padLevel > 0) {
            // The pad is 0.3 s longer than the bar, which lets its release overlap the attack of
            // the next chord.
            Buffer pad(b.rate, 1, 4 * beat + 0.3);
            for (std::size_t c = 0; c < chord.size(); ++c) {
                const double hz = NoteHz(tune.root + 12 + chord[c]);
                // Random starting phases keep the chord's notes from peaking together at the start
                // of each bar.
                double phase = rng.Uniform01();
                for (std::size_t i = 0; i < pad.frames(); ++i) {
                    const double t = double(i) / b.rate;
                    phase += hz * (1 + 0.002 * std::sin(kTau * 0.5 * t + double(c))) / b.rate;
                    pad.data[i] += 0.3f * Tri(phase, hz, 3000) * Ahr(t, 0.3, 4 * beat - 0.3, 0.3);
                }
            }
            b.Mix(pad, at(b0), tune.padLevel, bar % 2 ? 0.2f : -0.2f);
        }
        // Bass: root on the beat, fifth on the off-beats of beats 2 and 4.
        for (int q = 0; q < 4; ++q) {
            // For a root of 60 and a chord starting at -3, this plays 45 on beats 1 and 3 and 52
            // on beats 2 and 4.
            const int note = tune.root - 12 + chord[0] + (q % 2 ? 7 : 0);
            Buffer bass(b.rate, 1, beat);
            const double hz = NoteHz(note);
            Biquad lp;
            lp.LowPass(tune.bassVoice ? 900 : 400, 1.2, b.rate);
            double phase = 0;
            for (std::size_t i = 0; i < bass.frames(); ++i) {
                const double t = double(i) / b.rate;
                phase += hz / b.rate;
                const float osc = tune.bassVoice ? Saw(phase, hz, 4000) : float(std::sin(kTau * phase) + 0.3 * std::sin(2 * kTau * phase));
                // Attack, hold and release take 95 percent of the beat plus 5 ms, so each bass
                // note has ended before the next starts.
                bass.data[i] = lp.Run(osc) * Ahr(t, 0.005, beat * 0.7, beat * 0.25);
            }
            b.Mix(bass, at(b0 + q), 0.5f);
        }
        // Melody: two bars of eighth notes, played over each pair of bars, an octave up on
        // the second pair of every four.
        for (int e = 0; e < 8; ++e) {
            // Odd bars read the second half of the melody: counting from 0, bar 3 at e = 2 plays
            // entry 10. The modulo lets a shorter melody repeat.
            const std::size_t idx = std::size_t((bar % 2) * 8 + e) % tune.melody.size();
            const int m = tune.melody[idx];
            if (m < 0) continue;
            // Counting from 0, bars 2, 3, 6 and 7 are the raised ones.
            const int octave = (bar / 2) % 2 ? 12 : 0;
            Voice(b, tune.leadVoice, at(b0 + e * 0.5), NoteHz(tune.root + 12 + m + octave), beat * 0.5, 0.35f, 0.1f, rng);
        }
        // Drums.
        if (tune.drums > 0) {
            for (int q = 0; q < 4; ++q) {
                // The driving pattern kicks on all four beats, the light one on beats 1 and 3
                // only; both put the snare on beats 2 and 4.
                if (tune.drums == 2 || q % 2 == 0) Drum(b, 0, at(b0 + q), 0.8f, rng);
                if (q % 2 == 1) Drum(b, 1, at(b0 + q), tune.drums == 2 ? 0.5f : 0.3f, rng);
            }
            for (int e = 0; e < 8; ++e) Drum(b, 2, at(b0 + e * 0.5), e % 2 ? 0.25f : 0.15f, rng);
        } else {
            // Tunes marked 0 still get a soft kick on beats 1 and 3.
            for (int q = 0; q < 4; q += 2) Drum(b, 0, at(b0 + q), 0.35f, rng);
        }
    }
    b.NormalizeRms(-19.0f, -1.5f);
    return b;
}

// The urban car's boost tried in the White zone: two dull, low ticks of a gear that will
// not go in yet (quieter than the zone sounds, so a player who taps early is told, not scolded).
Buffer ZoneMiss() {
    auto b = Make(0.22);
    for (double at : {0.0, 0.09}) {
        // Both ticks use seed 4, so their noise is identical.
        NoiseSweep(b, at, 0.025, 1400, 900, 1.2, 0.6f, 4, 0.0005, 0.02);
        Sweep(b, at, 0.05, 320, 240, 0.45f, 1, 0.001, 0.04);
    }
    return Done(b, -9);
}

} // namespace

// Paths carry no extension, as the caller adds it according to the encoding. The names are what
// the sound database is keyed by, so renaming one changes its entry there.
std::vector<SoundRecipe> AllSounds() {
    auto wav = [](std::string name, std::string path, std::function<Buffer()> f) { return SoundRecipe{std::move(name), std::move(path), Encoding::Wav16, std::move(f)}; };
    auto ogg = [](std::string name, std::string path, std::function<Buffer()> f) { return SoundRecipe{std::move(name), std::move(path), Encoding::Vorbis, std::move(f)}; };
    std::vector<SoundRecipe> all;

    // Engine layers: firing Hz, brightness, formant, width, lope, firing noise, noise Hz, water, whine, whine Hz, wobble, seed.
    struct Layer {
        const char* vehicle;
        const char* name;
        EngineVoice voice;
    };
    // Firing rates are even wherever there is a lope, and each whine is a whole multiple of its
    // firing rate (1312 = 16 x 82, 2736 = 24 x 114), so it blends with the harmonics.
    const Layer layers[] = {
        {"Forest", "idle", {28, 1.1, 420, 0.8, 0.35, 0.25, 500, 0, 0, 0, 3, 101}},
        {"Forest", "low", {46, 1.0, 620, 0.9, 0.25, 0.30, 800, 0, 0, 0, 4, 102}},
        {"Forest", "high", {82, 0.9, 900, 1.0, 0.15, 0.35, 1300, 0, 0.02, 1312, 5, 103}},
        {"Urban", "idle", {36, 0.9, 700, 0.7, 0.25, 0.15, 900, 0, 0, 0, 3, 201}},
        {"Urban", "low", {62, 0.8, 1100, 0.8, 0.15, 0.20, 1500, 0, 0.02, 1860, 4, 202}},
        {"Urban", "high", {114, 0.7, 1700, 0.9, 0.10, 0.25, 2400, 0, 0.04, 2736, 6, 203}},
        {"Boat", "idle", {24, 1.2, 350, 0.8, 0.30, 0.15, 400, 0.5, 0, 0, 2, 301}},
        {"Boat", "low", {40, 1.1, 500, 0.9, 0.20, 0.20, 700, 0.6, 0, 0, 3, 302}},
        {"Boat", "high", {70, 1.0, 800, 1.0, 0.10, 0.25, 1100, 0.7, 0.02, 1400, 4, 303}},
    };
    for (const Layer& l : layers) {
        std::string lower = l.vehicle;
        for (auto& ch : lower) ch = char(std::tolower(ch));
        std::string cap = l.name;
        cap[0] = char(std::toupper(cap[0]));
        // "Forest" and "idle" become ForestEngineIdle at Sounds/Engines/forest_idle. The voice is
        // copied into the lambda because `layers` is gone by the time the recipe runs.
        all.push_back(wav(std::string(l.vehicle) + "Engine" + cap, "Sounds/Engines/" + lower + "_" + l.name, [s = l.voice] { return EngineLoop(s); }));
    }
    all.push_back(wav("AircraftEngine", "Sounds/Engines/aircraft", AircraftLoop));
    all.push_back(wav("BrakeSqueal", "Sounds/brake_squeal", BrakeSqueal));
    all.push_back(wav("LandingThud", "Sounds/landing_thud", LandingThud));

    all.push_back(wav("Coin", "Sounds/coin", Coin));
    all.push_back(wav("FuelPickUp", "Sounds/fuel_pickup", FuelPickUp));
    all.push_back(wav("FuelFlash", "Sounds/fuel_flash", FuelFlash));
    all.push_back(wav("UIClick", "Sounds/ui_click", UiClick));
    all.push_back(wav("PopupOpen", "Sounds/popup_open", PopupOpen));
    all.push_back(wav("PopupClose", "Sounds/popup_close", PopupClose));
    all.push_back(wav("Win", "Sounds/win", WinJingle));
    all.push_back(wav("Loss", "Sounds/loss", LossJingle));
    all.push_back(wav("ZoneTooSoon", "Sounds/zone_too_soon", ZoneTooSoon));
    all.push_back(wav("ZoneGood", "Sounds/zone_good", ZoneGood));
    all.push_back(wav("ZonePerfect", "Sounds/zone_perfect", ZonePerfect));
    all.push_back(wav("LevelUp", "Sounds/level_up", LevelUp));
    all.push_back(wav("Upgrade", "Sounds/upgrade", Upgrade));
    all.push_back(wav("QrFailure", "Sounds/qr_failure", ErrorBuzz));

    all.push_back(wav("SkillActivate", "Sounds/Skills/activate", SkillActivate));
    all.push_back(wav("SkillEnd", "Sounds/Skills/end", SkillEnd));
    all.push_back(wav("Supercharger", "Sounds/Skills/supercharger", Supercharger));
    all.push_back(wav("CoinMagnet", "Sounds/Skills/coin_magnet", CoinMagnet));
    all.push_back(wav("CoinMultiply", "Sounds/Skills/coin_shower", CoinShower));
    all.push_back(wav("DeepFreeze", "Sounds/Skills/deep_freeze", DeepFreeze));
    all.push_back(wav("Dive", "Sounds/Skills/splash", Splash));
    all.push_back(wav("Jump", "Sounds/Skills/jump", JumpBoing));
    all.push_back(wav("Leap", "Sounds/Skills/leap", Leap));
    all.push_back(wav("Protection", "Sounds/Skills/shield", Shield));
    all.push_back(wav("SoftLanding", "Sounds/Skills/soft_landing", SoftLanding));
    all.push_back(wav("InstantRepair", "Sounds/Skills/repair", Repair));
    all.push_back(wav("StuntExpert", "Sounds/Skills/stunt", StuntExpert));

    // Eighth-note melodies over two bars, in semitones above the key (-1 = rest).
    const Tune menu{100, 60, {{0, 4, 7}, {-3, 0, 4}, {5, 9, 12}, {7, 11, 14}, {0, 4, 7}, {-3, 0, 4}, {5, 9, 12}, {7, 11, 14}}, 0, 0, 0, 0.35f,
                    {0, -1, 4, 7, 12, -1, 7, 4, 9, -1, 7, 4, 2, -1, 4, -1}, 401};
    const Tune forest{112, 55, {{0, 4, 7}, {5, 9, 12}, {-3, 0, 4}, {7, 11, 14}, {0, 4, 7}, {5, 9, 12}, {2, 5, 9}, {7, 11, 14}}, 2, 0, 1, 0.15f,
                      {0, 2, 4, 7, 4, 2, 0, -1, 5, 4, 2, 4, 7, -1, 2, -1}, 402};
    // The melody rests on each even entry, so the lead is heard only between the beats.
    const Tune water{96, 53, {{0, 4, 7}, {-5, -1, 2}, {-3, 0, 4}, {-7, -3, 0}, {0, 4, 7}, {-5, -1, 2}, {2, 5, 9}, {-5, -1, 2}}, 0, 0, 1, 0.3f,
                     {-1, 7, -1, 9, -1, 12, -1, 9, -1, 7, -1, 4, -1, 2, -1, 4}, 403};
    // Minor chords on the root, saw bass and the driving drums; 8 bars at 124 bpm make a loop of
    // about 15.5 s.
    const Tune urban{124, 57, {{0, 3, 7}, {0, 3, 7}, {-4, 0, 3}, {-2, 2, 5}, {0, 3, 7}, {0, 3, 7}, {-4, 0, 3}, {-5, -1, 2}}, 1, 1, 2, 0.1f,
                     {0, 0, 12, 0, 10, 0, 7, -1, 0, 0, 12, 0, 15, 14, 12, 10}, 404};
    const Tune air{108, 62, {{0, 4, 7}, {7, 11, 14}, {-3, 0, 4}, {5, 9, 12}, {0, 4, 7}, {7, 11, 14}, {-3, 0, 4}, {5, 9, 12}}, 0, 0, 1, 0.4f,
                   {12, -1, 11, 9, 7, -1, 4, -1, 5, 7, 9, -1, 7, -1, -1, -1}, 405};
    // The tunes are captured by value, since these locals no longer exist when make() is called.
    all.push_back(ogg("MusicMenu", "Sounds/Music/menu", [menu] { return Music(menu); }));
    all.push_back(ogg("MusicForest", "Sounds/Music/forest", [forest] { return Music(forest); }));
    all.push_back(ogg("MusicWater", "Sounds/Music/water", [water] { return Music(water); }));
    all.push_back(ogg("MusicUrban", "Sounds/Music/urban", [urban] { return Music(urban); }));
    all.push_back(ogg("MusicAir", "Sounds/Music/air", [air] { return Music(air); }));
    // Serial numbers are counted along this list, so a recipe placed before the music changes the
    // bytes of the Ogg files after it; one added at the end does not.
    all.push_back(wav("ZoneMiss", "Sounds/zone_miss", ZoneMiss));
    return all;
}

} // namespace Vantorel::SoundGen
