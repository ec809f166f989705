/*
 * Keeps positive integers as heap-owned big-endian octets, reads them from DER and writes them
 * into canonical S-expressions. A corvane_bignum must be initialised first, because reading into
 * it frees the old data; clearing it leaves it ready for reuse. The sequence reader opens the
 * SEQUENCE and hands over to the list reader, which has each integer checked and copied singly.
 */
#include "crypto/bignum.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void corvane_bignum_init(corvane_bignum *x) {
  x->data = nullptr;
  x->length = 0;
}

void corvane_bignum_clear(corvane_bignum *x) {
  free(x->data);
  corvane_bignum_init(x);
}

// Leading zero octets do not count: 00 80 gives 8 bits, 01 00 gives 9, and an empty or all-zero
// string gives 0.
static size_t significant_bits(size_t length, const uint8_t *data) {
  size_t k = 0;
  while (k < length && data[k] == 0) k++;
  if (k == length) return 0;
  size_t bits = 8 * (length - k - 1);
  for (uint8_t top = data[k]; top; top >>= 1) bits++;
  return bits;
}

size_t corvane_bignum_bits(const corvane_bignum *x) {
  return significant_bits(x->length, x->data);
}

// The DER sign octet is kept, so 128 is held as 00 80. A limit of 0 means no limit. On failure x
// keeps its old value.
int corvane_bignum_from_der_iterator(corvane_bignum *x, unsigned limit,
                                     const corvane_asn1_der_iterator *i) {
  if (!corvane_asn1_der_check_integer(i)) return 0;
  // Every key integer is positive: neither negative nor zero (a minimal zero
  // is the single octet 00).
  if ((i->data[0] & 0x80) || (i->length == 1 && i->data[0] == 0)) return 0;
  if (limit && significant_bits(i->length, i->data) > limit) return 0;
  uint8_t *copy = static_cast<uint8_t *>(malloc(i->length));
  if (!copy) return 0;
  memcpy(copy, i->data, i->length);
  free(x->data);
  x->data = copy;
  x->length = i->length;
  return 1;
}

// The iterator must already stand on the first integer and is left on the last. After a failure
// the earlier xs stay replaced, so the caller still has to clear them.
int corvane_bignums_from_der_iterator(corvane_bignum *const *xs, size_t count, unsigned limit,
                                      corvane_asn1_der_iterator *i) {
  for (size_t k = 0; k < count; k++) {
    if (k > 0 && corvane_asn1_der_iterator_next(i) != CORVANE_ASN1_ITERATOR_PRIMITIVE) return 0;
    if (!corvane_bignum_from_der_iterator(xs[k], limit, i)) return 0;
  }
  return 1;
}

int corvane_bignum_sequence_from_der_iterator(corvane_bignum *const *xs, size_t count,
                                              unsigned limit, int versioned,
                                              corvane_asn1_der_iterator *i) {
  if (i->type != CORVANE_ASN1_SEQUENCE ||
      corvane_asn1_der_decode_constructed_last(i) != CORVANE_ASN1_ITERATOR_PRIMITIVE)
    return 0;
  uint32_t version;
  // The version must be 0; stepping past it puts the iterator on the first key integer.
  if (versioned && (!corvane_asn1_der_get_uint32(i, &version) || version != 0 ||
                    corvane_asn1_der_iterator_next(i) != CORVANE_ASN1_ITERATOR_PRIMITIVE))
    return 0;
  return corvane_bignums_from_der_iterator(xs, count, limit, i) &&
         corvane_asn1_der_iterator_next(i) == CORVANE_ASN1_ITERATOR_END;
}

namespace {

// One atom in canonical syntax: decimal length, colon, the bytes.
int put_atom(corvane_buffer *buffer, size_t length, const uint8_t *data) {
  // Room for the 20 digits of a 64-bit length, the colon and the terminator.
  char prefix[24];
  int n = snprintf(prefix, sizeof prefix, "%zu:", length);
  return corvane_buffer_write(buffer, static_cast<size_t>(n),
                              reinterpret_cast<uint8_t *>(prefix)) &&
         corvane_buffer_write(buffer, length, data);
}

int put_name(corvane_buffer *buffer, const char *name) {
  return corvane_buffer_putc(buffer, '(') &&
         put_atom(buffer, strlen(name), reinterpret_cast<const uint8_t *>(name));
}

}  // namespace

// Writes (kind(algorithm(name value)...)). put_name only opens a list, so each field closes its
// own and the last two parentheses close algorithm and kind.
int corvane_key_to_sexp(corvane_buffer *buffer, const char *kind, const char *algorithm,
                        size_t count, const corvane_sexp_key_field *fields) {
  if (!put_name(buffer, kind) || !put_name(buffer, algorithm)) return 0;
  for (size_t k = 0; k < count; k++) {
    const corvane_bignum *x = fields[k].value;
    if (!put_name(buffer, fields[k].name) || !put_atom(buffer, x->length, x->data) ||
        !corvane_buffer_putc(buffer, ')'))
      return 0;
  }
  return corvane_buffer_putc(buffer, ')') && corvane_buffer_putc(buffer, ')');
}
