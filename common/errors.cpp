#include "errors.h"

EConvertError EConvertError::invalidInteger(std::string_view text)
{
    return EConvertError("'" + std::string(text) + "' is not a valid integer value");
}
