/*
 * Sends one GET or POST to a Solr core and turns the reply into a success flag, an error text and
 * optional JSON parts. SolrGet and SolrPost make the transfer and pass body, flag and client
 * message to Outcome, which has SolrHandleResponse judge them and then copies the final message to
 * the caller. SolrHandleResponse leaves a non-empty body to SolrCheckResponse. Nothing is kept
 * between requests.
 */
#include "oryxlib/data/fulltext/solr_request.h"

#include <chrono>
#include <memory>

#include "oryxlib/core/util/charset.h"
#include "oryxlib/helper/httpclient/http_client.h"

namespace oryx {
namespace {

const char kUnknownError[] = "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3";  // 未知错误

// SolrHandleResponse of a finished request, the message handed to the
// caller's error text when one is given.
bool Outcome(const std::string& body, bool transfer_ok, std::string* message, std::string* error,
             Json::Value* answer, Json::Value* response);

}  // namespace

bool SolrCheckResponse(const std::string& text, Json::Value* answer, Json::Value* header, Json::Value* response,
                       std::string* error, int* status) {
  *answer = Json::Value();
  *header = Json::Value();
  *response = Json::Value();
  error->clear();
  *status = 400;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string problems;
  // get and isMember need an object, so a reply that parses as an array or a number is refused
  // here like broken JSON, with *status still 400 and *error empty.
  if (!reader->parse(text.data(), text.data() + text.size(), answer, &problems) || !answer->isObject()) {
    return false;
  }
  *header = answer->get("responseHeader", Json::Value());
  if (header->isObject() && header->isMember("status") && (*header)["status"].isInt()) {
    *status = (*header)["status"].asInt();
  }
  *response = answer->get("response", Json::Value());
  const Json::Value& problem = answer->get("error", Json::Value());
  // problem is const, so operator[] yields a null value for a missing msg instead of adding the
  // member.
  if (problem.isObject() && problem["msg"].isString()) *error = problem["msg"].asString();
  return *status == 0;
}

bool SolrHandleResponse(const std::string& body, bool transfer_ok, std::string* error, Json::Value* answer,
                        Json::Value* response) {
  bool ok = transfer_ok;
  // A non-empty body overrules the transfer flag: status 0 in the body means success even if the
  // flag was false, and a good transfer fails on a body that is not JSON.
  if (!body.empty()) {
    Json::Value whole, header, part;
    std::string message;
    int status = 0;
    ok = SolrCheckResponse(body, &whole, &header, &part, &message, &status);
    // On a failure without error.msg, the HTTP client's text already in *error is kept.
    if (!message.empty() || ok) *error = message;
    if (answer != nullptr) *answer = whole;
    if (response != nullptr) *response = part;
  }
  if (ok) {
    error->clear();
  } else if (error->empty()) {
    *error = kUnknownError;
  }
  return ok;
}

bool SolrGet(const std::string& url, std::string* error, Json::Value* answer, Json::Value* response) {
  HttpClient client;
  std::string target = url;
  bool ok = false;
  std::string message;
  const std::string body = client.Get(target, &ok, &message);
  return Outcome(body, ok, &message, error, answer, response);
}

bool SolrPost(const std::string& url, const std::string& body, std::string* error, Json::Value* answer,
              Json::Value* response) {
  HttpClient client;
  client.SetContentType("application/json");
  std::string target = url;
  bool ok = false;
  std::string message;
  const std::string text = client.Post(target, ConvertCharset(body, "GBK", "UTF-8"), "", "", &ok, &message);
  return Outcome(text, ok, &message, error, answer, response);
}

namespace {

bool Outcome(const std::string& body, bool transfer_ok, std::string* message, std::string* error,
             Json::Value* answer, Json::Value* response) {
  const bool ok = SolrHandleResponse(body, transfer_ok, message, answer, response);
  // The caller's error may be null, but SolrHandleResponse needs a real string, hence the separate
  // message.
  if (error != nullptr) *error = *message;
  return ok;
}

}  // namespace

int64_t SolrTick() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace oryx
