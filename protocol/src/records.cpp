/*
 * Looks up shop data and indexes by track name, answering unknown names with an empty list or -1,
 * and builds service addresses.
 */
#include "protocol/endpoints.hpp"
#include "protocol/records.hpp"

namespace Vantorel::Protocol {

const std::vector<ColorsData>& ShopData::ByTrack(std::string_view track) const {
    // Static, so the returned reference outlives the call.
    static const std::vector<ColorsData> empty;
    if (track == "forest") return forest;
    if (track == "water") return water;
    if (track == "urban") return urban;
    if (track == "air") return air;
    return empty;
}

std::string FormatServiceAddress(std::string_view pattern, std::string_view service) {
    std::string out(pattern);
    // Fills only the first "{0}"; a pattern without one comes back unchanged.
    if (auto at = out.find("{0}"); at != std::string::npos) out.replace(at, 3, service);
    return out;
}

int TrackIndex(std::string_view track) {
    for (int i = 0; i < 4; ++i)
        if (TrackNames[i] == track) return i;
    return -1;
}

} // namespace Vantorel::Protocol
