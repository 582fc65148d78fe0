// The bundled healthy server's scenario, the starting point of the tests
// on the simulated platform.
#pragma once

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

// platform/scenarios/healthy-server.json with `patch` merged over it.
inline nlohmann::json healthy_scenario(const nlohmann::json &patch = nlohmann::json::object()) {
    std::ifstream in(std::string(VLX_SOURCE_DIR) + "/platform/scenarios/healthy-server.json");
    nlohmann::json doc = nlohmann::json::parse(in);
    doc.merge_patch(patch);
    return doc;
}
