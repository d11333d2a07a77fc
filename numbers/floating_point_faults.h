#pragma once

#include <optional>
#include <stdexcept>

namespace numbers {

// The three floating-point exceptions that are errors in this program. Underflow, denormal operands and
// inexact results are not.
enum class FloatingPointFault { DivisionByZero, Overflow, InvalidOperation };

// "Floating point division by zero", "Floating point overflow", "Invalid floating point operation".
const char* FaultMessage(FloatingPointFault fault);

class FloatingPointError : public std::runtime_error {
 public:
  explicit FloatingPointError(FloatingPointFault fault);
  FloatingPointFault fault() const noexcept { return fault_; }

 private:
  FloatingPointFault fault_;
};

// Faults are detected through the floating-point environment's sticky flags of the calling thread; traps
// are never enabled. Clear before a computation, test after it.
void ClearFloatingPointFaults();

// The raised fault flag, if any. Should several be raised at once, division by zero is reported before
// invalid operation, and that before overflow; a caller that must know which operation of a sequence
// faulted first tests after each one.
std::optional<FloatingPointFault> RaisedFloatingPointFault();

// Throws FloatingPointError for a raised fault flag.
void ThrowOnFloatingPointFault();

}  // namespace numbers
