#pragma once
// How the embedded page is served: which asset a request names, its MIME type, and the policy
// carried by index.html (the scheme handler cannot set response headers).
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// The asset path ("index.html", "assets/x.js") a request path names; "/" is the page. Absent for
// paths that could leave the asset folder or name nothing.
std::optional<std::string> asset_path_for(std::string_view request_path);

// The Content-Type for an asset by its extension (case-insensitive); unknown types are bytes.
std::string_view mime_type_for(std::string_view path);

// The document with the policy as a <meta http-equiv> first in its head, before any script.
std::string with_csp_meta(std::string_view html, std::string_view policy);

}  // namespace qm
