#include "errors.h"

EConvertError EConvertError::invalidInteger(std::string_view text)
{
    std::string message = "'";
    message.append(text).append("' is not a valid integer value");
    return EConvertError(message);
}
