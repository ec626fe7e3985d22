#pragma once

// What the browser and its web-process extension say to each other about request rules.
namespace engine::webkit {

// The extension module's file name inside the extensions folder.
inline constexpr const char* kExtensionFileName = "libvandrel-web-extension.so";

// Initialisation data of a new web process: (a(tst)st), one (page id, rules path,
// checksum) for each view that has rules, then the path and checksum of the rules all
// those views share ("" and 0 when they differ or there are none).
inline constexpr const char* kInitialRulesType = "(a(tst)st)";

// To a page, and the reply to a page's request: (st), the rules path and its checksum.
inline constexpr const char* kRulesMessage = "vandrel-rules";
inline constexpr const char* kRulesType = "(st)";

// To every web process whenever the rules common to all views change: (st), the rules path
// and checksum, "" and 0 when the views' rules differ. A page that moves into a process
// started earlier (a spare one, kept ready) must not filter with the rules of that start.
inline constexpr const char* kCommonRulesMessage = "vandrel-common-rules";

// From a page that was given no rules at start: asks its view for them.
inline constexpr const char* kRulesRequestMessage = "vandrel-rules-request";

}  // namespace engine::webkit
