#pragma once

#include <stdexcept>
#include <string>

// A failure that ends a run. Only the message is ever shown; domain and code
// tell failures apart in code and tests.
class Failure : public std::runtime_error {
public:
    Failure(const std::string& message, std::string domain, int code)
        : std::runtime_error(message), domain_(std::move(domain)), code_(code) {}

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }

private:
    std::string domain_;
    int code_;
};
