// Which pages are the exam platform's own, and so may call the client's
// page functions: web pages of the platform's origins (those of "main_url"
// and "api_host", and any listed in "platform_origins" of config.ini) and
// the client's local pages inside its folder. Both process roles ask; each
// reads its own settings.
#pragma once

#include <string>
#include <vector>

// "scheme://host[:port]" of an http or https address, scheme and host in
// lower case, the scheme's default port left out; empty for any other
// address.
std::string WebOrigin(const std::string& url);

// Whether `url` starts with "http://" or "https://" (in any case).
bool IsWebAddress(const std::string& url);

// The origins whose pages are the platform's, from the settings.
std::vector<std::string> PlatformOrigins();

// The real path (links followed) of the file that `name` names below the
// executable's folder; empty when there is none or it lies outside.
std::string LocalPagePath(const std::string& name);

// Whether the page at `url` is the platform's: a web page of one of its
// origins, or a file URL of a local page inside the executable's folder.
bool IsPlatformPage(const std::string& url);

// What the log says of a page that is refused: its origin, or its scheme
// for addresses that have no web origin; never the whole address.
std::string PageOriginForLog(const std::string& url);
