#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "support/loopback_socket.hpp"

namespace trazzo::test {

// A one-thread HTTP server on 127.0.0.1 that answers every request with `status` and `body`
// (plain UTF-8 text), or never answers at all when `status` is 0.
class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(int status, std::string body = "ok")
      : status_(status), body_(std::move(body)) {
    const loopback::Listener listener = loopback::listen_tcp(16);
    listener_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackHttpServer() {
    stopping_ = true;
    loopback::stop_listening(listener_);
    thread_.join();
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void serve() {
    while (!stopping_) {
      const int client = loopback::accept_client(listener_);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const long n = loopback::receive(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      if (status_ == 0) {
        // Hold the connection without answering until the client gives up.
        while (!stopping_ && loopback::receive(client, buffer, sizeof buffer) > 0) {
        }
      } else {
        const std::string reply =
            "HTTP/1.1 " + std::to_string(status_) +
            " Status\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
            std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
        loopback::send_all(client, reply.data(), reply.size());
      }
      loopback::close_socket(client);
    }
  }

  int status_;
  std::string body_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace trazzo::test
