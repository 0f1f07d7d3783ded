/*
 * Words the failure of an integer conversion, quoting the refused text unchanged.
 */
#include "errors.h"

ConversionError ConversionError::invalidInteger(std::string_view text)
{
    std::string message = "'";
    message.append(text).append("' is not a valid integer value");
    return ConversionError(message);
}
