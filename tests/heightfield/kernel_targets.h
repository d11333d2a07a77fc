#pragma once

// Tests of the vector kernel, run once for every SIMD target the kernel is compiled for and this processor
// supports, each named after its target (".../AVX2"). While a test runs, the kernel's dispatch is held to
// that target, so the branches other processors take (a square root and a division where AVX-512 has the
// 1/√ estimate, AVX2, SSE4, the portable baseline) are tested on this machine too.
//
//   class MyTest : public KernelTargetTest {};
//   HWY_TARGET_INSTANTIATE_TEST_SUITE_P(MyTest);
//   TEST_P(MyTest, Something) { ... }
//
// KernelTargetTestWith<T> adds a parameter of its own (GetParam() gives it), for
// HWY_TARGET_INSTANTIATE_TEST_SUITE_P_T or an instantiation over
// ::testing::Combine(::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()), ...).

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>

#include "heightfield/fast/testing.h"
#include "hwy/targets.h"
#include "hwy/tests/hwy_gtest.h"

namespace heightfield {

// Fails the test unless the kernel now runs on `target`: the test's list of targets is Highway's for the
// same compiler flags, and a target missing from the library's would otherwise be tested as another.
inline void ExpectKernelOn(std::int64_t target) {
  ASSERT_EQ(fast::KernelTarget(), target) << "the kernel does not run on " << hwy::TargetName(target);
}

class KernelTargetTest : public hwy::TestWithParamTarget {
 protected:
  void SetUp() override {
    hwy::TestWithParamTarget::SetUp();
    ExpectKernelOn(GetParam());
  }
};

template <class T>
class KernelTargetTestWith : public hwy::TestWithParamTargetAndT<T> {
 protected:
  void SetUp() override {
    hwy::TestWithParamTargetAndT<T>::SetUp();
    ExpectKernelOn(std::get<0>(::testing::TestWithParam<std::tuple<std::int64_t, T>>::GetParam()));
  }
};

}  // namespace heightfield
