// The bundled scenarios, the starting points of the tests on the simulated
// platform.
#pragma once

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

// platform/scenarios/`file` with `patch` merged over it.
inline nlohmann::json bundled_scenario(const std::string &file, const nlohmann::json &patch = nlohmann::json::object()) {
    std::ifstream in(std::string(VLX_SOURCE_DIR) + "/platform/scenarios/" + file);
    nlohmann::json doc = nlohmann::json::parse(in);
    doc.merge_patch(patch);
    return doc;
}

// platform/scenarios/healthy-server.json with `patch` merged over it.
inline nlohmann::json healthy_scenario(const nlohmann::json &patch = nlohmann::json::object()) {
    return bundled_scenario("healthy-server.json", patch);
}
