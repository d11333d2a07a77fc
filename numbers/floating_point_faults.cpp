#include "numbers/floating_point_faults.h"

#include <cfenv>

namespace numbers {

const char* FaultMessage(FloatingPointFault fault) {
  switch (fault) {
    case FloatingPointFault::DivisionByZero:
      return "Floating point division by zero";
    case FloatingPointFault::Overflow:
      return "Floating point overflow";
    case FloatingPointFault::InvalidOperation:
      return "Invalid floating point operation";
  }
  return "Invalid floating point operation";
}

FloatingPointError::FloatingPointError(FloatingPointFault fault)
    : std::runtime_error(FaultMessage(fault)), fault_(fault) {}

// Only the three fault flags are touched: underflow and inexact are raised by ordinary arithmetic here
// and mean nothing to a caller, and clearing them would just be noise.
void ClearFloatingPointFaults() { std::feclearexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID); }

std::optional<FloatingPointFault> RaisedFloatingPointFault() {
  const int raised = std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
  if ((raised & FE_DIVBYZERO) != 0) return FloatingPointFault::DivisionByZero;
  if ((raised & FE_INVALID) != 0) return FloatingPointFault::InvalidOperation;
  if ((raised & FE_OVERFLOW) != 0) return FloatingPointFault::Overflow;
  return std::nullopt;
}

void ThrowOnFloatingPointFault() {
  if (const auto fault = RaisedFloatingPointFault()) throw FloatingPointError(*fault);
}

}  // namespace numbers
