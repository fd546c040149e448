// A factor other than 1 scales the mixed channel in single precision, as the receiver's FPU does:
// the product is rounded to 24 significant bits before it is truncated. Extended precision (x87)
// would truncate the exact product instead and come out one lower whenever that product lies
// just under a whole number but rounds up to it.
#include <bit>
#include <cstdint>
#include <sstream>

#include "harness/Harness.h"
#include "lib/fm/fm.h"

namespace {

class BlendRoundingTest : public harness::PluginTest {};

// Each working writes the factor as M × 2^E with M its 24-bit significand, and the product
// v × k against the whole number it lies next to, in steps of the single-precision spacing there.
TEST_F(BlendRoundingTest, ProductsNextToAWholeNumber) {
  const struct {
    const char* working;
    dword a, f, b;
    float k;
    dword expected;
  } cases[] = {
      // v = (251·200 + 4·254) >> 8 = 51216 >> 8 = 200; k = 5368709·2^-29;
      // v·k = 1073741800·2^-29 = 2 − 24·2^-29, 0.375 of a step (2^-23) under 2: rounds to 2.
      {"coverage 4 of 254 over 200, factor 0.01", 4, 254, 200, 0.01f, 2},
      // v = 25600 >> 8 = 100; v·k = 536870900·2^-29 = 1 − 12·2^-29, 0.375 of a step (2^-24)
      // under 1: rounds to 1.
      {"half of 200 over black, factor 0.01", 128, 200, 0, 0.01f, 1},
      // v = 2560 >> 8 = 10; k = 11744051·2^-24; v·k = 117440510·2^-24 = 7 − 2·2^-24, 0.25 of a
      // step (2^-21) under 7: rounds to 7.
      {"half of 20 over black, factor 0.7", 128, 20, 0, 0.7f, 7},
      // v = 12800 >> 8 = 50; k = 7549747·2^-23; v·k = 377487350·2^-23 = 45 − 10·2^-23,
      // 0.3125 of a step (2^-18) under 45: rounds to 45.
      {"a quarter of 200 over black, factor 0.9", 64, 200, 0, 0.9f, 45},
      // v = 1020 >> 8 = 3; k = 9786709·2^-22, the float nearest 7/3; v·k = 29360127·2^-22 =
      // 7 − 2^-22, exactly half a step (2^-21) under 7: the tie goes to the even significand,
      // which is 7's.
      {"a tie rounds up to the whole number", 4, 255, 0, 0x1.2aaaaap+1f, 7},
      // v = 10; k = 13421773·2^-27; v·k = 134217730·2^-27 = 1 + 2^-26, above 1: 1 either way.
      {"just above a whole number", 128, 20, 0, 0.1f, 1},
      // v = 10; k = 11744050·2^-24, one step under 0.7f; v·k = 117440500·2^-24 = 7 − 12·2^-24,
      // 1.5 steps (2^-21) under 7: the tie goes to the even neighbour 7 − 2^-20, so 6.
      {"a tie that stays under the whole number", 128, 20, 0, 0x1.666664p-1f, 6},
      // v = 48705 >> 8 = 190; k = 5452595·2^-22; v·k = 1035993050·2^-22 = 247 − 38·2^-22,
      // 0.59 of a step (2^-16) under 247: rounds down to 247 − 2^-16, so 246.
      {"more than half a step under stays under", 191, 255, 0, 1.3f, 246},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(CALL(FM_AlphaBlend)(t.a, t.f, t.b, t.k), t.expected) << t.working;
  }
}

// The channel blend worked in integers only, so that no floating-point unit's own precision
// enters the expectation: the mix, then v × M × 2^E rounded to 24 significant bits (to nearest,
// ties to even) and truncated. For positive normal factors only.
dword blendWorkedExactly(dword a, dword f, dword b, float k) {
  a &= 0xFF;
  f &= 0xFF;
  b &= 0xFF;
  if (a == 0) return b;
  if (a == 255) return f;
  const std::uint64_t v = ((255 - a) * b + a * f) / 256;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(k);
  const std::uint64_t significand = (bits & 0x7FFFFF) | 0x800000;
  const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 150;
  std::uint64_t product = v * significand;
  const int width = std::bit_width(product);
  if (width > 24) {
    const int drop = width - 24;
    std::uint64_t kept = product >> drop;
    const std::uint64_t rest = product & ((std::uint64_t{1} << drop) - 1);
    const std::uint64_t half = std::uint64_t{1} << (drop - 1);
    if (rest > half || (rest == half && (kept & 1))) ++kept;
    product = kept << drop;
  }
  const std::uint64_t whole = exponent >= 0 ? product << exponent : product >> -exponent;
  return whole < 256 ? static_cast<dword>(whole) : 255;
}

TEST_F(BlendRoundingTest, EveryCoverageAndFactorInThousandthsUpToTwo) {
  auto* blend = fn<decltype(FM_AlphaBlend)>("FM_AlphaBlend");
  const struct {
    dword f, b;
  } pairs[] = {{255, 0}, {254, 200}, {37, 230}};
  int wrong = 0;
  std::ostringstream first;
  for (int n = 1; n <= 2000; ++n) {
    const float k = static_cast<float>(n) / 1000.0f;
    for (const auto& p : pairs) {
      for (dword a = 1; a < 255; ++a) {
        const dword got = blend(a, p.f, p.b, k);
        const dword want = blendWorkedExactly(a, p.f, p.b, k);
        if (got != want && wrong++ < 5) {
          first << " (coverage " << a << ", " << p.f << " over " << p.b << ", factor " << k
                << ": " << got << ", not " << want << ")";
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "first:" << first.str();
}

}  // namespace
