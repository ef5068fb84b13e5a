/*
 * Holds the number helpers to the C library's own results, using snprintf, strtod and strtof as
 * the reference. One set of sample doubles feeds both the formatting and the parsing test, the
 * latter after printing them as text. Hand-picked values cover signs, limits, short buffers and
 * malformed input, and the random ones add breadth.
 */
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// A negative precision means that the format has no "*" and takes the value alone.
std::string Printf(const char* format, double value, int precision = -1) {
  char text[400];
  if (precision < 0) std::snprintf(text, sizeof text, format, value);
  else std::snprintf(text, sizeof text, format, precision, value);
  return text;
}

std::vector<double> Samples() {
  std::vector<double> values = {0.0, -0.0, 1, -1, 0.5, 2.5, 1e-7, 5e-7, 4.9999995e-7, 0.0000005,
                                1.0000005, 123456.7890125, 1e15, 1e16, 1e22, 1e300, -1e308,
                                std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(), 0.1f, 3.4028234663852886e38};
  // The fixed seed gives the same samples in every run, so a failure can be repeated.
  std::mt19937_64 random(7);
  for (int i = 0; i < 3000; ++i) {
    std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    values.push_back(value);                                                   // any bit pattern
    // A whole number divided by a power of two is exact in binary and can fall midway between two
    // six-decimal results: 1/128 is 0.0078125, which "%f" rounds to the even 0.007812.
    values.push_back(std::ldexp(static_cast<double>(random() % 2000000) - 1e6, -int(random() % 40)));  // ties
    values.push_back(static_cast<float>(static_cast<double>(random() % 100000) / 977));  // sizes as floats
  }
  return values;
}

TEST(NumberText, FormatsAsPrintfDoes) {
  for (double value : Samples()) {
    char text[400];
    EXPECT_EQ(base::FormatFixed(text, sizeof text, value), static_cast<int>(Printf("%f", value).size()));
    EXPECT_EQ(text, Printf("%f", value));
    for (int precision : {1, 6, 9, 17}) {
      base::FormatGeneral(text, sizeof text, value, precision);
      EXPECT_EQ(text, Printf("%.*g", value, precision)) << precision;
    }
    std::string appended = "x=";
    base::AppendFixed(appended, value);
    EXPECT_EQ(appended, "x=" + Printf("%f", value));
  }
}

TEST(NumberText, ShortBuffersGetPrintfsCutTextAndFullLength) {
  char text[8];
  // Sizes the compiler cannot see, so it does not warn of the cut it is asked for.
  volatile std::size_t room = sizeof text, one = 1;
  // The full text, 123456.500000, has 13 characters. to_chars fails with room for seven, so
  // snprintf cuts the text and reports the full length.
  EXPECT_EQ(base::FormatFixed(text, room, 123456.5), 13);
  EXPECT_STREQ(text, "123456.");
  // A size of 1 skips to_chars altogether: only the terminator fits, yet the length of "2.5" is
  // returned.
  EXPECT_EQ(base::FormatGeneral(text, one, 2.5, 9), 3);
  EXPECT_STREQ(text, "");
  // With size 0 nothing is written, so a null buffer is allowed and only the length is computed.
  EXPECT_EQ(base::FormatFixed(nullptr, 0, 1e300), static_cast<int>(Printf("%f", 1e300).size()));
}

TEST(NumberText, ParsesAsStrtodDoes) {
  // Includes exponents without digits, where reading must stop before the "e", and values out of
  // range, for which from_chars reports an error and the C library supplies the result.
  std::vector<std::string> texts = {"0", "-0", "1.5", "-2.25e3", ".5", "5.", "-.5e-2", "1e", "1e+", "1.5x",
                                    "0x1p4", "-0X10", "+3", " 4", "inf", "-infinity", "nan", "-", ".", "",
                                    "1e400", "-1e400", "1e-400", "4.9e-324", "2.4703282292062328e-324",
                                    "3.4028235e38", "3.4028236e38", "1.17549435e-38", "1e-46",
                                    "0.1000000000000000055511151231257827", "123456789012345678901234567890"};
  for (double value : Samples()) {
    texts.push_back(Printf("%.17g", value));
    // The cut leaves long numbers ending in mid-digits, and keeps only leading zeros of very small
    // ones.
    texts.push_back(Printf("%f", value).substr(0, 40));
  }
  for (const std::string& text : texts) {
    const char* end = nullptr;
    char* expectedEnd = nullptr;
    const double d = base::ParseNumber<double>(text.c_str(), &end);
    const double expected = std::strtod(text.c_str(), &expectedEnd);
    EXPECT_EQ(end, expectedEnd) << text;
    EXPECT_TRUE(d == expected || (std::isnan(d) && std::isnan(expected))) << text;
    // Needed besides the comparison above, since -0.0 == 0.0 holds.
    EXPECT_EQ(std::signbit(d), std::signbit(expected)) << text;
    // Floats have limits of their own: 3.4028235e38 rounds to the largest float, while
    // 3.4028236e38 lies past the midpoint to 2^128 and becomes infinity.
    const float f = base::ParseNumber<float>(text.c_str(), &end);
    const float expectedFloat = std::strtof(text.c_str(), &expectedEnd);
    EXPECT_EQ(end, expectedEnd) << text;
    EXPECT_TRUE(f == expectedFloat || (std::isnan(f) && std::isnan(expectedFloat))) << text;
  }
}

}  // namespace
