// One exception family for the whole program. Every unit's public operations
// catch these at their boundary and turn them into the unit's own result.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace qv {

class Exception : public std::runtime_error {
public:
    // SystemError: the error of the system call that failed, taken where it
    // failed (0 when no system call failed). Wine resets the last error at a
    // process's first C++ throw, so it cannot be read after the catch.
    explicit Exception(const std::string& message, unsigned long SystemError = 0)
        : std::runtime_error(message), FSystemError(SystemError) {}
    unsigned long SystemError() const { return FSystemError; }

private:
    unsigned long FSystemError;
};

class EStreamError : public Exception { using Exception::Exception; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
class EConvertError : public Exception { using Exception::Exception; };

// For a unit boundary that has caught an exception and answers by a result:
// puts back the system error the exception carries, so the caller's
// GetLastError tells why, as after a failure without a throw. An exception
// that carries none leaves the last error as it is.
void KeepSystemError(const std::exception& caught);

} // namespace qv
