// A site loaded from its site pack, and reading a site's files by
// relative path.
#include "oryxlib/core/util/clock.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/helper/site_pack_source.h"
#include "oryxlib/http/site/site_server.h"

namespace oryx {
namespace http_server {

namespace {
// 服务器启动失败。原因：
const char kStartFailed[] = "\xB7\xFE\xCE\xF1\xC6\xF7\xC6\xF4\xB6\xAF\xCA\xA7\xB0\xDC\xA1\xA3\xD4\xAD\xD2\xF2\xA3\xBA";
}  // namespace

bool ZNHttpServer::LoadFromPack(const std::string& pack_path, const std::string* bytes,
                                const std::string& site_dir) {
  std::string error;
  std::shared_ptr<SitePackSource> pack;
  if (site_dir.empty()) {
    error = "site pack: no site directory";
  } else if (!PathMakeAnyDir(site_dir)) {
    error = "site pack: cannot make the site directory " + site_dir;
  } else {
    pack = bytes != nullptr ? SitePackSource::FromBytes(*bytes, site_dir, clock_->NowSeconds(), &error)
                            : SitePackSource::OpenFile(pack_path, site_dir, &error);
    if (pack && !pack->Release(&error)) pack.reset();
  }
  if (!pack) {
    // The site's logs still go to its directory, so the reason is kept.
    DropPack();
    if (!site_dir.empty()) Load(site_dir.c_str(), nullptr, false);
    pack_error_ = error;
    WriteError(kStartFailed + error);
    return false;
  }
  pack_error_.clear();
  set_files(pack);
  return Load(site_dir.c_str(), nullptr, false);
}

void ZNHttpServer::DropPack() {
  set_files(nullptr);
  pack_error_.clear();
}

bool ZNHttpServer::ReadSiteFile(const std::string& relative, std::string* out) const {
  out->clear();
  if (root().empty() || relative.empty()) return false;
  const std::string path = PathJoin(root(), relative);
  if (!PathContains(root(), path) || PathFormat(path) == PathFormat(root())) return false;
  return files().Read(path, out);
}

}  // namespace http_server
}  // namespace oryx
