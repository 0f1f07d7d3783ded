#pragma once

#include <QString>

// The number text's 15 significant digits written out without an exponent, "0.0000001"
// for 1E-7: xsd:decimal has no exponent form, and many CSV readers take none either.
QString plainDecimal(double x);
