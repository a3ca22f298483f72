// `velmo pack --web`: a folder that plays a program in a browser: the page, the engine
// built for the web and the program, from a static web server and from file:// alike.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace velmo {

// The page's files and what goes with them, as the web build puts them together: the page,
// its engine (velmo.js, velmo.wasm) and the same engine for browsers without JSPI
// (velmo-asyncify.js, velmo-asyncify.wasm).
inline constexpr const char* kWebPageFiles[] = {"index.html", "velmo-page.js", "velmo-app.js",      "velmo-page.css",
                                               "velmo.js",   "velmo.wasm",    "velmo-asyncify.js", "velmo-asyncify.wasm"};

// Writes `out_dir` (made if missing): the files of `page_dir` (the web build's page), the
// program as `program_name`, velmo-program.js carrying it, and for pages opened from
// file://, which cannot fetch them, velmo-embed.js carrying the engine and the faces and
// velmo-asyncify-embed.js carrying the other engine (loaded only by a browser without
// JSPI). Returns an error message, empty on success.
std::string pack_web(std::span<const uint8_t> container, const std::string& program_name,
                     const std::string& page_dir, const std::string& out_dir);

// The base64 text of bytes.
std::string base64_text(std::span<const uint8_t> bytes);

}  // namespace velmo
