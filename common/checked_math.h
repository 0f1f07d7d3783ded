#pragma once

// Float arithmetic that raises EOverflow, EZeroDivide or EInvalidOp instead of
// producing an infinity or NaN.
double CheckedAdd(double a, double b);
double CheckedSub(double a, double b);
double CheckedMul(double a, double b);
double CheckedDiv(double a, double b);
