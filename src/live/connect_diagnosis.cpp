#include "live/connect_diagnosis.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/strings.hpp"
#include "core/text.hpp"
#include "live/live_source.hpp"
#include "live/protocols.hpp"
#include "live/udp_listen.hpp"

namespace trazzo::live {

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// "1 frame", "2,048 frames".
std::string counted(std::uint64_t count, std::string_view noun) {
  return core::group_thousands(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

std::string whole_seconds(double seconds) { return fmt::format("{:.0f}", std::round(seconds)); }

std::pair<std::string, std::string> diagnose_listening(const ConnectionReading& r, double elapsed,
                                                       const std::string& status) {
  const std::string port = std::to_string(r.settings.udp_port);
  if (r.state == RECONNECTING && r.message.find("can't listen") != std::string::npos) {
    std::string where;
    if (!r.others_on_port.empty()) {
      std::vector<std::string> names;
      for (const auto& labels : r.others_on_port)
        names.insert(names.end(), labels.begin(), labels.end());
      where = "Trazzo is already receiving on it (" +
              (names.empty() ? std::string("another connection") : joined(names, ", ")) +
              "): disconnect that first";
    } else {
      where = "Another program is using it (close that program)";
    }
    return {"UDP port " + port + " is already in use.", where + ", or pick a different port."};
  }
  if (r.packets == 0) {
    if (elapsed < NOTHING_RECEIVED_HINT_S) return {"Listening on UDP port " + port + "...", ""};
    return {"Nothing received on UDP port " + port + " after " + whole_seconds(elapsed) + " s.",
            "Check that the port matches the one the device sends to (C37.118 usually 4712/4713, "
            "SEL CWS 4073), that "
            "the device sends to this computer's IP address, and that no firewall blocks incoming "
            "UDP."};
  }
  std::uint64_t ignored_total = 0;
  for (const auto& [reason, count] : r.ignored) ignored_total += count;
  if (ignored_total >= r.packets && !r.ignored.empty()) {
    std::vector<std::pair<std::string, std::uint64_t>> ranked(r.ignored.begin(), r.ignored.end());
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < std::min<std::size_t>(3, ranked.size()); ++i)
      seen.push_back(std::to_string(ranked[i].second) + " " + ranked[i].first);
    const auto any_starts = [&](std::string_view prefix) {
      return std::any_of(r.ignored.begin(), r.ignored.end(),
                         [&](const auto& e) { return e.first.starts_with(prefix); });
    };
    std::vector<std::string> fixes;
    if (any_starts("from "))
      fixes.push_back("Source IP is set to " + std::string(core::trim(r.settings.host)));
    if (any_starts("ID code"))
      fixes.push_back("ID code is set to " + std::to_string(r.settings.idcode));
    if (any_starts("not ")) fixes.push_back("check the Protocol choice");
    return {"Packets are arriving but all were ignored (" + joined(seen, ", ") + ").",
            joined(fixes, "; ") + ". Correct it (or clear the filter) and connect again."};
  }
  if (r.state == CONFIGURING)
    return {status,
            "Data is arriving. This device only sends its configuration about once a minute, so "
            "the first connection "
            "can take up to 60 s. Data received meanwhile is kept; later connections use the "
            "cached configuration and "
            "start at once."};
  return {status, ""};
}

}  // namespace

ConnectionReading read_connection(const LivePmuSource& source) {
  ConnectionReading r;
  r.settings = source.settings();
  r.state = source.state();
  r.message = source.status_msg();
  if (const auto connection = source.connection()) {
    r.last_error = connection->last_error();
    r.frames_received = connection->frames_received.load();
    r.bad_frames = connection->bad_frames.load();
    r.rejected_frames = connection->rejected_frames.load();
    r.stray_bytes = connection->stray_bytes.load();
    r.peer_fault = connection->peer_fault();
    if (const auto* listen = dynamic_cast<const UdpListenConnection*>(connection.get())) {
      r.packets = listen->packets.load();
      r.ignored = listen->ignored.get();
    }
  }
  if (r.state == RECONNECTING) {
    for (const auto& other : sources_on_port(r.settings.udp_port)) {
      if (other.get() == &source) continue;
      std::vector<std::string> labels;
      for (const auto& stream : other->all_streams()) labels.push_back(stream->label());
      r.others_on_port.push_back(std::move(labels));
    }
  }
  return r;
}

std::pair<std::string, std::string> diagnose(const ConnectionReading& r, double elapsed) {
  const bool listening = live_protocol(r.settings.protocol).listens_only(r.settings);
  const std::string peer = r.settings.host + ":" + std::to_string(r.settings.port);
  // A client whose peer has sent nothing but what cannot be read is told so in every state,
  // streaming included (the data is on, but none of it could be read), until a valid data
  // frame arrives: the text holds still through the retries.
  if (!listening && r.state != FAILED && r.frames_received == 0) {
    if (r.rejected_frames > 0 || r.stray_bytes > 0 || !r.peer_fault.empty()) {
      std::vector<std::string> seen;
      if (r.rejected_frames > 0)
        seen.push_back(counted(r.rejected_frames, "frame") + " with a bad checksum");
      if (r.stray_bytes > 0) seen.push_back(counted(r.stray_bytes, "byte") + " that were no frame");
      if (!r.peer_fault.empty()) seen.push_back(r.peer_fault);
      return {
          "What arrives from " + peer + " is no valid C37.118 data (" + joined(seen, ", ") + ").",
          "Check that the port is the device's C37.118 port and that the device sends "
          "IEEE C37.118 frames. Still retrying."};
    }
    if (r.bad_frames > 0)
      return {
          counted(r.bad_frames, "data frame") + " did not match the configuration the device sent.",
          "The device's configuration and its data disagree; it is asked for its "
          "configuration again. Check the device's settings."};
  }
  if (r.state == STREAMING) return {"Receiving data...", ""};
  if (r.state == FAILED)
    return {r.message.empty() ? "Connection failed." : r.message,
            "The connection has stopped. Connect again to retry."};
  const std::string status = r.message.empty() ? std::string("Starting...") : r.message;
  if (listening) return diagnose_listening(r, elapsed, status);
  if (r.state == RECONNECTING) {
    const std::string error = r.last_error.empty() ? r.message : r.last_error;
    return {"Can't connect to " + peer + ": " + error,
            "Check the host and port. Still retrying. If the device pushes data without being "
            "asked, use the transport "
            "'UDP listen only'."};
  }
  if (r.state == CONFIGURING && elapsed > NO_CONFIG_REPLY_HINT_S)
    return {"Connected, but the device hasn't sent its configuration.",
            "Check that the ID code (" + std::to_string(r.settings.idcode) +
                ") matches the PMU's. Still asking."};
  return {status, ""};
}

std::pair<std::string, std::string> diagnose(const LivePmuSource& source, double elapsed) {
  return diagnose(read_connection(source), elapsed);
}

}  // namespace trazzo::live
