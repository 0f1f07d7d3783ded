#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// Base of every failure the user is told about; what() is the text of the error box.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// Arithmetic failures: the only kind the per-point guard of the overlay swallows.
class EMathError : public Exception {
public:
    using Exception::Exception;
};

class EOverflow : public EMathError {
public:
    EOverflow() : EMathError("Floating point overflow") {}
};

class EInvalidOp : public EMathError {
public:
    EInvalidOp() : EMathError("Invalid floating point operation") {}
};

class EZeroDivide : public EMathError {
public:
    EZeroDivide() : EMathError("Floating point division by zero") {}
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
    static EConvertError invalidInteger(std::string_view text);
};
