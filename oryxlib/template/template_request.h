// ITemplateRequest: what page rendering reads of the request a page is
// made for - the site that handles it (its settings and default database
// pool feed "_配置." variables and quick-SQL statements), its cookies
// ("_COOKIES.") and its parameters ("_参数."). The site server's request
// object implements it; a render made without a request passes null and
// the manager's own site stands in.
//
// ITemplateEditorHook: the template editor as a page's template manager
// sees it. In edit mode every page the manager renders to a text is handed
// to the hook in use, which may append the editor's opening script when
// the editor admits the request.
//
// Thread safety: both are called from the site's workers at once; their
// implementations only read.
#ifndef ORYX_TEMPLATE_TEMPLATE_REQUEST_H_
#define ORYX_TEMPLATE_TEMPLATE_REQUEST_H_

#include <string>

namespace oryx {

class VMap;
class ZNTmplManager;

namespace http_server {
class VHTTPServerConfig;
}  // namespace http_server

class ITemplateRequest {
 public:
  // The settings of the site the request is for; null when it has none.
  virtual http_server::VHTTPServerConfig* TemplateSite() const = 0;
  // The request's cookies (name -> text); null when it carries none.
  virtual const VMap* TemplateCookies() const = 0;
  // The parameter `name` as a GBK text; "" when the request has none.
  virtual std::string TemplateParam(const std::string& name) const = 0;
  // The request's URL as sent (for log lines); "" when it has none.
  virtual std::string TemplateUrl() const { return std::string(); }

 protected:
  ~ITemplateRequest() = default;
};

class ITemplateEditorHook {
 public:
  // Appends the editor's opening script to `page` (rendered by `templates`
  // for `request`, may be null, in `charset`) when the editor admits the
  // request; otherwise leaves it as it is.
  virtual void AppendEditorHook(const ZNTmplManager& templates, ITemplateRequest* request,
                                const std::string& charset, std::string* page) const = 0;

 protected:
  ~ITemplateEditorHook() = default;
};

}  // namespace oryx

#endif  // ORYX_TEMPLATE_TEMPLATE_REQUEST_H_
