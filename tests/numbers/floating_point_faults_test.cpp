/*
 * Runs real extended-precision arithmetic and checks which fault is reported from the flags it
 * leaves raised. Those flags last until ClearFloatingPointFaults, so the tests clear before they
 * start and again when done, or one test's fault would show up in the next. Reading a fault does
 * not clear it, and when several stand, one is picked by a fixed order of precedence.
 */
#include "numbers/floating_point_faults.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "numbers/extended.h"

namespace numbers {
namespace {

// volatile keeps the compiler from folding or dropping the operations (a result nobody reads need not be
// computed at all), so they really run and raise their flags.
volatile Extended zero = 0;
volatile Extended one = 1;
volatile Extended largest = std::numeric_limits<Extended>::max();
volatile Extended smallest = std::numeric_limits<Extended>::min();

TEST(FloatingPointFaults, RealArithmeticRaisesTheMatchingFault) {
  ClearFloatingPointFaults();
  EXPECT_EQ(RaisedFloatingPointFault(), std::nullopt);

  volatile Extended result = one / zero;
  EXPECT_EQ(RaisedFloatingPointFault(), FloatingPointFault::DivisionByZero);
  ClearFloatingPointFaults();

  result = largest * 2;
  EXPECT_EQ(RaisedFloatingPointFault(), FloatingPointFault::Overflow);
  ClearFloatingPointFaults();

  result = zero / zero;
  EXPECT_EQ(RaisedFloatingPointFault(), FloatingPointFault::InvalidOperation);
  ClearFloatingPointFaults();

  // Underflow and inexact results are not faults.
  result = smallest * smallest + one / 3;
  EXPECT_EQ(RaisedFloatingPointFault(), std::nullopt);
  (void)result;
}

TEST(FloatingPointFaults, ReportsDivisionByZeroThenInvalidThenOverflow) {
  ClearFloatingPointFaults();
  volatile Extended result = largest * 2;
  result = zero / zero;
  // The overflow from the line before the division still stands, so this passes only if the
  // invalid operation outranks it.
  EXPECT_EQ(RaisedFloatingPointFault(), FloatingPointFault::InvalidOperation);
  // No clear comes before this, so all three flags stand at the next check and division by zero
  // has to win over both.
  result = one / zero;
  EXPECT_EQ(RaisedFloatingPointFault(), FloatingPointFault::DivisionByZero);
  ClearFloatingPointFaults();
  (void)result;
}

TEST(FloatingPointFaults, ThrowsWithTheFaultAndItsMessage) {
  ClearFloatingPointFaults();
  EXPECT_NO_THROW(ThrowOnFloatingPointFault());
  volatile Extended result = largest * 2;
  (void)result;
  try {
    ThrowOnFloatingPointFault();
    // ADD_FAILURE lets the test run on, where FAIL would return and skip the clear below.
    ADD_FAILURE() << "no error thrown";
  } catch (const FloatingPointError& error) {
    EXPECT_EQ(error.fault(), FloatingPointFault::Overflow);
    EXPECT_EQ(std::string(error.what()), "Floating point overflow");
  }
  ClearFloatingPointFaults();
  EXPECT_EQ(std::string(FaultMessage(FloatingPointFault::DivisionByZero)), "Floating point division by zero");
  EXPECT_EQ(std::string(FaultMessage(FloatingPointFault::InvalidOperation)), "Invalid floating point operation");
}

}  // namespace
}  // namespace numbers
