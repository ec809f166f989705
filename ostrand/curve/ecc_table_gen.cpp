// SPDX-License-Identifier: MIT
// Writes the fixed-base tables of G (the layout in ecc_curves.h) as a C++
// source, run by the build: ecc_table_gen OUTPUT. The points come from the
// library's own group law, so the tables hold exactly what d * G would have
// made for itself; the tests of d * G against independent vectors check
// both.
#include <cstdio>
#include <initializer_list>

#include "ostrand/curve/ecc_curves.h"
#include "ostrand/curve/ecc_point.h"

namespace {

using namespace ecc_point;

template <corvane_ecc_curve_id ID>
bool write_table(FILE *out) {
  using C = curve_traits<ID>;
  constexpr int N = C::N;
  fprintf(out, "\nalignas(64) const uint64_t %s[] = {\n", ecc_base_table_names[ID]);
  point<N> step = {C::gx, C::gy, C::f.one};  // 2^(W i) G for row i
  for (int i = 0; i < C::ROWS; i++) {
    point<N> multiple = step;
    for (int j = 0; j < C::ENTRIES; j++) {
      affine<N> a;
      point_to_affine<C>(&a, &multiple);
      for (const elem<N> *e : {&a.x, &a.y}) {
        for (int k = 0; k < N; k++)
          fprintf(out, "%s0x%016llx,", k ? " " : "    ", static_cast<unsigned long long>(e->v[k]));
        fputc('\n', out);
      }
      point_add<C>(&multiple, &multiple, &step);
    }
    for (int k = 0; k < C::W; k++) point_add<C>(&step, &step, &step);
  }
  fputs("};\n", out);
  // What d * G reads of it, checked where the table is compiled.
  fprintf(out,
          "static_assert(sizeof %s == 8 * curve_traits<corvane_ecc_curve_id(%d)>::table_limbs);\n",
          ecc_base_table_names[ID], int(ID));
  return !ferror(out);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fputs("usage: ecc_table_gen OUTPUT\n", stderr);
    return 2;
  }
  FILE *out = fopen(argv[1], "w");
  if (!out) {
    perror(argv[1]);
    return 1;
  }
  fputs(
      "// SPDX-License-Identifier: MIT\n// Made by ecc_table_gen; do not edit.\n"
      "#include \"ostrand/curve/ecc_curves.h\"\n",
      out);
  bool ok = write_table<CORVANE_ECC_P256>(out) && write_table<CORVANE_ECC_P384>(out) &&
            write_table<CORVANE_ECC_P521>(out) && write_table<CORVANE_ECC_SECP256K1>(out);
  if (fclose(out) != 0 || !ok) {
    perror(argv[1]);
    remove(argv[1]);  // so that the build runs this again
    return 1;
  }
  return 0;
}
