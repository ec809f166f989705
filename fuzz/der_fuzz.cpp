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
// The same bytes also go to every key container's reader (PKCS#8,
// SubjectPublicKeyInfo, SEC1, OpenSSH): a key read has a type and writes
// its S-expression, and its public half is a public key of its own; every
// record is released (the leak checker sees the rest).
// And the same bytes choose keys, which the harness writes in every
// container that holds them with its own DER and OpenSSH writers
// (fuzz/key_maker.h): each container's reader must give exactly the key's
// S-expression, and an OpenSSH file of several keys every key in order.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/key_maker.h"
#include "ostrand/asn1_der.h"
#include "ostrand/ec_key.h"
#include "ostrand/key.h"
#include "ostrand/openssh.h"
#include "ostrand/pkcs8.h"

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

std::string sexp_of(const corvane_key *key, bool public_half) {
  corvane_buffer b;
  corvane_buffer_init(&b);
  if (!(public_half ? corvane_key_public_to_sexp(&b, key) : corvane_key_to_sexp(&b, key)))
    fuzz_fail("der: a key read could not be written");
  std::string s(reinterpret_cast<char *>(b.contents), b.size);
  corvane_buffer_clear(&b);
  return s;
}

// One reading of the bytes by `read`: the key's S-expression, or "" when
// the reader refused them.
template <class Read>
std::string read_key(const std::vector<uint8_t> &bytes, Read read) {
  corvane_key key;
  corvane_key_init(&key);
  std::string s;
  int status = read(&key, bytes.size(), bytes.data());
  if (status == CORVANE_KEY_OK) {
    if (key.type == CORVANE_KEY_NONE) fuzz_fail("der: a key read without a type");
    s = sexp_of(&key, false);
    std::string pub = sexp_of(&key, true);
    if (!pub.starts_with("(10:public-key(")) fuzz_fail("der: a public half that is none");
  }
  corvane_key_clear(&key);
  return s;
}

// The two readers that take more than the bytes, with what they need.
int ec_alone(corvane_key *key, size_t length, const uint8_t *data) {
  return corvane_ec_private_key_from_der(key, nullptr, length, data);
}

int blob(corvane_key *key, size_t length, const uint8_t *data) {
  const uint8_t *type;
  size_t type_length;
  return corvane_openssh_public_key_from_blob(key, length, data, &type, &type_length);
}

void check_containers(const std::vector<uint8_t> &bytes) {
  read_key(bytes, corvane_public_key_info_from_der);
  read_key(bytes, corvane_private_key_info_from_der);
  read_key(bytes, ec_alone);
  read_key(bytes, blob);
  read_key(bytes, corvane_pkcs1_private_key_from_der);
  read_key(bytes, corvane_pkcs1_public_key_from_der);
  read_key(bytes, corvane_openssl_dsa_key_from_der);
}

// The keys of an OpenSSH private key file, all written, or "".
std::string read_openssh(const std::vector<uint8_t> &bytes) {
  corvane_key *keys, failed;
  uint32_t count;
  corvane_key_init(&failed);
  std::string s;
  if (corvane_openssh_private_keys_from_bytes(&keys, &count, &failed, bytes.size(), bytes.data()) ==
      CORVANE_KEY_OK) {
    for (uint32_t k = 0; k < count; k++) {
      if (keys[k].type == CORVANE_KEY_NONE || !keys[k].has_private)
        fuzz_fail("der: an OpenSSH key without its type or private half");
      s += sexp_of(&keys[k], false);
    }
    corvane_openssh_keys_free(keys, count);
    if (s.empty()) fuzz_fail("der: an OpenSSH file read without keys");
  }
  corvane_key_clear(&failed);
  return s;
}

// The container's reader on its bytes: the S-expression of the key read,
// or the refusal.
std::string read_container(const key_maker::Container &c, const key_maker::Key &key) {
  const std::string label = c.label ? c.label : "";
  if (label == "OPENSSH PRIVATE KEY") return read_openssh(c.bytes);
  if (label.empty()) return read_key(key_maker::ssh_public_blob(key), blob);
  if (label == "PUBLIC KEY") return read_key(c.bytes, corvane_public_key_info_from_der);
  if (label == "PRIVATE KEY") return read_key(c.bytes, corvane_private_key_info_from_der);
  if (label == "EC PRIVATE KEY") return read_key(c.bytes, ec_alone);
  if (label == "RSA PRIVATE KEY") return read_key(c.bytes, corvane_pkcs1_private_key_from_der);
  if (label == "RSA PUBLIC KEY") return read_key(c.bytes, corvane_pkcs1_public_key_from_der);
  return read_key(c.bytes, corvane_openssl_dsa_key_from_der);
}

void built_keys(const uint8_t *data, size_t size) {
  fuzz_choices in{data, size};
  std::vector<key_maker::Key> openssh;
  std::string expected_openssh;
  for (int count = in.next() % 3; count >= 0; count--) {
    key_maker::Key key = key_maker::choose_key(in);
    for (const key_maker::Form &f : key_maker::containers(key, in.next() & 1)) {
      if (read_container(f.container, key) != key_maker::sexp(f.key))
        fuzz_fail("der: a built key read from its %s differs", f.container.name.c_str());
    }
    if (key.with_private && key_maker::has_openssh(key)) {
      openssh.push_back(key);
      expected_openssh += key_maker::sexp(key_maker::as_openssh(key));
    }
  }
  if (!openssh.empty() &&
      read_openssh(key_maker::ssh_private_file(openssh, in.next())) != expected_openssh)
    fuzz_fail("der: an OpenSSH file of %zu built keys reads otherwise", openssh.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A copy of its own size, so that reading past it is caught.
  std::vector<uint8_t> bytes(data, data + size);
  corvane_asn1_der_iterator i;
  walk(&i, corvane_asn1_der_iterator_first(&i, bytes.size(), bytes.data()), 0);
  check_containers(bytes);
  read_openssh(bytes);
  built_keys(data, size);
  return 0;
}
