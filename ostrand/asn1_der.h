// SPDX-License-Identifier: MIT
// Strict DER reading. The key readers take one element at a time from a
// bounds-checked cursor (corvane_der_get and the calls beside it), each
// naming the type it wants; the iterator below walks any encoding whole,
// element by element, for readers that must see every element. Nothing is
// copied: every pointer points into the caller's bytes, which must outlive
// the cursor or iterator.
#ifndef OSTRAND_ASN1_DER_H
#define OSTRAND_ASN1_DER_H

#include <cstddef>
#include <cstdint>

// Element types: the tag number, with the constructed bit and the class bits
// above it. Universal primitive types are their bare tag number.
enum corvane_asn1_type : unsigned {
  CORVANE_ASN1_CONSTRUCTED = 1u << 12,
  CORVANE_ASN1_TYPE_MASK = CORVANE_ASN1_CONSTRUCTED - 1,
  CORVANE_ASN1_CLASS_SHIFT = 13,
  CORVANE_ASN1_APPLICATION = 1u << CORVANE_ASN1_CLASS_SHIFT,
  CORVANE_ASN1_CONTEXT = 2u << CORVANE_ASN1_CLASS_SHIFT,
  CORVANE_ASN1_PRIVATE = 3u << CORVANE_ASN1_CLASS_SHIFT,

  CORVANE_ASN1_INTEGER = 2,
  CORVANE_ASN1_BITSTRING = 3,
  CORVANE_ASN1_OCTETSTRING = 4,
  CORVANE_ASN1_NULL = 5,
  CORVANE_ASN1_IDENTIFIER = 6,
  CORVANE_ASN1_SEQUENCE = 16 | CORVANE_ASN1_CONSTRUCTED,  // 0x1010
  CORVANE_ASN1_SET = 17 | CORVANE_ASN1_CONSTRUCTED,
};

// --- The cursor ------------------------------------------------------------

// The bytes left at one level: a SEQUENCE's contents, or a whole input.
// Every call that takes an element either takes it whole, moving the cursor
// past it, or returns 0 and leaves the cursor where it was.
struct corvane_der_cursor {
  const uint8_t *data;
  size_t length;  // bytes left
};

// Takes the next element when it is DER of type `type`: `*contents` then
// holds its contents. 0 when no bytes are left, when they do not start with
// an element in DER, or when it has another type; an OPTIONAL element is
// therefore read with this call alone.
int corvane_der_get(corvane_der_cursor *c, unsigned type, corvane_der_cursor *contents);

// The same for an element of any type, which is stored in *type: for the
// fields that are a choice.
int corvane_der_get_any(corvane_der_cursor *c, unsigned *type, corvane_der_cursor *contents);

// Takes the next element, a minimally encoded INTEGER: `*contents` holds its
// two's-complement bytes.
int corvane_der_get_integer(corvane_der_cursor *c, corvane_der_cursor *contents);

// Takes the next element, an INTEGER from 0 to 2^32 - 1, into *x.
int corvane_der_get_uint32(corvane_der_cursor *c, uint32_t *x);

// Whether no bytes are left: the level has been read whole.
inline bool corvane_der_end(const corvane_der_cursor *c) {
  return c->length == 0;
}

// Whether the bytes left start with an element in DER, of any type.
bool corvane_der_starts_element(const corvane_der_cursor *c);

// The whole bytes a BIT STRING carries, from its `bits` contents as
// corvane_der_get gave them: 0 unless they start with an unused-bits count
// of 0 (an empty bit string still has that count).
int corvane_der_bit_string_bytes(const corvane_der_cursor *bits, corvane_der_cursor *bytes);

// --- The iterator ----------------------------------------------------------

// Results of the moving calls. Any other result than the one a caller
// expects, ERROR included, means the bytes are not what it wanted.
enum corvane_asn1_iterator_result : int {
  CORVANE_ASN1_ITERATOR_ERROR = 0,
  CORVANE_ASN1_ITERATOR_PRIMITIVE = 1,
  CORVANE_ASN1_ITERATOR_CONSTRUCTED = 2,
  CORVANE_ASN1_ITERATOR_END = 3,
};

struct corvane_asn1_der_iterator {
  // The level being walked.
  size_t buffer_length;
  const uint8_t *buffer;
  // Offset just past the current element: where the next one starts.
  size_t pos;

  // The current element; type 0, length 0 and data null at the end of the
  // level or after an error.
  unsigned type;
  size_t length;  // of the contents, in bytes
  const uint8_t *data;
};

// Starts on the first element of the `length` bytes at `data`: 1 or 2 by its
// form, 3 when there are no bytes, 0 when the first element is not DER.
int corvane_asn1_der_iterator_first(corvane_asn1_der_iterator *i, size_t length,
                                    const uint8_t *data);

// Moves to the next element at the same level: 1, 2, 3 at the end, 0 on
// bytes that are not DER. After an error the iterator stays where it was,
// so every later call fails too.
int corvane_asn1_der_iterator_next(corvane_asn1_der_iterator *i);

// Starts `contents` on the first element inside the current, constructed
// element and returns that start's result (0 when the element is primitive).
// `i` stays on the element, so its next call moves past it.
int corvane_asn1_der_decode_constructed(const corvane_asn1_der_iterator *i,
                                        corvane_asn1_der_iterator *contents);

// The same, into `i` itself, for a constructed element that must be the
// last at its level.
int corvane_asn1_der_decode_constructed_last(corvane_asn1_der_iterator *i);

// For a BIT STRING that must be the last at its level and that carries a DER
// encoding: `i` then walks that encoding. 1 or 2 by the form of its first
// element; 0 otherwise (an empty bit string included).
int corvane_asn1_der_decode_bitstring_last(corvane_asn1_der_iterator *i);

// 1 when the current element is a minimally encoded INTEGER.
int corvane_asn1_der_check_integer(const corvane_asn1_der_iterator *i);

// Reads the current element, an INTEGER from 0 to 2^32 - 1, into *x.
// 0 when it is no such INTEGER (*x is then unchanged).
int corvane_asn1_der_get_uint32(const corvane_asn1_der_iterator *i, uint32_t *x);

#endif
