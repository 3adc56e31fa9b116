#pragma once
// The input state shared by the platform-free part of Input (input.cpp: bindings, touches,
// the stand-in gyroscope) and the part that reads SDL's events and sensors (input_sdl.cpp).
// Internal to engine/input.
#include "input/input.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Vantorel::Engine::InputDetail {

struct TouchState {
    Touch touch;
    glm::vec2 frameStart{0.0f};
    bool pendingEnd = false; // ended in the frame it began: reported Began, then Ended
    bool pendingCancel = false;
};

struct State {
    std::vector<TouchState> live;
    std::vector<Touch> view;
    std::map<std::int64_t, int> fingerIds; // SDL's finger ids to ours
    int nextFingerId = 0;
    std::set<int> keysHeld, keysDown, keysUp;
    bool mouseHeld[3] = {}, mouseDown[3] = {}, mouseUp[3] = {};
    glm::vec2 mouse{0.0f};
    float scroll = 0;
    float pixelScale = 1.0f;
    int windowHeight = 0;
    std::map<std::string, std::vector<int>> bindings;
    Gyroscope gyro;
    void* gyroSensor = nullptr;  // SDL_Sensor*
    void* accelSensor = nullptr; // SDL_Sensor*
    bool touchSeen = false;
    bool tiltDrag = false;
    float tiltDragStart = 0;
    float lastDelta = 1.0f / 60.0f;
};

State& S();
std::map<std::string, std::vector<int>> DefaultBindings();
void TouchDown(int id, glm::vec2 pos);
void TouchMove(int id, glm::vec2 pos);
void TouchUp(int id, glm::vec2 pos, bool cancel);
void RebuildView();
// Window coordinates (top-left origin) to bottom-left drawable pixels.
glm::vec2 MousePixels(int x, int y);
// Lets go of every key, button and touch (focus lost).
void ReleaseEverything();

} // namespace Vantorel::Engine::InputDetail
