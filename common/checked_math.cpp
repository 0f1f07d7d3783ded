/*
 * Doubles are calculated with here in a fixed order: operands that are infinite or NaN are
 * refused, the operation runs, and a NaN or infinite result becomes an exception.
 */
#include "checked_math.h"

#include "errors.h"

#include <cmath>

namespace {

double checkedResult(double r)
{
    if (std::isnan(r))
        throw EInvalidOp();
    if (std::isinf(r))
        throw EOverflow();
    return r;
}

void requireFinite(double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        throw EInvalidOp();
}

} // namespace

double CheckedAdd(double a, double b)
{
    requireFinite(a, b);
    return checkedResult(a + b);
}

double CheckedSub(double a, double b)
{
    requireFinite(a, b);
    return checkedResult(a - b);
}

double CheckedMul(double a, double b)
{
    requireFinite(a, b);
    return checkedResult(a * b);
}

double CheckedDiv(double a, double b)
{
    requireFinite(a, b);
    // Tested before dividing, since 1 / 0 would yield an infinity and be reported as an overflow.
    if (b == 0.0) {
        if (a == 0.0)
            throw EInvalidOp();
        throw EZeroDivide();
    }
    return checkedResult(a / b);
}
