// The network transport comes from the module velmo-enet.so, opened by the first network
// element a program runs, so that other runs never load ENet.
#include "platform/network.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "platform/backend_module.hpp"

namespace velmo {

bool open_enet_transport(const NetConfig& config, NetTransport& out) {
  const auto* t = static_cast<const NetworkBackendTable*>(backend_table("enet"));
  return t != nullptr && t->open_transport(config, out);
}

std::string first_ipv4_address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "0.0.0.0";
  std::string result = "0.0.0.0";
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP)) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text)) {
      result = text;
      break;
    }
  }
  freeifaddrs(list);
  return result;
}

}  // namespace velmo
