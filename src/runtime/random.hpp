// The language's random generator: a 32-bit linear congruential generator.
#pragma once
#include <cstdint>

namespace velmo {

struct RandomState {
  uint32_t state = 0;
};

// Advances the generator; the result lies in [0, 1).
inline double random_step(RandomState& r) {
  r.state = r.state * 214013u + 2531011u;
  return double(r.state) * (1.0 / 4294967296.0);
}

// The seed taken from the local time at start-up (32-bit wrap-around arithmetic).
inline uint32_t random_seed(uint32_t minute, uint32_t second, uint32_t milliseconds, uint32_t day) {
  return (minute * 2567u + second * 137u + milliseconds) * 486875u - day * 1331825386u;
}

}  // namespace velmo
