/*
 * Holds the parts of a request that do not depend on its answer type: building the address,
 * keeping the header list and reading error bodies. The address is put together anew on each call
 * from the build settings, the service name and the endpoint. The bearer and the idempotency key
 * both go in through AddHeader, which enforces one entry per name.
 */
#include "backend/backend_request.hpp"

#include <foundation/authored_storages.hpp>
#include <foundation/service_container.hpp>

#include <random>

namespace Vantorel::Backend {

const char* MethodName(BackendRequestType type) {
    static const char* names[] = {"GET", "POST", "PUT", "DELETE", "HEAD", "PATCH", "CONNECT", "OPTIONS", "TRACE"};
    // The table's order must follow the enum's values: PUT is 2 and reads names[2]. A number
    // outside 0 to 8, as a cast could give, falls back to GET.
    auto i = static_cast<int>(type);
    return i >= 0 && i < 9 ? names[i] : "GET";
}

namespace {
// Kept from the container on first use; taken again if the container was released.
Engine::Ref<BuildSettings>& Settings() {
    static Engine::Ref<BuildSettings> settings;
    if (!settings) settings.Reset(DependencyManager::Get<BuildSettings>());
    return settings;
}
} // namespace

std::string URIFormatter::BaseFormat() {
    auto& s = Settings();
    if (!s) {
        Engine::Log::Error("No BuildSettings: the backend address is unknown");
        return {};
    }
    return s->backendEndpoint();
}

std::string URIFormatter::GetFormattedUri(const std::string& microsServiceName) {
    return Protocol::FormatServiceAddress(BaseFormat(), microsServiceName);
}

std::string RequestUriData::computedURL() const { return URIFormatter::GetFormattedUri(microServiceApi) + endpoint; }

// The result refers into the shop passed in, so it must not outlive it. The static empty list lets
// the fallback return a reference too.
const std::vector<ColorsData>& GetDataByType(const ShopData& shop, LevelType levelType) {
    static const std::vector<ColorsData> empty;
    switch (levelType) {
    case LevelType::Forest: return shop.forest;
    case LevelType::Water: return shop.water;
    case LevelType::Urban: return shop.urban;
    case LevelType::Air: return shop.air;
    }
    return empty;
}

bool BaseRequest::AddHeader(const std::string& name, const std::string& value) {
    // The first value wins and case is ignored: after "Authorization", adding "authorization"
    // changes nothing and returns false.
    if (Header(name)) return false;
    _headers.emplace_back(name, value);
    return true;
}

// The pointer leads into the header vector, so a later AddHeader may invalidate it.
const std::string* BaseRequest::Header(const std::string& name) const {
    for (const auto& [n, v] : _headers)
        if (Engine::EqualsIgnoreCase(n, name)) return &v;
    return nullptr;
}

bool BaseRequest::AddBearer(const std::string& value) { return AddHeader("Authorization", fmt::format("{0} {1}", "Bearer", value)); }

bool BaseRequest::AddIdempotencyKey(const std::string& key) { return AddHeader("Idempotency-Key", key); }

std::string BaseRequest::NewIdempotencyKey() {
    static std::random_device rd;
    static std::mt19937_64 gen(((std::uint64_t)rd() << 32) ^ rd());
    std::uniform_int_distribution<std::uint64_t> dist;
    // Two 64-bit numbers, each padded to 16 hex digits, give a key of 32 characters.
    return fmt::format("{:016x}{:016x}", dist(gen) ^ ((std::uint64_t)rd() << 32), dist(gen));
}

// An empty, malformed or non-object body gives a blank record with errorCode 0, so
// BackendRequest::Complete can still add the HTTP status and raw body and report the failure.
ErrorResponse DecodeErrorBody(const std::string& body) {
    if (body.empty()) return {};
    try {
        Engine::Json j = Engine::ParseJson(body, "error answer");
        if (!j.is_object()) return {};
        return Engine::FromJson<ErrorResponse>(j);
    } catch (const Engine::JsonBindError&) {
        return {};
    }
}

} // namespace Vantorel::Backend
