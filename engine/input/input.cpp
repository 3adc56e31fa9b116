#include "input/input.hpp"
#include "input/input_state.hpp"

#include "core/log.hpp"

#include <SDL_keycode.h> // the key codes only: nothing of SDL is called here

#include <algorithm>
#include <cmath>
#include <set>

namespace Vantorel::Engine {

namespace InputDetail {

// Built on the first call, so it is ready even for code that runs during static initialisation.
State& S() {
    static State s;
    return s;
}

// A key may serve several actions: one press of Escape reports both Pause and Back.
std::map<std::string, std::vector<int>> DefaultBindings() {
    return {
        {"Accelerate", {SDLK_RIGHT, SDLK_d, SDLK_UP, SDLK_w}},
        {"Brake", {SDLK_LEFT, SDLK_a, SDLK_DOWN, SDLK_s}},
        {"Boost", {SDLK_SPACE}},
        {"Skill", {SDLK_LSHIFT, SDLK_RSHIFT, SDLK_f}},
        {"Pause", {SDLK_ESCAPE, SDLK_p}},
        {"Restart", {SDLK_r}},
        {"Confirm", {SDLK_RETURN, SDLK_KP_ENTER}},
        {"Back", {SDLK_ESCAPE, SDLK_BACKSPACE}},
        {"MenuNext", {SDLK_RIGHT, SDLK_d}},
        {"MenuPrevious", {SDLK_LEFT, SDLK_a}},
        {"TiltLeft", {SDLK_q}},
        {"TiltRight", {SDLK_e}},
        {"DevPanel", {SDLK_F1}},
        {"DebugOverlay", {SDLK_F3}},
        {"Fullscreen", {SDLK_F11}},
        {"Screenshot", {SDLK_F12}},
    };
}

// The pointer goes into the live vector, so it holds only until a touch is added or erased.
TouchState* FindTouch(int id) {
    for (auto& t : S().live)
        if (t.touch.fingerId == id) return &t;
    return nullptr;
}

void TouchDown(int id, glm::vec2 pos) {
    if (TouchState* existing = FindTouch(id)) { // a down without its up: restart it
        existing->touch.position = pos;
        return;
    }
    TouchState t;
    t.touch.fingerId = id;
    t.touch.position = pos;
    t.touch.phase = TouchPhase::Began;
    // Starting from the landing point, a drag within the first frame still gives a delta while the
    // phase stays Began.
    t.frameStart = pos;
    S().live.push_back(t);
}

void TouchMove(int id, glm::vec2 pos) {
    if (TouchState* t = FindTouch(id)) {
        t->touch.position = pos;
        if (t->touch.phase != TouchPhase::Began && !t->pendingEnd) t->touch.phase = TouchPhase::Moved;
    }
}

// A touch that lifts in the frame it began cannot show both phases at once, so Began stays and the
// end is parked in a pending flag for BeginFrame. Down and up in frame 1 read as Began in frame 1,
// Ended in frame 2 and gone in frame 3.
void TouchUp(int id, glm::vec2 pos, bool cancel) {
    if (TouchState* t = FindTouch(id)) {
        t->touch.position = pos;
        if (t->touch.phase == TouchPhase::Began) {
            t->pendingEnd = !cancel;
            t->pendingCancel = cancel;
        } else {
            t->touch.phase = cancel ? TouchPhase::Canceled : TouchPhase::Ended;
        }
    }
}

void RebuildView() {
    auto& s = S();
    s.view.clear();
    for (auto& t : s.live) {
        Touch out = t.touch;
        out.deltaPosition = t.touch.position - t.frameStart;
        // A finger that moved and came back within the frame has no net delta, so game code sees
        // it as Stationary.
        if (out.phase == TouchPhase::Moved && out.deltaPosition == glm::vec2(0.0f)) out.phase = TouchPhase::Stationary;
        s.view.push_back(out);
    }
}

// With a scale of 2 and a window 720 units high, (100, 700) becomes (200, 40). Until the window
// height is known it is worked out from the drawable height.
glm::vec2 MousePixels(int x, int y) {
    auto& s = S();
    int h = s.windowHeight > 0 ? s.windowHeight : int(float(Screen::height()) / s.pixelScale);
    return {float(x) * s.pixelScale, float(h - y) * s.pixelScale};
}

void ReleaseEverything() {
    auto& s = S();
    // Held keys become releases of this frame, so GetKeyUp reports them as if the key had been let
    // go.
    for (int k : s.keysHeld) s.keysUp.insert(k);
    s.keysHeld.clear();
    for (int b = 0; b < 3; ++b) {
        if (s.mouseHeld[b]) s.mouseUp[b] = true;
        s.mouseHeld[b] = false;
    }
    // TouchUp changes phases but neither adds nor removes entries, so the loop's iterators stay
    // valid.
    for (auto& t : s.live) TouchUp(t.touch.fingerId, t.touch.position, true);
}

void UpdateStandInGyro(float dt) {
    auto& s = S();
    Gyroscope& g = s.gyro;
    if (g.hardware) return;
    float before = g.tilt;
    const float maxTilt = glm::radians(45.0f), speed = glm::radians(90.0f);
    bool left = Input::GetButton("TiltLeft"), right = Input::GetButton("TiltRight");
    if (s.tiltDrag) {
        // Full tilt takes a drag of a quarter of the screen: at 1280 pixels wide the span is 320,
        // so 160 pixels to the right give 22.5 degrees.
        float span = std::max(1.0f, float(Screen::width()) * 0.25f);
        g.tilt = std::clamp((s.mouse.x - s.tiltDragStart) / span, -1.0f, 1.0f) * maxTilt;
    } else if (left != right) {
        // At 90 degrees a second, level to the 45 degree limit takes half a second. Both keys
        // together count as neither and fall through to the return below.
        g.tilt = std::clamp(g.tilt + (right ? speed : -speed) * dt, -maxTilt, maxTilt);
    } else {
        float back = speed * dt;
        // Snaps to zero once the rest is smaller than one step; subtracting a full step there
        // would swing past level and jitter.
        g.tilt = std::abs(g.tilt) <= back ? 0.0f : g.tilt - std::copysign(back, g.tilt);
    }
    // Negated to match the attitude below, which turns by -tilt about z. A zero dt gives a zero
    // rate instead of a division by zero.
    g.rotationRate = glm::vec3(0, 0, dt > 0 ? -(g.tilt - before) / dt : 0.0f);
    g.attitude = glm::angleAxis(-g.tilt, glm::vec3(0, 0, 1));
    g.gravity = glm::vec3(std::sin(g.tilt), -std::cos(g.tilt), 0);
}

} // namespace InputDetail

using namespace InputDetail;

// Key bindings are carried over, so a player's own keys survive the reset.
void Input::Reset() {
    auto bindings = S().bindings;
    S() = State();
    S().bindings = bindings.empty() ? DefaultBindings() : bindings;
}

void Input::BeginFrame(float dt) {
    auto& s = S();
    if (s.bindings.empty()) s.bindings = DefaultBindings();
    s.lastDelta = dt;
    // Touches that ended last frame are gone; the rest start the frame stationary.
    s.live.erase(std::remove_if(s.live.begin(), s.live.end(),
                                [](const TouchState& t) {
                                    return t.touch.phase == TouchPhase::Ended || t.touch.phase == TouchPhase::Canceled;
                                }),
                 s.live.end());
    // Parked ends are applied after the erase above. Applied before it, such a touch would vanish
    // without its Ended or Canceled frame.
    for (auto& t : s.live) {
        t.frameStart = t.touch.position;
        if (t.pendingEnd || t.pendingCancel) {
            t.touch.phase = t.pendingCancel ? TouchPhase::Canceled : TouchPhase::Ended;
            t.pendingEnd = t.pendingCancel = false;
        } else {
            t.touch.phase = TouchPhase::Stationary;
        }
    }
    s.keysDown.clear();
    s.keysUp.clear();
    for (int b = 0; b < 3; ++b) s.mouseDown[b] = s.mouseUp[b] = false;
    s.scroll = 0;
    RebuildView();
    UpdateStandInGyro(dt);
}

int Input::touchCount() { return int(S().view.size()); }
// An index out of range yields a default Touch, whose phase reads Began, so check touchCount()
// first. The reference points into a list that is rebuilt by BeginFrame and by events; copy the
// touch to keep it.
const Touch& Input::GetTouch(int i) {
    static const Touch none{};
    auto& v = S().view;
    return i >= 0 && i < int(v.size()) ? v[size_t(i)] : none;
}
const std::vector<Touch>& Input::touches() { return S().view; }
glm::vec2 Input::mousePosition() { return S().mouse; }
bool Input::GetMouseButton(int b) { return b >= 0 && b < 3 && S().mouseHeld[b]; }
bool Input::GetMouseButtonDown(int b) { return b >= 0 && b < 3 && S().mouseDown[b]; }
bool Input::GetMouseButtonUp(int b) { return b >= 0 && b < 3 && S().mouseUp[b]; }
float Input::mouseScrollDelta() { return S().scroll; }

bool Input::GetKey(int k) { return S().keysHeld.count(k) > 0; }
bool Input::GetKeyDown(int k) { return S().keysDown.count(k) > 0; }
bool Input::GetKeyUp(int k) { return S().keysUp.count(k) > 0; }

namespace {
template <class F> bool AnyBound(const std::string& action, F&& test) {
    auto& s = S();
    if (s.bindings.empty()) s.bindings = DefaultBindings();
    auto it = s.bindings.find(action);
    if (it == s.bindings.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(), test);
}
} // namespace

// The three queries test each bound key by itself: with D and Right both held on Accelerate,
// letting go of D reports a release while GetButton stays true.
bool Input::GetButton(const std::string& a) { return AnyBound(a, [](int k) { return GetKey(k); }); }
bool Input::GetButtonDown(const std::string& a) { return AnyBound(a, [](int k) { return GetKeyDown(k); }); }
bool Input::GetButtonUp(const std::string& a) { return AnyBound(a, [](int k) { return GetKeyUp(k); }); }
const std::map<std::string, std::vector<int>>& Input::bindings() {
    if (S().bindings.empty()) S().bindings = DefaultBindings();
    return S().bindings;
}
// The defaults are loaded first, since a map holding just this action would no longer count as
// empty and the others would stay unbound. An empty key list switches the action off.
void Input::Bind(const std::string& action, std::vector<int> keys) {
    if (S().bindings.empty()) S().bindings = DefaultBindings();
    S().bindings[action] = std::move(keys);
}
void Input::ResetBindings() { S().bindings = DefaultBindings(); }

Gyroscope& Input::gyro() { return S().gyro; }

void Input::SetWindowMetrics(float pixelScale, int windowHeight) {
    // MousePixels may divide by the scale, so zero or less becomes 1.
    S().pixelScale = pixelScale > 0 ? pixelScale : 1.0f;
    S().windowHeight = windowHeight;
}

} // namespace Vantorel::Engine
