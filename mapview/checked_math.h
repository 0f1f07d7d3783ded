#pragma once

// Float arithmetic that raises OverflowError, DivisionByZeroError or InvalidOperationError instead of
// producing an infinity or NaN.
double checkedAdd(double a, double b);
double checkedSub(double a, double b);
double checkedMul(double a, double b);
double checkedDiv(double a, double b);
