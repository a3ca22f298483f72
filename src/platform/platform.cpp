#include "platform/platform.hpp"

namespace velmo {

void close_platform(Platform& p) {
  if (p.close && p.self) p.close(p.self);
  p = Platform{};
}

}  // namespace velmo
