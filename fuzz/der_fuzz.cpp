// SPDX-License-Identifier: MIT
// The DER iterator, walked over every element of the input, into every
// constructed element and every bit string that carries DER. Oracles:
// - each element lies inside its level, and the elements of a level follow
//   each other with no gap;
// - the bytes before an element's contents are exactly the minimal DER
//   header of its type and length, so whatever is accepted is strict DER;
// - a level walked to its end covers it whole, and after an error every
//   further move fails;
// - INTEGER readers agree with the element's bytes.
#include <cstring>
#include <vector>

#include "crypto/asn1_der.h"
#include "fuzz/fuzz_support.h"

namespace {

std::vector<uint8_t> header(unsigned type, size_t length) {
  std::vector<uint8_t> h;
  unsigned number = type & CORVANE_ASN1_TYPE_MASK;
  uint8_t first = static_cast<uint8_t>((type >> CORVANE_ASN1_CLASS_SHIFT) << 6);
  if (type & CORVANE_ASN1_CONSTRUCTED) first |= 0x20;
  if (number < 31) {
    h.push_back(first | static_cast<uint8_t>(number));
  } else {
    h.push_back(first | 0x1f);
    uint8_t digits[8];
    int n = 0;
    do {
      digits[n++] = number & 0x7f;
      number >>= 7;
    } while (number);
    while (n--) h.push_back(digits[n] | (n ? 0x80 : 0));
  }
  if (length < 0x80) {
    h.push_back(static_cast<uint8_t>(length));
  } else {
    uint8_t digits[sizeof(size_t)];
    int n = 0;
    for (size_t l = length; l; l >>= 8) digits[n++] = static_cast<uint8_t>(l);
    h.push_back(static_cast<uint8_t>(0x80 | n));
    while (n--) h.push_back(digits[n]);
  }
  return h;
}

void check_integer(const corvane_asn1_der_iterator *i) {
  uint32_t x = 0x5a5a5a5a;
  int minimal = corvane_asn1_der_check_integer(i);
  bool minimal_bytes =
      i->length > 0 && !(i->length > 1 && ((i->data[0] == 0 && !(i->data[1] & 0x80)) ||
                                           (i->data[0] == 0xff && (i->data[1] & 0x80))));
  if (minimal != (minimal_bytes ? 1 : 0)) fuzz_fail("der: check_integer says %d", minimal);
  if (corvane_asn1_der_get_uint32(i, &x)) {
    uint64_t v = 0;
    for (size_t k = 0; k < i->length; k++) v = v << 8 | i->data[k];
    if (!minimal || (i->data[0] & 0x80) || i->length > 5 || v != x)
      fuzz_fail("der: get_uint32 read %u from a %zu-byte integer", x, i->length);
  } else if (x != 0x5a5a5a5a) {
    fuzz_fail("der: a refused get_uint32 stored a value");
  }
}

void walk(corvane_asn1_der_iterator *i, int first_result, unsigned depth);

// The level the iterator stands on, from its current element to its end.
void walk_level(corvane_asn1_der_iterator *i, int result, unsigned depth) {
  const uint8_t *base = i->buffer;
  size_t start = 0;  // where the current element begins
  for (;;) {
    if (result == CORVANE_ASN1_ITERATOR_END) {
      if (start != i->buffer_length)
        fuzz_fail("der: level ends at %zu of %zu", start, i->buffer_length);
      if (i->data || i->length || i->type) fuzz_fail("der: an element at the end of a level");
      return;
    }
    if (result == CORVANE_ASN1_ITERATOR_ERROR) {
      if (corvane_asn1_der_iterator_next(i) != CORVANE_ASN1_ITERATOR_ERROR)
        fuzz_fail("der: a move after an error succeeded");
      return;
    }
    if (result != CORVANE_ASN1_ITERATOR_PRIMITIVE && result != CORVANE_ASN1_ITERATOR_CONSTRUCTED)
      fuzz_fail("der: result %d", result);
    bool constructed = (i->type & CORVANE_ASN1_CONSTRUCTED) != 0;
    if (constructed != (result == CORVANE_ASN1_ITERATOR_CONSTRUCTED))
      fuzz_fail("der: result %d for type %#x", result, i->type);
    if (i->buffer != base || i->pos > i->buffer_length || i->data < base + start ||
        i->length > static_cast<size_t>(base + i->pos - i->data) ||
        i->data + i->length != base + i->pos) {
      fuzz_fail("der: element outside its place");
    }
    std::vector<uint8_t> h = header(i->type, i->length);
    if (h.size() != static_cast<size_t>(i->data - (base + start)) ||
        memcmp(h.data(), base + start, h.size()) != 0) {
      fuzz_fail("der: element header is not the minimal one for type %#x, length %zu", i->type,
                i->length);
    }

    if (constructed) {
      corvane_asn1_der_iterator inner;
      walk(&inner, corvane_asn1_der_decode_constructed(i, &inner), depth + 1);
      if (i->pos == i->buffer_length) {
        corvane_asn1_der_iterator last = *i;
        int r = corvane_asn1_der_decode_constructed_last(&last);
        corvane_asn1_der_iterator again;
        if (r != corvane_asn1_der_decode_constructed(i, &again))
          fuzz_fail("der: decode_constructed_last differs from decode_constructed");
      }
    } else {
      if (i->type == CORVANE_ASN1_INTEGER) check_integer(i);
      if (i->type == CORVANE_ASN1_BITSTRING && i->pos == i->buffer_length) {
        corvane_asn1_der_iterator bits = *i;
        int r = corvane_asn1_der_decode_bitstring_last(&bits);
        if (r) {
          if (i->length < 2 || i->data[0] != 0)
            fuzz_fail("der: bit string of %zu bytes decoded", i->length);
          walk(&bits, r, depth + 1);
        }
      }
    }
    start = i->pos;
    result = corvane_asn1_der_iterator_next(i);
  }
}

void walk(corvane_asn1_der_iterator *i, int first_result, unsigned depth) {
  // The input is short; a deeper nesting would only cost the native stack.
  if (depth > 2000) return;
  walk_level(i, first_result, depth);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A copy of its own size, so that reading past it is caught.
  std::vector<uint8_t> bytes(data, data + size);
  corvane_asn1_der_iterator i;
  walk(&i, corvane_asn1_der_iterator_first(&i, bytes.size(), bytes.data()), 0);
  return 0;
}
