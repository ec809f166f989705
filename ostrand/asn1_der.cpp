// SPDX-License-Identifier: MIT
#include "ostrand/asn1_der.h"

namespace {

// A bounds-checked read position over the bytes left at one level: every
// byte is taken through get_u8, which refuses to run past the end.
struct der_cursor {
  const uint8_t *p;
  size_t left;
};

int get_u8(der_cursor *c, uint8_t *out) {
  if (c->left == 0) return 0;
  *out = *c->p++;
  c->left--;
  return 1;
}

int get_tag(der_cursor *c, unsigned *type) {
  uint8_t b;
  if (!get_u8(c, &b)) return 0;
  unsigned number = b & 0x1f;
  if (number == 0x1f) {
    // High tag numbers follow in base 128, most significant group first.
    number = 0;
    uint8_t g;
    do {
      if (!get_u8(c, &g)) return 0;
      // DER: a high tag number has no leading zero group.
      if (number == 0 && g == 0x80) return 0;
      number = number << 7 | (g & 0x7f);
      // Tag numbers that do not fit the type code are refused, not truncated.
      if (number > CORVANE_ASN1_TYPE_MASK) return 0;
    } while (g & 0x80);
    // DER: tag numbers below 31 take the one-octet form.
    if (number < 0x1f) return 0;
  }
  unsigned cls = b >> 6;
  // DER: universal tag 0 is end-of-contents, which only indefinite lengths use.
  if (cls == 0 && number == 0) return 0;
  *type = cls << CORVANE_ASN1_CLASS_SHIFT | (b & 0x20 ? unsigned{CORVANE_ASN1_CONSTRUCTED} : 0u) |
          number;
  return 1;
}

int get_length(der_cursor *c, size_t *length) {
  uint8_t b;
  if (!get_u8(c, &b)) return 0;
  if (!(b & 0x80)) {
    *length = b;
    return 1;
  }
  size_t count = b & 0x7f;
  // DER: definite lengths only (0x80 opens an indefinite one).
  if (count == 0) return 0;
  // More length octets than a size holds cannot describe bytes in memory
  // (this also refuses the reserved count 127).
  if (count > sizeof(size_t)) return 0;
  size_t value = 0;
  for (size_t k = 0; k < count; k++) {
    if (!get_u8(c, &b)) return 0;
    // DER: minimal length octets, so no leading zero octet.
    if (k == 0 && b == 0) return 0;
    value = value << 8 | b;
  }
  // DER: minimal length octets, so lengths below 128 take the short form.
  if (value < 0x80) return 0;
  *length = value;
  return 1;
}

void set_no_element(corvane_asn1_der_iterator *i) {
  i->type = 0;
  i->length = 0;
  i->data = nullptr;
}

// The current element is the last one at its level.
bool is_last(const corvane_asn1_der_iterator *i) {
  return i->pos == i->buffer_length;
}

}  // namespace

int corvane_asn1_der_iterator_first(corvane_asn1_der_iterator *i, size_t length,
                                    const uint8_t *data) {
  i->buffer_length = length;
  i->buffer = data;
  i->pos = 0;
  return corvane_asn1_der_iterator_next(i);
}

int corvane_asn1_der_iterator_next(corvane_asn1_der_iterator *i) {
  if (i->pos == i->buffer_length) {
    set_no_element(i);
    return CORVANE_ASN1_ITERATOR_END;
  }
  der_cursor c = {i->buffer + i->pos, i->buffer_length - i->pos};
  unsigned type;
  size_t length;
  // DER: a length running past its enclosing element (or the bytes given) is refused.
  if (!get_tag(&c, &type) || !get_length(&c, &length) || length > c.left) {
    set_no_element(i);
    return CORVANE_ASN1_ITERATOR_ERROR;
  }
  i->type = type;
  i->length = length;
  i->data = c.p;
  i->pos = static_cast<size_t>(c.p - i->buffer) + length;
  return type & CORVANE_ASN1_CONSTRUCTED ? CORVANE_ASN1_ITERATOR_CONSTRUCTED
                                         : CORVANE_ASN1_ITERATOR_PRIMITIVE;
}

int corvane_asn1_der_decode_constructed(const corvane_asn1_der_iterator *i,
                                        corvane_asn1_der_iterator *contents) {
  if (!(i->type & CORVANE_ASN1_CONSTRUCTED)) return CORVANE_ASN1_ITERATOR_ERROR;
  return corvane_asn1_der_iterator_first(contents, i->length, i->data);
}

int corvane_asn1_der_decode_constructed_last(corvane_asn1_der_iterator *i) {
  if (!(i->type & CORVANE_ASN1_CONSTRUCTED)) return CORVANE_ASN1_ITERATOR_ERROR;
  // No bytes may follow an element that must be the last at its level.
  if (!is_last(i)) return CORVANE_ASN1_ITERATOR_ERROR;
  return corvane_asn1_der_iterator_first(i, i->length, i->data);
}

int corvane_asn1_der_decode_bitstring_last(corvane_asn1_der_iterator *i) {
  if (i->type != CORVANE_ASN1_BITSTRING) return CORVANE_ASN1_ITERATOR_ERROR;
  // No bytes may follow an element that must be the last at its level.
  if (!is_last(i)) return CORVANE_ASN1_ITERATOR_ERROR;
  // DER: a bit string's contents start with the count of unused bits.
  if (i->length == 0) return CORVANE_ASN1_ITERATOR_ERROR;
  // An encoding carried in a bit string is whole octets: no unused bits.
  if (i->data[0] != 0) return CORVANE_ASN1_ITERATOR_ERROR;
  int result = corvane_asn1_der_iterator_first(i, i->length - 1, i->data + 1);
  return result == CORVANE_ASN1_ITERATOR_END ? CORVANE_ASN1_ITERATOR_ERROR : result;
}

int corvane_asn1_der_check_integer(const corvane_asn1_der_iterator *i) {
  if (i->type != CORVANE_ASN1_INTEGER) return 0;
  // DER: an INTEGER has at least one contents octet.
  if (i->length == 0) return 0;
  // DER: INTEGERs minimally encoded, so the first nine bits are never all equal.
  if (i->length > 1 &&
      ((i->data[0] == 0x00 && !(i->data[1] & 0x80)) || (i->data[0] == 0xff && (i->data[1] & 0x80))))
    return 0;
  return 1;
}

int corvane_asn1_der_get_uint32(const corvane_asn1_der_iterator *i, uint32_t *x) {
  if (!corvane_asn1_der_check_integer(i)) return 0;
  if (i->data[0] & 0x80) return 0;  // negative
  const uint8_t *p = i->data;
  size_t n = i->length;
  if (n > 1 && p[0] == 0) {  // the sign octet before a top bit that is set
    p++;
    n--;
  }
  if (n > 4) return 0;
  uint32_t value = 0;
  for (size_t k = 0; k < n; k++) value = value << 8 | p[k];
  *x = value;
  return 1;
}
