#pragma once

#include "errors.h"

// A request the service refuses with 400; what() is the one-line reason.
class EBadRequest : public Exception {
public:
    using Exception::Exception;
};

// Geography files missing or unreadable; what() names the file and the remedy.
class EMapData : public Exception {
public:
    using Exception::Exception;
};
