// Drive recordings (the simulator's --replay files): read whole or refused, and never
// longer than a level can last.
#include "fuzz_support.hpp"

#include <vehicles/level_session.hpp>

using namespace Vantorel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::QuietLog();
    std::string why;
    auto recording = DriveRecording::Parse(Fuzz::Text(data, size), &why);
    if (!recording && why.empty()) Fuzz::Finding();
    if (recording && recording->frames.size() > DriveRecording::MAX_FRAMES) Fuzz::Finding();
    return 0;
}
