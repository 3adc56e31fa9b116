/*
 * Supplies the platform name and a lasting device id. The name is settled at compile time, while
 * the id is read from a file on each call and replaced when the file holds no valid one.
 */
#include "backend/device_info.hpp"

#include <core/log.hpp>
#include <io/paths.hpp>

#include <fmt/format.h>

#include <fstream>
#include <random>
#include <sstream>

namespace Vantorel::Backend {

namespace {
enum class RuntimePlatform { Android, IPhone, WindowsPlayer, OSXPlayer, LinuxPlayer };

// The iPhone test has to stay ahead of the plain __APPLE__ one, because that macro is defined on
// both systems.
RuntimePlatform CurrentPlatform() {
#if defined(__ANDROID__)
    return RuntimePlatform::Android;
#elif defined(__APPLE__) && defined(TARGET_OS_IPHONE) && TARGET_OS_IPHONE
    return RuntimePlatform::IPhone;
#elif defined(_WIN32)
    return RuntimePlatform::WindowsPlayer;
#elif defined(__APPLE__)
    return RuntimePlatform::OSXPlayer;
#else
    return RuntimePlatform::LinuxPlayer;
#endif
}

// Accepts 16 to 64 hex digits. The cast matters because isxdigit is undefined for negative char
// values.
bool ValidId(const std::string& id) {
    if (id.size() < 16 || id.size() > 64) return false;
    for (char c : id)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}
} // namespace

std::string DeviceInfo::GetPlatform() {
    switch (CurrentPlatform()) {
    case RuntimePlatform::IPhone: return "ios";
    case RuntimePlatform::Android:
    case RuntimePlatform::WindowsPlayer:
    case RuntimePlatform::OSXPlayer:
    case RuntimePlatform::LinuxPlayer: return "android";
    }
    return "android";
}

std::string DeviceInfo::GetDeviceId() {
    const auto file = Engine::Paths::UserDataDir() / "device_id";
    std::string id;
    // A missing file leaves id empty, which leads straight to a new id with nothing set aside.
    if (std::ifstream in(file); in) std::getline(in, id);
    while (!id.empty() && (id.back() == '\r' || id.back() == ' ')) id.pop_back();
    if (ValidId(id)) return id;
    if (!id.empty()) {
        // Not ours: keep it aside rather than lose it, then make a new one.
        std::error_code ec;
        // The error_code overload reports a failed rename through ec instead of throwing.
        std::filesystem::rename(file, file.string() + ".corrupt", ec);
        Engine::Log::Warning("The device id file was unreadable; it was kept aside as device_id.corrupt");
    }
    std::random_device rd;
    // Four draws of eight digits make 32 characters, inside the range ValidId accepts, so the next
    // call reads the same id back.
    id = fmt::format("{:08x}{:08x}{:08x}{:08x}", rd(), rd(), rd(), rd());
    std::string err;
    // A failed write is only logged, and the caller still gets the new id.
    if (!Engine::Paths::WriteFileAtomically(file, id + "\n", &err)) Engine::Log::Errorf("Cannot store the device id: {}", err);
    return id;
}

} // namespace Vantorel::Backend
