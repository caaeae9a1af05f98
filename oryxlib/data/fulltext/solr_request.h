// One request to a Solr core: GET or POST through a fresh HttpClient, and
// the reading of Solr's JSON answer.
//
// An answer counts as success when it parses as JSON and
// "responseHeader"."status" is 0 (a missing status counts as 400); its
// "error"."msg" is then the failure text. Texts are GBK: the client
// converts the answer body to GBK once; a POST body is converted from GBK
// to UTF-8 here.
//
// Thread safety: no shared state; any thread.
#ifndef ORYX_DATA_FULLTEXT_SOLR_REQUEST_H_
#define ORYX_DATA_FULLTEXT_SOLR_REQUEST_H_

#include <json/json.h>

#include <cstdint>
#include <string>

namespace oryx {

// GET of `url` / POST of the JSON text `body` (GBK) with the content type
// "application/json". True when Solr answered with status 0; *answer (the
// whole answer) and *response (its "response" member) are filled when
// given. False with *error set: the answer's "error"."msg", the HTTP
// client's own message for a failed transfer, or "未知错误".
bool SolrGet(const std::string& url, std::string* error, Json::Value* answer = nullptr,
             Json::Value* response = nullptr);
bool SolrPost(const std::string& url, const std::string& body, std::string* error,
              Json::Value* answer = nullptr, Json::Value* response = nullptr);

// The outcome of a transfer: a non-empty body (GBK) is checked with
// SolrCheckResponse; an empty one gives the transfer's flag. A failure
// whose text is still empty gets "未知错误"; a success clears *error.
bool SolrHandleResponse(const std::string& body, bool transfer_ok, std::string* error, Json::Value* answer,
                        Json::Value* response);

// Parses an answer text into *answer, *header ("responseHeader"),
// *response ("response"), *error ("error"."msg", "" when none) and
// *status (400 when missing). True when it parses and the status is 0.
bool SolrCheckResponse(const std::string& text, Json::Value* answer, Json::Value* header, Json::Value* response,
                       std::string* error, int* status);

// The cache-defeating tick of request URLs: milliseconds of the steady
// clock.
int64_t SolrTick();

}  // namespace oryx

#endif  // ORYX_DATA_FULLTEXT_SOLR_REQUEST_H_
