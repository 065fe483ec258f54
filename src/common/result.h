#pragma once
// A value or an error text: what crosses module edges instead of exceptions.
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace kc {

struct Error {
    std::string message;
    // A failed system call's own code, its category saying whose (errno's
    // generic one, or a platform's), for callers that tell failures apart.
    std::error_code code = {};
};

// Marks an error explicitly; needed where the value and error types are the same.
template <class E>
struct Failed {
    E error;
};
template <class E>
Failed<std::decay_t<E>> failed(E&& error) {
    return {std::forward<E>(error)};
}

template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) requires(!std::is_same_v<T, E>) : data_(std::in_place_index<1>, std::move(error)) {}
    Result(Failed<E> failure) : data_(std::in_place_index<1>, std::move(failure.error)) {}

    explicit operator bool() const { return data_.index() == 0; }
    bool ok() const { return data_.index() == 0; }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const { return std::get<1>(data_); }

private:
    std::variant<T, E> data_;
};

// For operations that only succeed or fail.
struct Ok {};
using Status = Result<Ok>;
inline Status success() { return Ok{}; }
inline Error failure(std::string message) { return Error{std::move(message)}; }
// What failed, then why; a system's code stays with it.
inline Error failure(std::string doing, const Error& cause) {
    return Error{std::move(doing) + ": " + cause.message, cause.code};
}

}  // namespace kc
