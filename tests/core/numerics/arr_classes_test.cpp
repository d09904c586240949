#include "core/arr_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace core;

namespace {

TArrayPtr Make(TElementKind k, std::size_t n) {
  switch (k) {
    case TElementKind::RealSingle:
      return std::make_unique<TArr_r_s>(n);
    case TElementKind::RealDouble:
      return std::make_unique<TArr_r_d>(n);
    case TElementKind::ComplexSingle:
      return std::make_unique<TArr_c_s>(n);
    default:
      return std::make_unique<TArr_c_d>(n);
  }
}

TArrayPtr MakeRe(TElementKind k, const std::vector<double>& v) {
  auto a = Make(k, v.size());
  for (std::size_t i = 0; i < v.size(); ++i) a->SetRe(i, v[i]);
  return a;
}

std::vector<double> Re(const TArray& a) {
  std::vector<double> v(a.GetCount());
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = a.GetRe(i);
  return v;
}

const TElementKind kAllKinds[] = {TElementKind::RealSingle, TElementKind::RealDouble, TElementKind::ComplexSingle,
                                  TElementKind::ComplexDouble};
const TElementKind kRealKinds[] = {TElementKind::RealSingle, TElementKind::RealDouble};

}  // namespace

TEST(ArrayClasses, TreeSizesAndCreate) {
  TArr_r_d d(3);
  const TArr_r_s* asSingle = &d;  // the double classes derive from the single ones
  EXPECT_EQ(asSingle->ElementSize(), 8u);
  EXPECT_EQ(asSingle->Kind(), TElementKind::RealDouble);
  EXPECT_EQ(d.ByteSize(), 24u);
  EXPECT_EQ(TArr_c_s(2).ByteSize(), 16u);
  EXPECT_EQ(TArr_c_d(2).ByteSize(), 32u);
  auto c = asSingle->Create(5);
  EXPECT_EQ(c->Kind(), TElementKind::RealDouble);
  EXPECT_EQ(c->GetCount(), 5u);
  EXPECT_NE(d.ElementsAs<double>(), nullptr);
  EXPECT_EQ(d.ElementsAs<float>(), nullptr);

  // Record readers fill the buffer directly after setting the count.
  TArr_c_s z;
  z.SetCount(2);
  const float raw[4] = {1, 2, 3, 4};
  std::memcpy(z.Data(), raw, sizeof raw);
  EXPECT_EQ(z.GetRe(1), 3);
  EXPECT_EQ(z.GetIm(1), 4);
  EXPECT_THROW(z.SetCount(SIZE_MAX / 4), std::length_error);
  EXPECT_EQ(z.GetCount(), 2u);
}

