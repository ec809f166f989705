// SPDX-License-Identifier: MIT
// The leading decimal number of a text, read as atoi and strtol read it
// (white space, an optional sign, digits) but with every length of digits
// defined: the tools that take numbers apply their own range rules to it.
// Header only, so that randspout, which carries no tool module, shares it.
#ifndef TOOLS_COMMON_DECIMAL_H
#define TOOLS_COMMON_DECIMAL_H

#include <cstdint>

struct leading_decimal {
  bool negative;
  bool digits;        // at least one digit was read
  uint64_t value;     // the magnitude, UINT64_MAX when larger
  uint32_t low_bits;  // the magnitude modulo 2^32
  const char *end;    // first character after the number (the text when none)
};

inline leading_decimal read_leading_decimal(const char *text) {
  leading_decimal d = {false, false, 0, 0, text};
  const char *p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  d.negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  for (; *p >= '0' && *p <= '9'; p++) {
    uint64_t digit = static_cast<uint64_t>(*p - '0');
    d.value = d.value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : d.value * 10 + digit;
    d.low_bits = d.low_bits * 10 + static_cast<uint32_t>(digit);
    d.digits = true;
  }
  if (d.digits) d.end = p;
  return d;
}

#endif
