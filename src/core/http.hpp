#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

namespace trazzo::core {

// Makes a request prepared on the HTTP client's handle `curl` (a CURL*) end within about a second
// once `stop` is raised, as a failure "Operation was aborted by an application callback". `stop`
// must outlive the request; a token that can never be raised changes nothing.
void abort_request_on_stop(void* curl, const std::stop_token& stop);

struct HttpStatus {
  long code = 0;          // the final response's status
  long connect_code = 0;  // the proxy's answer to a tunnel request, 0 when none
};

struct HttpFailure {
  std::string kind;  // the HTTP client's name of the failure
  std::string message;
  long connect_code = 0;  // a proxy that refused the tunnel answered this status
};

// One GET request through `proxy` (empty: a direct connection; the environment is never
// consulted), with certificate checks, following redirects. `timeout_s` bounds the connection and
// any stall while waiting for data. The body is discarded. Raising `stop` ends the request
// within about a second, as a failure of kind "Operation was aborted by an application callback".
std::variant<HttpStatus, HttpFailure> http_get(std::string_view url, std::string_view proxy,
                                               int timeout_s, std::stop_token stop = {});
// One POST of `body` with the header "Content-Type: <content_type>", otherwise like http_get
// (no redirects are followed, so the body is never sent on to another address).
std::variant<HttpStatus, HttpFailure> http_post(std::string_view url, std::string_view proxy,
                                                int timeout_s, std::string_view content_type,
                                                std::string_view body, std::stop_token stop = {});

}  // namespace trazzo::core