TEST(ArrayClasses, SetCountKeepsAndZeroes) {
  for (auto k : kAllKinds) {
    auto a = Make(k, 0);
    a->SetCount(4);
    ASSERT_EQ(a->GetCount(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(a->GetAbs(i), 0.0);
    for (std::size_t i = 0; i < 4; ++i) a->SetRe(i, static_cast<double>(i + 1));
    a->SetCount(2);
    a->SetCount(3);
    EXPECT_EQ(Re(*a), (std::vector<double>{1, 2, 0}));
  }
}

TEST(ArrayClasses, ElementViews) {
  for (auto k : kAllKinds) {
    auto a = MakeRe(k, {0, -1, 10});
    EXPECT_EQ(a->GetAbsDB(0), -800.0);
    EXPECT_EQ(a->GetAbsDB(1), 0.0);
    EXPECT_EQ(a->GetAbsDB(2), 20.0);
    EXPECT_EQ(a->GetAbsSqr(2), 100.0);
    EXPECT_EQ(a->GetComplex(1).Re, -1.0);
  }
  TArr_r_s r(1);
  r.SetRe(0, -2);
  r.SetIm(0, 5);
  EXPECT_EQ(r.GetIm(0), 0.0);
  EXPECT_EQ(r.GetPhase(0), 0.0);
  EXPECT_EQ(r.GetReImRatio(0), 3.4e38);
  TArr_c_d z(2);
  z.SetValue(0, {-1, -0.0});
  z.SetValue(1, {3, 0});
  EXPECT_NEAR(z.GetPhase(0), kPi, 1e-15);
  EXPECT_EQ(z.GetReImRatio(1), 3.4e38);
  z.SetIm(1, 1.5);
  EXPECT_EQ(z.GetReImRatio(1), 2.0);
}

TEST(ArrayClasses, ExtremesOfFilledAndEmptyArrays) {
  for (auto k : kAllKinds) {
    auto a = MakeRe(k, {3, -7, 7, 1});
    std::size_t i = 99;
    EXPECT_EQ(a->MaxRe(), 7);
    EXPECT_EQ(a->MinRe(), -7);
    EXPECT_EQ(a->MaxAbsIndex(i), 7);
    EXPECT_EQ(i, 1u);
    EXPECT_EQ(a->MinAbsIndex(i), 1);
    EXPECT_EQ(i, 3u);
    EXPECT_EQ(a->MinIm(), 0);
    auto e = Make(k, 0);
    EXPECT_EQ(e->MaxRe(), 0);
    EXPECT_EQ(e->MinAbsIndex(i), 0);
    EXPECT_EQ(i, 0u);
    EXPECT_EQ(e->SumSquares(0, 10), 0);
    EXPECT_EQ(e->MeanSquare(0, 10), 0);
    e->Shift(3);
    e->Rotate(-3);
    e->AddNoise(1);
    e->Quantise(8, 0.1);
    EXPECT_EQ(a->SumSquares(1, 100), 99);  // Last clipped to Count
    EXPECT_EQ(a->MeanSquare(1, 100), 33);
  }
}

// Two-array operations on every pair of real classes: the same class takes the buffer
// routines, mixed classes go element by element; both give the same values and touch
// only the common count.
TEST(ArrayClasses, RealTwoArrayOperationsSameAndMixedClass) {
  struct Op {
    const char* name;
    std::function<void(TArr_r_s&, const TArray*)> run;
    std::vector<double> want;  // of {1..5} op {2, 4, 8}
  };
  const std::vector<Op> ops{
      {"Add", [](TArr_r_s& a, const TArray* o) { a.Add(o); }, {3, 6, 11, 4, 5}},
      {"Sub", [](TArr_r_s& a, const TArray* o) { a.Sub(o); }, {-1, -2, -5, 4, 5}},
      {"Mul", [](TArr_r_s& a, const TArray* o) { a.Mul(o); }, {2, 8, 24, 4, 5}},
      {"Divide", [](TArr_r_s& a, const TArray* o) { a.Divide(o); }, {0.5, 0.5, 0.375, 4, 5}},
      {"Assign", [](TArr_r_s& a, const TArray* o) { a.Assign(o); }, {2, 4, 8, 4, 5}},
  };
  for (const auto& op : ops) {
    for (auto ka : kRealKinds) {
      for (auto kb : kAllKinds) {
        auto a = MakeRe(ka, {1, 2, 3, 4, 5});
        auto b = MakeRe(kb, {2, 4, 8});
        op.run(static_cast<TArr_r_s&>(*a), b.get());
        EXPECT_EQ(a->GetCount(), 5u);
        EXPECT_EQ(Re(*a), op.want) << op.name << " " << int(ka) << "<-" << int(kb);
        op.run(static_cast<TArr_r_s&>(*a), nullptr);  // absent: nothing
        EXPECT_EQ(Re(*a), op.want);
      }
    }
  }
  TArr_r_s s(3);
  s.Fill(2);
  s.AddScalar(1);
  s.MulScalar(2);
  EXPECT_EQ(Re(s), (std::vector<double>{6, 6, 6}));
  EXPECT_EQ(s.Sum(0, 3), 18);
  EXPECT_EQ(s.Mean(1, 3), 6);
  EXPECT_EQ(s.Mean(2, 2), 0);  // empty range: 0, not 0/0
  EXPECT_EQ(s.Sum(5, 9), 0);
}

TEST(ArrayClasses, AssignNeverChangesCount) {
  for (auto ka : kAllKinds) {
    for (auto kb : kAllKinds) {
      if ((ka <= TElementKind::RealDouble) != (kb <= TElementKind::RealDouble)) continue;
      auto a = MakeRe(ka, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
      auto b = MakeRe(kb, {9, 9, 9, 9});
      if (auto* r = dynamic_cast<TArr_r_s*>(a.get()))
        r->Assign(b.get());
      else
        dynamic_cast<TArr_c_s&>(*a).Assign(b.get());
      EXPECT_EQ(Re(*a), (std::vector<double>{9, 9, 9, 9, 5, 6, 7, 8, 9, 10})) << int(ka) << "<-" << int(kb);
      auto shortA = MakeRe(ka, {1, 2});
      if (auto* r = dynamic_cast<TArr_r_s*>(shortA.get()))
        r->Assign(b.get());
      else
        dynamic_cast<TArr_c_s&>(*shortA).Assign(b.get());
      EXPECT_EQ(shortA->GetCount(), 2u);
    }
  }
}

TEST(ArrayClasses, ComplexTwoArrayOperationsSameAndMixedClass) {
  const TElementKind complexKinds[] = {TElementKind::ComplexSingle, TElementKind::ComplexDouble};
  for (auto ka : complexKinds) {
    for (auto kb : complexKinds) {
      auto a = Make(ka, 3);
      auto b = Make(kb, 2);
      auto& ca = dynamic_cast<TArr_c_s&>(*a);
      auto& cb = dynamic_cast<TArr_c_s&>(*b);
      ca.Fill({1, 2});
      cb.SetValue(0, {3, -1});
      cb.SetValue(1, {0, 1});
      ca.Mul(b.get());
      TComplex_d z;
      ca.GetValue(0, z);
      EXPECT_EQ(z.Re, 5);
      EXPECT_EQ(z.Im, 5);
      ca.GetValue(1, z);
      EXPECT_EQ(z.Re, -2);
      EXPECT_EQ(z.Im, 1);
      ca.GetValue(2, z);
      EXPECT_EQ(z.Re, 1);  // beyond the common count: untouched
      ca.Divide(b.get());
      ca.GetValue(0, z);
      EXPECT_NEAR(z.Re, 1, 1e-6);
      EXPECT_NEAR(z.Im, 2, 1e-6);
      ca.Sub(b.get());
      ca.Add(b.get());
      ca.GetValue(1, z);
      EXPECT_NEAR(z.Im, 2, 1e-6);
    }
  }
  // A real Other is no complex operand: nothing happens.
  TArr_c_d c(2);
  c.Fill({1, 1});
  TArr_r_d r(2);
  r.Fill(5);
  c.Add(&r);
  c.Assign(&r);
  EXPECT_EQ(c.GetRe(0), 1);
  // ... but it can supply real or imaginary parts, from either real class.
  c.SetReFrom(&r);
  TArr_r_s rs(1);
  rs.Fill(-3);
  c.SetImFrom(&rs);
  EXPECT_EQ(c.GetRe(1), 5);
  EXPECT_EQ(c.GetIm(0), -3);
  EXPECT_EQ(c.GetIm(1), 1);
  c.MulScalar(0, 1);  // times i
  EXPECT_EQ(c.GetRe(0), 3);
  EXPECT_EQ(c.GetIm(0), 5);
  c.AddScalar({1, 1});
  EXPECT_EQ(c.GetRe(0), 4);
  TComplex_d s, m;
  c.Sum(0, 2, s);
  c.Mean(0, 2, m);
  EXPECT_EQ(s.Re, 2 * m.Re);
  c.Mean(1, 1, m);
  EXPECT_EQ(m.Re, 0);
}

TEST(ArrayClasses, RealPartDestinationsTakeTheMatchingPrecision) {
  TArr_c_d c(3);
  c.SetValue(0, {3, 4});
  // A single-precision destination is replaced by a double one, never walked with the
  // double element size.
  TArrayPtr dest = std::make_unique<TArr_r_s>(1);
  c.GetReTo(dest);
  ASSERT_EQ(dest->Kind(), TElementKind::RealDouble);
  EXPECT_EQ(Re(*dest), (std::vector<double>{3, 0, 0}));
  c.GetAbsTo(dest);
  EXPECT_EQ(dest->GetRe(0), 5);
  c.GetAbsSqrTo(dest);
  EXPECT_EQ(dest->GetRe(0), 25);
  c.GetImTo(dest);
  EXPECT_EQ(dest->GetRe(0), 4);

  TArr_c_s cs(2);
  TArrayPtr d2;
  cs.MakeRealArray(d2);
  EXPECT_EQ(d2->Kind(), TElementKind::RealSingle);
  EXPECT_EQ(d2->GetCount(), 2u);
  TArrayPtr wrong = std::make_unique<TArr_c_d>(9);
  cs.GetReTo(wrong);
  EXPECT_EQ(wrong->Kind(), TElementKind::RealSingle);
  EXPECT_EQ(wrong->GetCount(), 2u);

  c.ToPolar();
  EXPECT_EQ(c.GetRe(0), 5);
  c.FromPolar();
  EXPECT_NEAR(c.GetIm(0), 4, 1e-14);
}

TEST(ArrayClasses, CompareGEOnlyForOnePrecision) {
  auto a = MakeRe(TElementKind::RealSingle, {1, 2, 3});
  auto b = MakeRe(TElementKind::RealSingle, {2, 2, 2});
  auto bd = MakeRe(TElementKind::RealDouble, {2, 2, 2});
  TArrayPtr mask;
  EXPECT_EQ(static_cast<TArr_r_s&>(*a).CompareGE(b.get(), mask), 2u);
  EXPECT_EQ(mask->Kind(), TElementKind::RealSingle);
  EXPECT_EQ(Re(*mask), (std::vector<double>{0, 1, 1}));
  EXPECT_EQ(static_cast<TArr_r_s&>(*a).CompareGE(bd.get(), mask), 0u);
  EXPECT_EQ(Re(*mask), (std::vector<double>{0, 0, 0}));
  TArrayPtr wrongMask = std::make_unique<TArr_r_d>(7);
  EXPECT_EQ(static_cast<TArr_r_s&>(*a).CompareGE(b.get(), wrongMask), 2u);
  EXPECT_EQ(wrongMask->Kind(), TElementKind::RealSingle);

  TArr_c_d za(2), zb(2);
  za.SetValue(0, {1, 5});
  za.SetValue(1, {3, 0});
  zb.Fill({2, 2});
  TArrayPtr zm;
  std::size_t cr = 9, ci = 9;
  za.CompareGE(&zb, zm, cr, ci);
  EXPECT_EQ(cr, 1u);
  EXPECT_EQ(ci, 1u);
  TArr_c_s zs(2);
  za.CompareGE(&zs, zm, cr, ci);
  EXPECT_EQ(cr + ci, 0u);
}

TEST(ArrayClasses, HistogramBinsOfEveryKind) {
  for (auto k : kRealKinds) {
    auto a = MakeRe(k, {1, 1, 1});
    TArrayPtr bins = std::make_unique<TArr_c_d>(1);  // wrong kind: replaced
    double lo = 0, hi = 0;
    static_cast<TArr_r_s&>(*a).Histogram(2, bins, lo, hi, true);
    ASSERT_EQ(bins->Kind(), k);
    EXPECT_EQ(Re(*bins), (std::vector<double>{0, 1}));  // Count, not Count - 1
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 2);
    auto one = MakeRe(k, {5});
    static_cast<TArr_r_s&>(*one).Histogram(1, bins, lo, hi, true);
    EXPECT_EQ(bins->GetRe(0), 1);
    auto none = Make(k, 0);
    static_cast<TArr_r_s&>(*none).Histogram(3, bins, lo, hi, true);
    EXPECT_EQ(Re(*bins), (std::vector<double>{0, 0, 0}));
  }
  TArr_c_s z(4);
  for (int i = 0; i < 4; ++i) z.SetValue(i, {static_cast<double>(i), 0});
  TArrayPtr rb, ib, ab;
  TComplexHistogramRange r;
  z.Histogram(2, rb, ib, ab, r, true);
  EXPECT_EQ(rb->Kind(), TElementKind::RealSingle);
  EXPECT_EQ(Re(*rb), (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(r.MaxRe, 3);
  EXPECT_EQ(r.MinIm, -1);  // all-zero Im widened to -1 .. 1
  EXPECT_EQ(Re(*ib), (std::vector<double>{0, 1}));
  EXPECT_EQ(Re(*ab), (std::vector<double>{0.5, 0.5}));

  double m, d, mi, ma, di, da;
  z.Statistics(m, mi, ma, d, di, da);
  EXPECT_EQ(m, 1.5);
  EXPECT_EQ(di, 0);
  TArr_r_d rd(1);
  rd.Fill(3);
  rd.MeanDeviation(m, d);
  EXPECT_EQ(m, 3);
  EXPECT_EQ(d, 0);
}

TEST(ArrayClasses, CloneToCreatesOrConverts) {
  for (auto k : kAllKinds) {
    auto a = MakeRe(k, {1, 2, 3});
    TArrayPtr dest;
    a->CloneTo(dest);
    ASSERT_EQ(dest->Kind(), k);
    EXPECT_EQ(Re(*dest), (std::vector<double>{1, 2, 3}));
    TArrayPtr other = Make(k == TElementKind::RealSingle ? TElementKind::ComplexDouble : TElementKind::RealSingle, 9);
    a->CloneTo(other);
    ASSERT_EQ(other->Kind(), k);
    EXPECT_EQ(Re(*other), (std::vector<double>{1, 2, 3}));
  }
}

TEST(ArrayClasses, WindowsAndFIRThroughTheClasses) {
  for (auto k : kAllKinds) {
    auto a = MakeRe(k, {1, 2, 3});
    EXPECT_FALSE(a->ApplyWindow(16, 0, 3, {}));
    EXPECT_FALSE(a->ApplyWindow(wcHann, 0, -1, {0.5, 0.5, 0, 0}));
    EXPECT_EQ(Re(*a), (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(a->ApplyWindow(wcDirichlet, 1, 1, {}));
    EXPECT_EQ(Re(*a), (std::vector<double>{0, 2, 0}));
  }

  TFIRParams p;
  p.SampleRate = 100;
  p.HalfLength = 64;
  p.BandCount = 1;
  p.WindowCode = wcHann;
  WindowCoefficients(wcHann, p.WindowParams);
  p.Bands[0] = {10, 0, 1};
  TArr_r_d taps;
  ASSERT_TRUE(taps.DesignFIR(p));
  EXPECT_EQ(taps.GetCount(), 129u);
  TArr_r_s staps(3);
  ASSERT_TRUE(staps.DesignFIR(p));
  EXPECT_EQ(staps.GetCount(), 129u);
  p.HalfLength = -4;
  EXPECT_FALSE(taps.DesignFIR(p));
  EXPECT_EQ(taps.GetCount(), 129u);

  // Taps of the other precision leave the data as they were.
  for (auto k : kAllKinds) {
    auto a = MakeRe(k, {1, 2, 3, 4});
    const bool single = k == TElementKind::RealSingle || k == TElementKind::ComplexSingle;
    const TArray& wrong = single ? static_cast<const TArray&>(taps) : staps;
    EXPECT_FALSE(a->ApplyFIR(&wrong));
    EXPECT_FALSE(a->ApplyFIR(nullptr));
    EXPECT_EQ(Re(*a), (std::vector<double>{1, 2, 3, 4}));
    auto id = MakeRe(single ? TElementKind::RealSingle : TElementKind::RealDouble, {0, 1, 0});
    EXPECT_TRUE(a->ApplyFIR(id.get()));
    EXPECT_EQ(Re(*a), (std::vector<double>{1, 2, 3, 4}));
  }
}

TEST(ArrayClasses, IIRFilterDesignsInPlaceOrRefuses) {
  for (auto k : kAllKinds) {
    auto a = MakeRe(k, std::vector<double>(64, 1.0));
    // Unknown type: false and the samples stay (no zeroing).
    EXPECT_FALSE(a->IIRFilter(7, iirLowPass, 2, {0.5}, 1));
    EXPECT_FALSE(a->IIRFilter(iirButterworth, iirBandPass, 2, {0.2, 0.5}, 1));
    EXPECT_FALSE(a->IIRFilter(iirChebyshev, iirLowPass, 2, {0.5}, 0));
    EXPECT_EQ(a->GetRe(10), 1.0);
    // A low-pass passes a constant: the step response settles at 1.
    EXPECT_TRUE(a->IIRFilter(iirButterworth, iirLowPass, 2, {0.5}, 0));
    EXPECT_NEAR(a->GetRe(63), 1.0, 1e-5);
    EXPECT_NE(a->GetRe(0), 1.0);
  }
}

TEST(ArrayClasses, ShiftRotateAndNoiseViaTheClasses) {
  for (auto k : kAllKinds) {
    auto a = MakeRe(k, {1, 2, 3, 4, 5});
    a->Rotate(2);
    EXPECT_EQ(Re(*a), (std::vector<double>{4, 5, 1, 2, 3}));
    a->Shift(-2);
    EXPECT_EQ(Re(*a), (std::vector<double>{1, 2, 3, 0, 0}));
    a->Quantise(3, 0.5);
    EXPECT_EQ(Re(*a), (std::vector<double>{1, 2, 2, 0, 0}));
  }
  TArr_c_d z(20000);
  z.AddNoise(3);
  double mr, mi, ma, dr, di, da;
  z.Statistics(mr, mi, ma, dr, di, da);
  EXPECT_NEAR(dr, 3, 0.15);
  EXPECT_NEAR(di, 3, 0.15);
}
