// The check of an uploaded file against its declared media type, and the
// test of which stored types are served in a sandbox.
//
// Images, videos and PDF are recognised by their leading bytes and stored
// under the type found, whatever was declared; the seven text types are
// accepted only when the bytes really are text (UTF-8, no zero byte);
// anything else is refused with a French sentence listing what is accepted.
// No size limit here: callers apply their own.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace ombrel {

// The type under which the asset is stored, or the refusal sentence (callers
// turn it into their own failure: a 415 answer, a command failure).
std::expected<std::string, std::string> validate_upload_mime(std::string_view declared_type,
                                                             std::span<const std::uint8_t> content);

// True when an asset of that type must be served sandboxed (markup that a
// browser would run: HTML, SVG, XML, XHTML).
bool is_text_mime_type(std::string_view declared_type);

// The text before the first ";", trimmed of Unicode white space, with ASCII
// letters lower-cased.
std::string normalize_mime_type(std::string_view declared_type);

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::span<const std::uint8_t> bytes);

}  // namespace ombrel
