#pragma once
// The application's version and environment, read once from "Version.json" in the
// packaged data folder (StreamingAssets). The four-part version selects the content
// package list; a label shows the environment and the build number.
//
// A missing or unreadable file, or a negative version part, is a build fault: it is
// logged as an error naming the file and the version falls back to 0.0.0.0 in the
// environment "unknown", so the game still starts.
#include <core/object.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <filesystem>
#include <string>

namespace Vantorel {

struct FourPartVersion {
    int major = 0, minor = 0, build = 0, revision = 0;
};

class ApplicationVersion : public Engine::Object {
public:
    static constexpr const char* FILE_NAME = "Version.json";
    static constexpr int FIELD_COUNT = 4;
    static constexpr const char* FALLBACK_ENVIRONMENT = "unknown";

    struct Info {
        std::string environment;
        int major = 0, minor = 0, build = 0, revision = 0;
        std::string bundlesDownloadPath;
        static void Describe(Engine::Fields<Info>& f);
    };

    // Reads the packaged data folder's file.
    ApplicationVersion();
    // Reads that file (tests).
    explicit ApplicationVersion(const std::filesystem::path& file);

    FourPartVersion current;
    std::string environment;
    std::string bundlesDownloadPath;
    // False when the file was missing or bad and the fallback is in use.
    bool loaded() const { return _loaded; }

    std::string GetFullVersionString() const;
    // The revision when above 0, else the largest int.
    int GetBuildNumber() const;
    const std::string& GetBundlesURL() const { return bundlesDownloadPath; }
    // "{environment}.{build number}"
    std::string LabelText() const;

private:
    void Read(const std::filesystem::path& file);
    bool _loaded = false;
};

// A text label that shows the environment and the build number.
class VersionLabel : public Engine::Component {
public:
    void Start() override;
    void SetVersion(const std::string& text);
};

} // namespace Vantorel
