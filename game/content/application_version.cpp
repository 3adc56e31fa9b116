/*
 * Loads the version parts, environment and download path from a JSON file and builds the texts
 * that are shown or sent from them. The constructors do the reading, so an object is settled once
 * built: either the whole set comes from the file or the whole set falls back, never a mix. The
 * label pulls its text from the container's shared object when it starts, so that object must be
 * available by then.
 */
#include "content/application_version.hpp"

#include "foundation/service_container.hpp"

#include <core/json.hpp>
#include <core/log.hpp>
#include <io/paths.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <ui/text.hpp>

#include <climits>
#include <fstream>
#include <sstream>

namespace Vantorel {

using namespace Engine;

void ApplicationVersion::Info::Describe(Fields<Info>& f) {
    f.Field("environment", &Info::environment);
    f.Field("major", &Info::major);
    f.Field("minor", &Info::minor);
    f.Field("build", &Info::build);
    f.Field("revision", &Info::revision);
    f.Field("bundlesDownloadPath", &Info::bundlesDownloadPath);
}

ApplicationVersion::ApplicationVersion() : ApplicationVersion(Paths::StreamingAssetsRoot() / FILE_NAME) {}

ApplicationVersion::ApplicationVersion(const std::filesystem::path& file) {
    environment = FALLBACK_ENVIRONMENT;
    Read(file);
}

void ApplicationVersion::Read(const std::filesystem::path& file) {
    // Each check below returns through here before any member is assigned, so a file that fails
    // halfway leaves no partial state.
    auto fail = [&](const std::string& why) {
        Log::Errorf("{}: {}; the version falls back to 0.0.0.0 ({})", file.string(), why, FALLBACK_ENVIRONMENT);
        current = {};
        environment = FALLBACK_ENVIRONMENT;
        bundlesDownloadPath.clear();
        _loaded = false;
    };
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("the version file is missing");
    std::stringstream ss;
    ss << in.rdbuf();
    // With exceptions turned off, bad text yields a discarded value instead of a throw.
    Json j = Json::parse(ss.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return fail("the version file is not a JSON object");
    Info info;
    // Types are checked before any get or value call, since those throw on a wrong type. 3 passes;
    // 3.0 and "3" are refused.
    for (const char* key : {"major", "minor", "build", "revision"})
        if (!j.contains(key) || !j[key].is_number_integer()) return fail(std::string("\"") + key + "\" is missing or not a whole number");
    if (j.contains("environment") && !j["environment"].is_string()) return fail("\"environment\" is not a text");
    if (j.contains("bundlesDownloadPath") && !j["bundlesDownloadPath"].is_string()) return fail("\"bundlesDownloadPath\" is not a text");
    // Read as long long so that a part too big for int, such as 3000000000, meets the range check
    // before the narrowing casts.
    auto part = [&](const char* key) -> long long { return j[key].get<long long>(); };
    for (const char* key : {"major", "minor", "build", "revision"})
        if (part(key) < 0 || part(key) > INT_MAX) return fail(std::string("\"") + key + "\" must be 0 or more");
    // Both texts are optional: an absent one becomes empty, not the fallback name.
    info.environment = j.value("environment", std::string());
    info.bundlesDownloadPath = j.value("bundlesDownloadPath", std::string());
    current = {int(part("major")), int(part("minor")), int(part("build")), int(part("revision"))};
    environment = info.environment;
    bundlesDownloadPath = info.bundlesDownloadPath;
    _loaded = true;
}

std::string ApplicationVersion::GetFullVersionString() const {
    return std::to_string(current.major) + "." + std::to_string(current.minor) + "." + std::to_string(current.build) + "." +
           std::to_string(current.revision);
}

int ApplicationVersion::GetBuildNumber() const { return current.revision > 0 ? current.revision : INT_MAX; }

std::string ApplicationVersion::LabelText() const { return environment + "." + std::to_string(GetBuildNumber()); }

void VersionLabel::Start() {
    if (auto* v = DependencyManager::Get<ApplicationVersion>()) SetVersion(v->LabelText());
}

void VersionLabel::SetVersion(const std::string& text) {
    if (auto* t = GetComponent<UI::Text>()) t->SetText(text);
}

VANTOREL_COMPONENT(VersionLabel);

} // namespace Vantorel
