// The suite's one error strategy, decided once.
//
// A core routine returns its value or an error value; no exception crosses a module boundary.
// Two kinds of error exist and never mix:
// - a SystemError is an operation on a file that the operating system refused: what was tried,
//   on which name, and the system's own words for why. Every program reports it as one line,
//   "PROGRAM: cannot ACTION NAME: REASON" (see common/format.hpp).
// - a Refusal is the program's own verdict on an input ("Invalid File Type"): a text the
//   program's report shows in its own manner.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace lifcard {

struct SystemError {
    std::string action;  // "read", "write", "open", "close"
    std::string name;    // the file, as the program names it
    std::string reason;  // the operating system's words, kept as they are
};

// The way out of a refusal that a front end offers in its own terms: the console names an
// option, the page a control. The refusal's message never does.
enum class Remedy {
    none,
    replace,          // the file is already there: replacing it is asked for
    replaceLater,     // a name given twice in one run: the later may replace the earlier
    name,             // a name the HP-71 does not take: another name is given
    compact,          // the free space is in pieces: moving the files together joins them
    compactInOrder,   // the bodies are out of order: moving the files together orders them
    typeCode,         // a body of no form known: its type code is given
    withoutTypeCode,  // a text given a type code: without it, it goes on as text
    removeOneFirst,   // a name held by several files: one is removed by its slot first
    rebuild,          // a volume that breaks a LIF rule: its files go onto a new volume
    fromArchive,      // an archived volume, never rewritten: a LIF volume is made of it
};

struct Refusal {
    std::string message;
    Remedy remedy = Remedy::none;
};

template <typename T, typename Error = SystemError>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
    Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return std::holds_alternative<T>(state_); }
    [[nodiscard]] T& value() { return std::get<T>(state_); }
    [[nodiscard]] const T& value() const { return std::get<T>(state_); }
    [[nodiscard]] const Error& error() const { return std::get<Error>(state_); }

  private:
    std::variant<T, Error> state_;
};

// The outcome of an operation on files that yields no value.
class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(SystemError error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return !error_.has_value(); }
    [[nodiscard]] const SystemError& error() const { return *error_; }

  private:
    std::optional<SystemError> error_;
};

}  // namespace lifcard
