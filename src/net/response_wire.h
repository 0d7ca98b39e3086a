#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "net/http_message.h"

namespace skribel {

// What the response tells the client about the connection: HTTP/1.1 keeps it open unless
// told otherwise, HTTP/1.0 closes it unless told otherwise.
enum class ConnectionHeader { none, keepAlive, close };

// Appends `response` to `out` as HTTP/1.1 bytes: the status line, the handler's headers, then
// "Date", "Content-Length" of the body and the connection header; the body follows unless the
// request was a HEAD.
void appendResponse(std::string& out, const HttpResponse& response, ConnectionHeader connection,
                    bool headRequest);

// The reason phrase of a status code; empty for a code without one.
std::string_view reasonPhrase(int status);

// An IMF-fixdate such as "Fri, 14 Mar 2025 09:26:53 GMT", for the "Date" header.
std::string httpDate(std::time_t time);

}  // namespace skribel
