/*
 * Does the four operations on doubles and throws where the plain operator would yield an infinity
 * or NaN. Operands are tested before the result, so an infinite result can come from overflow
 * alone.
 */
#include "checked_math.h"

#include "errors.h"

#include <cmath>

namespace {

double checkedResult(double r)
{
    if (std::isnan(r))
        throw InvalidOperationError();
    if (std::isinf(r))
        throw OverflowError();
    return r;
}

void requireFinite(double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        throw InvalidOperationError();
}

} // namespace

double checkedAdd(double a, double b)
{
    requireFinite(a, b);
    return checkedResult(a + b);
}

double checkedSub(double a, double b)
{
    requireFinite(a, b);
    return checkedResult(a - b);
}

double checkedMul(double a, double b)
{
    requireFinite(a, b);
    return checkedResult(a * b);
}

double checkedDiv(double a, double b)
{
    requireFinite(a, b);
    // Handled before dividing, or 5 / 0 would come out infinite and be reported as overflow.
    if (b == 0.0) {
        if (a == 0.0)
            throw InvalidOperationError();
        throw DivisionByZeroError();
    }
    return checkedResult(a / b);
}
