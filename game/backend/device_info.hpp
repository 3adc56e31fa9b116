#pragma once
// What the backend is told about the device.
#include <string>

namespace Vantorel::Backend {

class DeviceInfo {
public:
    // "android" on Android and on the desktop development players, "ios" on an iPhone.
    static std::string GetPlatform();
    // A random id made once per installation and kept in the user's data folder
    // ("device_id"); Android builds read the secure setting "android_id" instead.
    static std::string GetDeviceId();
};

} // namespace Vantorel::Backend
