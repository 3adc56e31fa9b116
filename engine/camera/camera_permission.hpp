#pragma once
// The camera permission, as a phone asks the player for it. A desktop has no such prompt:
// access is granted unless the program was told to act as if the player had refused
// (--no-camera-permission, and tests), and a request then asks once more and grants.
namespace Vantorel::Engine::Camera {

class CameraPermission {
public:
    static bool IsGranted();
    // Asks the player; on a desktop the answer is yes.
    static void Request();
    // For the desktop stand-in: what IsGranted says until the next Request.
    static void SetGranted(bool granted);
    static int requests(); // how many times the player was asked
};

} // namespace Vantorel::Engine::Camera
