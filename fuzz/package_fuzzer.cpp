// Content packages as the download cache hands them over: any bytes at all. A package that
// opens holds only safe entry names, within the limits, and answers for every file it lists.
#include "fuzz_support.hpp"

#include <packages/content_package.hpp>

using namespace Vantorel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::QuietLog();
    std::string why;
    auto package = Engine::ContentPackage::FromBytes(std::string(reinterpret_cast<const char*>(data), size), &why);
    if (!package) {
        if (why.empty()) Fuzz::Finding(); // refused without a reason
        return 0;
    }
    const auto files = package->Files();
    if (files.size() > Engine::ContentPackage::MAX_ENTRIES) Fuzz::Finding();
    std::uint64_t total = 0;
    for (const std::string& entry : files) {
        if (!Engine::IsSafePackageEntry(entry)) Fuzz::Finding();
        const std::string* bytes = package->File(entry);
        if (!bytes) Fuzz::Finding();
        else total += bytes->size();
    }
    if (total > Engine::ContentPackage::MAX_TOTAL_BYTES) Fuzz::Finding();
    for (const auto& [name, path] : package->assets()) (void)package->Has(path);
    return 0;
}
