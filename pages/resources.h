#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <span>
#include <string>

namespace pages {

// The engine view that asks for an internal page.
enum class ViewKind { Tab, Chrome, Admin };

struct InternalPath {
    const char* path;
    const char* resource;
    const char* contentType;
    bool tab;
    bool chrome;
    bool admin;
};

// The 18 internal paths, looked up by exact, case-sensitive path.
std::span<const InternalPath> InternalPathTable();

// The deciphered resource without a leading byte-order mark; "" when it is missing or
// does not decipher. Results are cached for the process, empty ones too; missing ones
// are asked for again next time.
std::string LoadResource(const std::string& name);

struct InternalResource {
    bool found = false;
    std::string body;
    std::string contentType;
};

// What the request handlers serve for an internal URL to a view of the given kind.
InternalResource FindInternalResource(const std::string& url, ViewKind view);

// A copy of the built-in panel configuration, parsed once; an empty object when it is
// missing or not a JSON object.
nlohmann::json PanelConfig();

// Tests only: where LoadResource finds its blobs (absent = not embedded), and a fresh cache.
void SetResourceSourceForTesting(std::function<std::optional<std::string>(const std::string&)> source);

}  // namespace pages
