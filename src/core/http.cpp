#include "core/http.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace trazzo::core {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Called by the client at least once a second while a request runs; non-zero aborts it.
int abort_when_stopped(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

}  // namespace

void abort_request_on_stop(void* curl, const std::stop_token& stop) {
  if (!stop.stop_possible()) return;
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_when_stopped);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::stop_token*>(&stop));
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

namespace {

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

namespace {

struct SListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Runs one prepared request through `proxy` with the common options and reads its outcome.
std::variant<HttpStatus, HttpFailure> perform(CURL* curl, std::string_view url,
                                              std::string_view proxy, int timeout_s,
                                              const std::stop_token& stop) {
  const std::string target(url);
  const std::string proxy_address(proxy);  // an empty text means a direct connection
  char error[CURL_ERROR_SIZE] = {};
  const long timeout = timeout_s > 0 ? timeout_s : 1;
  curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy_address.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  abort_request_on_stop(curl, stop);

  const CURLcode result = curl_easy_perform(curl);
  long connect_code = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  if (result != CURLE_OK) {
    std::string message = error[0] ? error : curl_easy_strerror(result);
    return HttpFailure{curl_easy_strerror(result), std::move(message), connect_code};
  }
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return HttpStatus{code, connect_code};
}

}  // namespace

std::variant<HttpStatus, HttpFailure> http_get(std::string_view url, std::string_view proxy,
                                               int timeout_s, std::stop_token stop) {
  global_init_once();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return HttpFailure{"Out of memory", "cannot create a request", 0};
  curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 30L);
  return perform(curl.get(), url, proxy, timeout_s, stop);
}

std::variant<HttpStatus, HttpFailure> http_post(std::string_view url, std::string_view proxy,
                                                int timeout_s, std::string_view content_type,
                                                std::string_view body, std::stop_token stop) {
  global_init_once();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return HttpFailure{"Out of memory", "cannot create a request", 0};
  const std::string header = "Content-Type: " + std::string(content_type);
  std::unique_ptr<curl_slist, SListDeleter> headers(curl_slist_append(nullptr, header.c_str()));
  if (!headers) return HttpFailure{"Out of memory", "cannot create a request", 0};
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  return perform(curl.get(), url, proxy, timeout_s, stop);
}

}  // namespace trazzo::core
