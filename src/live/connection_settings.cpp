#include "live/connection_settings.hpp"

#include "live/protocols.hpp"

namespace trazzo::live {

std::string ConnectionSettings::describe() const { return live_protocol(protocol).describe(*this); }

nlohmann::ordered_json ConnectionSettings::as_dict() const {
  nlohmann::ordered_json d;
  d["host"] = host;
  d["port"] = port;
  d["idcode"] = idcode;
  d["transport"] = transport;
  d["udp_port"] = udp_port;
  d["name"] = name;
  d["protocol"] = protocol;
  d["multicast_group"] = multicast_group;
  d["local_time"] = local_time;
  return d;
}

namespace {

template <class T>
void copy_member(const nlohmann::ordered_json& stored, const char* key, T& field) {
  const auto it = stored.find(key);
  if (it == stored.end()) return;
  if constexpr (std::is_same_v<T, std::string>) {
    if (it->is_string()) field = it->template get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (it->is_boolean()) field = it->template get<bool>();
  } else {
    if (it->is_number_integer()) field = it->template get<T>();
  }
}

}  // namespace

ConnectionSettings ConnectionSettings::from_dict(const nlohmann::ordered_json& stored) {
  ConnectionSettings s;
  if (!stored.is_object()) return s;
  copy_member(stored, "host", s.host);
  copy_member(stored, "port", s.port);
  copy_member(stored, "idcode", s.idcode);
  copy_member(stored, "transport", s.transport);
  copy_member(stored, "udp_port", s.udp_port);
  copy_member(stored, "name", s.name);
  copy_member(stored, "protocol", s.protocol);
  copy_member(stored, "multicast_group", s.multicast_group);
  copy_member(stored, "local_time", s.local_time);
  return s;
}

bool ConnectionSettings::listens() const { return live_protocol(protocol).uses_udp_port(*this); }

}  // namespace trazzo::live
