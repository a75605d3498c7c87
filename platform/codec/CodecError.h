#pragma once
// The codec service's refusal, with a text that says what is wrong.
#include <stdexcept>
#include <string>

namespace platform {

class CodecError : public std::runtime_error {
public:
    explicit CodecError(const std::string& text) : std::runtime_error(text) {}
};

} // namespace platform
