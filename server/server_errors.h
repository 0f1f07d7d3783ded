#pragma once

#include "errors.h"

// A request the service refuses with 400; what() is the one-line reason.
class BadRequestError : public Error {
public:
    using Error::Error;
};

// Geography files missing or unreadable; what() names the file and the remedy.
class MapDataError : public Error {
public:
    using Error::Error;
};
