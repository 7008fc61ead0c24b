#pragma once
// The simulator's random numbers: xoshiro256** seeded through SplitMix64,
// fast and the same sequence on every platform and compiler, so that a seed
// gives the same log byte for byte.

#include <array>
#include <bit>
#include <cstdint>

namespace kw::sim {

class SimRandom {
 public:
  explicit SimRandom(std::uint64_t seed) {
    for (auto& word : state_) {
      word = SplitMix64(seed);
    }
  }

  std::uint64_t Next() {
    const std::uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = std::rotl(state_[3], 45);
    return result;
  }

  // [0, 1)
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

  // (-1, 1), triangular. Two statements, so that the draws are taken in one
  // order whatever the compiler.
  double Noise() {
    const double a = Uniform();
    return a + Uniform() - 1.0;
  }

 private:
  static std::uint64_t SplitMix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  std::array<std::uint64_t, 4> state_{};
};

}  // namespace kw::sim
