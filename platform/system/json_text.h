#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The value as compact one-line JSON, or the fallback when its strings are not
// valid UTF-8 (the only thing the writer refuses; NaN and infinities print as
// null).
inline std::string jsonTextOr(const nlohmann::json& value, std::string_view fallback) {
    try {
        return value.dump();
    } catch (const nlohmann::json::type_error&) {
        return std::string(fallback);
    }
}
