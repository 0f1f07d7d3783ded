#pragma once

#include "errors.h"

#include <string>

// The body file cannot be made ready; the message is for the user.
class CreateFileError : public Error {
public:
    using Error::Error;
};

// Creates (or truncates) the file a response body is written to and returns its
// descriptor, open for writing. Whatever is at that name is never followed and never
// waited for: a symbolic link, a directory, a named pipe or anything else that is not a
// regular file is refused, and left as it is.
int createBodyFile(const std::string& path);
