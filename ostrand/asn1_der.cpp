// SPDX-License-Identifier: MIT
#include "ostrand/asn1_der.h"

#include "corvane/declassify.h"

namespace {

// A bounds-checked read position over the bytes left at one level: every
// byte is taken through get_u8, which refuses to run past the end.
struct header_reader {
  const uint8_t *p;
  size_t left;
};

int get_u8(header_reader *c, uint8_t *out) {
  if (c->left == 0) return 0;
  *out = *c->p++;
  c->left--;
  return 1;
}

int get_tag(header_reader *c, unsigned *type) {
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

int get_length(header_reader *c, size_t *length) {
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

// One element's header from the bytes at `c`: its type, and its contents
// within them. `*next` is where the element ends.
bool get_element(corvane_der_cursor c, unsigned *type, corvane_der_cursor *contents,
                 const uint8_t **next) {
  header_reader h = {c.data, c.length};
  size_t length;
  // DER: a length running past its enclosing element (or the bytes given) is refused.
  if (!get_tag(&h, type) || !get_length(&h, &length) || length > h.left) return false;
  *contents = {h.p, length};
  *next = h.p + length;
  return true;
}

// DER: INTEGERs have at least one contents octet and are minimally encoded,
// so their first nine bits are never all equal.
bool minimal_integer(size_t length, const uint8_t *data) {
  if (length < 2) return length == 1;
  // Key integers are secret: no branch on their bytes. The first nine bits
  // may not be all zeros or all ones.
  uint32_t top = uint32_t{data[0]} << 1 | data[1] >> 7;
  uint32_t redundant = ((top - 1) >> 31) | (((top ^ 0x1ff) - 1) >> 31);
  // Whether the INTEGER is well formed is public.
  return !corvane_declassify(redundant);
}

// The value of a minimal INTEGER's bytes, when it lies in 0 .. 2^32 - 1.
bool uint32_of(size_t length, const uint8_t *p, uint32_t *x) {
  if (p[0] & 0x80) return false;  // negative
  if (length > 1 && p[0] == 0) {  // the sign octet before a top bit that is set
    p++;
    length--;
  }
  if (length > 4) return false;
  uint32_t value = 0;
  for (size_t k = 0; k < length; k++) value = value << 8 | p[k];
  *x = value;
  return true;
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

int corvane_der_get_any(corvane_der_cursor *c, unsigned *type, corvane_der_cursor *contents) {
  const uint8_t *next;
  if (!get_element(*c, type, contents, &next)) return 0;
  c->length -= static_cast<size_t>(next - c->data);
  c->data = next;
  return 1;
}

int corvane_der_get(corvane_der_cursor *c, unsigned type, corvane_der_cursor *contents) {
  corvane_der_cursor rest = *c, inner;
  unsigned found;
  if (!corvane_der_get_any(&rest, &found, &inner) || found != type) return 0;
  *c = rest;
  *contents = inner;
  return 1;
}

int corvane_der_get_integer(corvane_der_cursor *c, corvane_der_cursor *contents) {
  corvane_der_cursor rest = *c, inner;
  if (!corvane_der_get(&rest, CORVANE_ASN1_INTEGER, &inner) ||
      !minimal_integer(inner.length, inner.data))
    return 0;
  *c = rest;
  *contents = inner;
  return 1;
}

int corvane_der_get_uint32(corvane_der_cursor *c, uint32_t *x) {
  corvane_der_cursor rest = *c, n;
  if (!corvane_der_get_integer(&rest, &n) || !uint32_of(n.length, n.data, x)) return 0;
  *c = rest;
  return 1;
}

bool corvane_der_starts_element(const corvane_der_cursor *c) {
  corvane_der_cursor rest = *c, contents;
  unsigned type;
  return corvane_der_get_any(&rest, &type, &contents);
}

int corvane_der_bit_string_bytes(const corvane_der_cursor *bits, corvane_der_cursor *bytes) {
  // DER: a bit string's contents start with the count of unused bits, and
  // whole bytes leave none unused.
  if (bits->length == 0 || bits->data[0] != 0) return 0;
  *bytes = {bits->data + 1, bits->length - 1};
  return 1;
}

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
  unsigned type;
  corvane_der_cursor contents;
  const uint8_t *next;
  if (!get_element({i->buffer + i->pos, i->buffer_length - i->pos}, &type, &contents, &next)) {
    set_no_element(i);
    return CORVANE_ASN1_ITERATOR_ERROR;
  }
  i->type = type;
  i->length = contents.length;
  i->data = contents.data;
  i->pos = static_cast<size_t>(next - i->buffer);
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
  corvane_der_cursor bytes, bits = {i->data, i->length};
  if (!corvane_der_bit_string_bytes(&bits, &bytes)) return CORVANE_ASN1_ITERATOR_ERROR;
  int result = corvane_asn1_der_iterator_first(i, bytes.length, bytes.data);
  return result == CORVANE_ASN1_ITERATOR_END ? CORVANE_ASN1_ITERATOR_ERROR : result;
}

int corvane_asn1_der_check_integer(const corvane_asn1_der_iterator *i) {
  return i->type == CORVANE_ASN1_INTEGER && minimal_integer(i->length, i->data);
}

int corvane_asn1_der_get_uint32(const corvane_asn1_der_iterator *i, uint32_t *x) {
  return corvane_asn1_der_check_integer(i) && uint32_of(i->length, i->data, x);
}
