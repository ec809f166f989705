#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes blowfish_pi.h: Blowfish's initial subkeys and S-boxes, the
fractional part of pi in hexadecimal, 18 + 4 * 256 words of it in order.
Run once; the build uses the committed output. pi comes from Machin's
formula in integer arithmetic, with guard bits past the digits kept.
"""
WORDS = 18 + 4 * 256
BITS = WORDS * 32 + 64


def arctan_inverse(x, one):
    """atan(1/x) scaled by `one`."""
    total, term, k, sign = 0, one // x, 1, 1
    while term:
        total += sign * (term // k)
        term //= x * x
        k += 2
        sign = -sign
    return total


def pi_words():
    """The first WORDS 32-bit words of pi's fractional part."""
    one = 1 << BITS
    pi = 16 * arctan_inverse(5, one) - 4 * arctan_inverse(239, one)
    fraction = (pi - 3 * one) >> 64  # drop the guard bits
    words = [(fraction >> (32 * (WORDS - 1 - i))) & 0xFFFFFFFF for i in range(WORDS)]
    assert words[0] == 0x243F6A88 and words[1] == 0x85A308D3  # the digits as commonly quoted
    return words


def main():
    words = pi_words()
    with open("blowfish_pi.h", "w") as out:
        out.write("// SPDX-License-Identifier: MIT\n")
        out.write("// Written by blowfish_pi.py: the fractional part of pi in hexadecimal, the\n")
        out.write("// initial Blowfish subkeys and then the four S-boxes.\n")
        out.write("#ifndef CRYPTO_BLOWFISH_PI_H\n#define CRYPTO_BLOWFISH_PI_H\n\n")
        out.write("#include <cstdint>\n\n")
        def table(name, values):
            out.write(f"inline constexpr uint32_t {name}[{len(values)}] = {{\n")
            for i in range(0, len(values), 6):
                out.write("    " + " ".join(f"0x{v:08x}," for v in values[i:i + 6]) + "\n")
            out.write("};\n")
        table("corvane_blowfish_pi_p", words[:18])
        out.write("inline constexpr uint32_t corvane_blowfish_pi_s[4][256] = {\n")
        for box in range(4):
            out.write("    {\n")
            values = words[18 + 256 * box:18 + 256 * (box + 1)]
            for i in range(0, 256, 6):
                out.write("        " + " ".join(f"0x{v:08x}," for v in values[i:i + 6]) + "\n")
            out.write("    },\n")
        out.write("};\n\n#endif\n")


if __name__ == "__main__":
    main()
