// The one way the library reports a run that cannot go on: an exception
// carrying the message, as the command line writes it on standard error
// (line ends included), and the exit status the command line ends with.
#pragma once

#include <stdexcept>
#include <string>

namespace parentage {

class Error : public std::runtime_error {
  public:
    // Status 1: the run could not go on; 2: the command line or a setting
    // given to it could not be read (nothing was read or written).
    explicit Error(const std::string& message, int status = 1)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

} // namespace parentage
