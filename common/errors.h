#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// Base of every failure the user is told about; what() is the text of the error box.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Arithmetic failures: the only kind the per-point guard of the overlay swallows.
class MathError : public Error {
public:
    using Error::Error;
};

class OverflowError : public MathError {
public:
    OverflowError() : MathError("Floating point overflow") {}
};

class InvalidOperationError : public MathError {
public:
    InvalidOperationError() : MathError("Invalid floating point operation") {}
};

class DivisionByZeroError : public MathError {
public:
    DivisionByZeroError() : MathError("Floating point division by zero") {}
};

class ConversionError : public Error {
public:
    using Error::Error;
    static ConversionError invalidInteger(std::string_view text);
};
