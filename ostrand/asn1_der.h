// SPDX-License-Identifier: MIT
// Strict DER reading: a bounds-checked iterator over the elements of one
// level of an encoding, descending into constructed elements and into bit
// strings that carry DER of their own. Nothing is copied: `data` points into
// the caller's bytes, which must outlive the iterator.
#ifndef CRYPTO_ASN1_DER_H
#define CRYPTO_ASN1_DER_H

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
