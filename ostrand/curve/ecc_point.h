// SPDX-License-Identifier: MIT
// The group law of the Weierstrass curves, for a curve type C
// (curve_traits). Points are projective (X:Y:Z), x = X/Z, y = Y/Z, the point
// at infinity (0:1:0). The law is the complete addition of Renes, Costello
// and Batina ("Complete addition formulas for prime order elliptic curves",
// 2015, algorithm 1 with a specialised to -3 or 0): one formula for every
// pair of points, doubling and infinity included, so a scalar
// multiplication never has to branch.
#ifndef OSTRAND_CURVE_ECC_POINT_H
#define OSTRAND_CURVE_ECC_POINT_H

#include "ostrand/curve/ecc_curves.h"
#include "ostrand/curve/ecc_field.h"

namespace ecc_point {

using ecc_field::elem;

template <int N>
struct point {
  elem<N> X, Y, Z;
};

template <int N>
struct affine {
  elem<N> x, y;
};

template <class C>
void mul_a(elem<C::N> *r, const elem<C::N> *x) {
  if constexpr (C::A0) {
    *r = elem<C::N>{};
  } else {
    elem<C::N> t;
    ecc_field::fp_add<C>(&t, x, x);
    ecc_field::fp_add<C>(&t, &t, x);
    ecc_field::fp_neg<C>(r, &t);
  }
}

template <class C>
void point_infinity(point<C::N> *r) {
  r->X = elem<C::N>{};
  r->Y = C::f.one;
  r->Z = elem<C::N>{};
}

// The part of the formula after the sums of cross products: t0 = X1 X2,
// t1 = Y1 Y2, t2 = Z1 Z2, t3 = X1 Y2 + X2 Y1, t4 = X1 Z2 + X2 Z1,
// t5 = Y1 Z2 + Y2 Z1.
template <class C>
void point_add_finish(point<C::N> *r, elem<C::N> t0, elem<C::N> t1, elem<C::N> t2, elem<C::N> t3,
                      elem<C::N> t4, elem<C::N> t5) {
  using namespace ecc_field;
  elem<C::N> x3, y3, z3;
  mul_a<C>(&z3, &t4);
  fp_mul<C>(&x3, &C::b3, &t2);
  fp_add<C>(&z3, &x3, &z3);
  fp_sub<C>(&x3, &t1, &z3);
  fp_add<C>(&z3, &t1, &z3);
  fp_mul<C>(&y3, &x3, &z3);
  fp_add<C>(&t1, &t0, &t0);
  fp_add<C>(&t1, &t1, &t0);
  mul_a<C>(&t2, &t2);
  fp_mul<C>(&t4, &C::b3, &t4);
  fp_add<C>(&t1, &t1, &t2);
  fp_sub<C>(&t2, &t0, &t2);
  mul_a<C>(&t2, &t2);
  fp_add<C>(&t4, &t4, &t2);
  fp_mul<C>(&t0, &t1, &t4);
  fp_add<C>(&y3, &y3, &t0);
  fp_mul<C>(&t0, &t5, &t4);
  fp_mul<C>(&x3, &t3, &x3);
  fp_sub<C>(&x3, &x3, &t0);
  fp_mul<C>(&t0, &t3, &t1);
  fp_mul<C>(&z3, &t5, &z3);
  fp_add<C>(&z3, &z3, &t0);
  r->X = x3;
  r->Y = y3;
  r->Z = z3;
}

// r = p + q, complete: any two points, equal or not, infinity included.
template <class C>
void point_add(point<C::N> *r, const point<C::N> *p, const point<C::N> *q) {
  using namespace ecc_field;
  elem<C::N> t0, t1, t2, t3, t4, t5, u;
  fp_mul<C>(&t0, &p->X, &q->X);
  fp_mul<C>(&t1, &p->Y, &q->Y);
  fp_mul<C>(&t2, &p->Z, &q->Z);
  fp_add<C>(&t3, &p->X, &p->Y);
  fp_add<C>(&u, &q->X, &q->Y);
  fp_mul<C>(&t3, &t3, &u);
  fp_add<C>(&u, &t0, &t1);
  fp_sub<C>(&t3, &t3, &u);
  fp_add<C>(&t4, &p->X, &p->Z);
  fp_add<C>(&u, &q->X, &q->Z);
  fp_mul<C>(&t4, &t4, &u);
  fp_add<C>(&u, &t0, &t2);
  fp_sub<C>(&t4, &t4, &u);
  fp_add<C>(&t5, &p->Y, &p->Z);
  fp_add<C>(&u, &q->Y, &q->Z);
  fp_mul<C>(&t5, &t5, &u);
  fp_add<C>(&u, &t1, &t2);
  fp_sub<C>(&t5, &t5, &u);
  point_add_finish<C>(r, t0, t1, t2, t3, t4, t5);
}

// r = p + q for an affine q (Z2 = 1), which cannot be infinity; p may be.
// The same formula, with the products by Z2 left out.
template <class C>
void point_add_affine(point<C::N> *r, const point<C::N> *p, const affine<C::N> *q) {
  using namespace ecc_field;
  elem<C::N> t0, t1, t3, t4, t5, u;
  fp_mul<C>(&t0, &p->X, &q->x);
  fp_mul<C>(&t1, &p->Y, &q->y);
  fp_add<C>(&t3, &p->X, &p->Y);
  fp_add<C>(&u, &q->x, &q->y);
  fp_mul<C>(&t3, &t3, &u);
  fp_add<C>(&u, &t0, &t1);
  fp_sub<C>(&t3, &t3, &u);
  fp_mul<C>(&t4, &q->x, &p->Z);
  fp_add<C>(&t4, &t4, &p->X);
  fp_mul<C>(&t5, &q->y, &p->Z);
  fp_add<C>(&t5, &t5, &p->Y);
  point_add_finish<C>(r, t0, t1, p->Z, t3, t4, t5);
}

// The affine coordinates of a point other than infinity, in the field's
// form.
template <class C>
void point_to_affine(affine<C::N> *r, const point<C::N> *p) {
  elem<C::N> zi;
  ecc_field::fp_invert<C>(&zi, &p->Z);
  ecc_field::fp_mul<C>(&r->x, &p->X, &zi);
  ecc_field::fp_mul<C>(&r->y, &p->Y, &zi);
}

}  // namespace ecc_point

#endif
