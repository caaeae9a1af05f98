// The error the data-access layer raises: what a COM error of ADO is to the
// database code. Every operation of the layer that fails throws one; the
// database connection catches it, keeps its description as the handle's
// error text and writes its message and description to the owner's log.
//
//   message      "SQLSTATE 08001, native code 101" (the first diagnostic
//                record's state and the driver's native code)
//   description  the driver's text (GBK), several records joined by "; "
#ifndef ORYX_DATA_ADO_ADO_ERROR_H_
#define ORYX_DATA_ADO_ADO_ERROR_H_

#include <exception>
#include <string>
#include <utility>

namespace oryx {

class AdoError : public std::exception {
 public:
  AdoError(std::string sqlstate, std::string message, std::string description)
      : sqlstate_(std::move(sqlstate)), message_(std::move(message)), description_(std::move(description)) {}

  // The five-character SQLSTATE ("" when the driver gave none).
  const std::string& sqlstate() const { return sqlstate_; }
  const std::string& message() const { return message_; }
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  // True for SQLSTATE class 08 (connection exceptions).
  bool IsConnectionLost() const { return sqlstate_.compare(0, 2, "08") == 0; }

 private:
  std::string sqlstate_;
  std::string message_;
  std::string description_;
};

// An error the engine raises itself (no driver involved), with the
// SQLSTATE that names its class: "07002" for a parameter without a value,
// "HY001" for a result over the memory limit, "HY000" otherwise.
AdoError EngineAdoError(const std::string& sqlstate, const std::string& description);

}  // namespace oryx

#endif  // ORYX_DATA_ADO_ADO_ERROR_H_
