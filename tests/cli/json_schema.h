// The part of JSON Schema (draft 2020-12) that docs/json/*.schema.json use:
// type, const, enum, required, properties, additionalProperties (false only),
// items, oneOf, pattern, minLength, minimum, maxItems. Enough to hold every
// report of tarnwell-cli to its documented schema.
#pragma once

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tw::testing {

// The schema in `path`.
inline nlohmann::json readSchema(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

// Where `value` breaks `schema`, one line per fault; empty when it keeps it.
inline std::vector<std::string> schemaFaults(const nlohmann::json& schema,
                                             const nlohmann::json& value,
                                             const std::string& where = "$") {
    using Json = nlohmann::json;
    std::vector<std::string> faults;
    auto fault = [&](const std::string& what) { faults.push_back(where + ": " + what); };
    auto isType = [&](const std::string& type) {
        if (type == "null") return value.is_null();
        if (type == "boolean") return value.is_boolean();
        if (type == "integer") return value.is_number_integer();
        if (type == "number") return value.is_number();
        if (type == "string") return value.is_string();
        if (type == "array") return value.is_array();
        if (type == "object") return value.is_object();
        return false;
    };
    if (schema.contains("type")) {
        const Json& type = schema["type"];
        bool fits = false;
        if (type.is_string()) fits = isType(type);
        if (type.is_array()) {
            for (const Json& t : type) fits = fits || isType(t);
        }
        if (!fits) {
            fault("is not of type " + type.dump() + ": " + value.dump());
            return faults;
        }
    }
    if (schema.contains("const") && value != schema["const"])
        fault("is not " + schema["const"].dump() + ": " + value.dump());
    if (schema.contains("enum") &&
        std::find(schema["enum"].begin(), schema["enum"].end(), value) == schema["enum"].end())
        fault("is none of " + schema["enum"].dump() + ": " + value.dump());
    if (schema.contains("oneOf")) {
        std::size_t fitting = 0;
        for (const Json& option : schema["oneOf"])
            fitting += schemaFaults(option, value, where).empty();
        if (fitting != 1) fault("fits " + std::to_string(fitting) + " of oneOf: " + value.dump());
    }
    if (value.is_string()) {
        const std::string text = value;
        if (schema.contains("pattern") &&
            !std::regex_search(text, std::regex(schema["pattern"].get<std::string>())))
            fault("does not match " + schema["pattern"].dump() + ": " + text);
        if (schema.contains("minLength") && text.size() < schema["minLength"].get<std::size_t>())
            fault("is too short");
    }
    if (value.is_number() && schema.contains("minimum") && value < schema["minimum"])
        fault("is below " + schema["minimum"].dump());
    if (value.is_object()) {
        const Json required = schema.value("required", Json::array());
        for (const Json& key : required)
            if (!value.contains(key.get<std::string>())) fault("lacks " + key.dump());
        const Json properties = schema.value("properties", Json::object());
        for (const auto& [key, sub] : properties.items()) {
            if (value.contains(key)) {
                const auto more = schemaFaults(sub, value[key], where + "." + key);
                faults.insert(faults.end(), more.begin(), more.end());
            }
        }
        // A field the schema does not name is one the documents do not know.
        if (schema.value("additionalProperties", true) == false) {
            for (const auto& [key, sub] : value.items())
                if (!properties.contains(key)) fault("has the unknown field \"" + key + "\"");
        }
    }
    if (value.is_array()) {
        if (schema.contains("maxItems") && value.size() > schema["maxItems"].get<std::size_t>())
            fault("has too many items");
        if (schema.contains("items")) {
            for (std::size_t i = 0; i < value.size(); ++i) {
                const auto more =
                    schemaFaults(schema["items"], value[i], where + "[" + std::to_string(i) + "]");
                faults.insert(faults.end(), more.begin(), more.end());
            }
        }
    }
    return faults;
}

}  // namespace tw::testing
