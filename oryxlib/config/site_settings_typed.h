// The typed settings of a site, derived from the stored texts by
// VHTTPServerConfig::ApplySettings. Texts are GBK; directories and files
// are absolute once applied (unless an include file wrote them otherwise).
#ifndef ORYX_CONFIG_SITE_SETTINGS_TYPED_H_
#define ORYX_CONFIG_SITE_SETTINGS_TYPED_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace oryx {
namespace http_server {

struct VHTTPServerSettings {
  std::string website_name;  // website-name

  // Logs.
  int32_t log_store_days = 0;          // log-store-days
  bool log_store_empty_file = false;   // log-store-empty-file
  bool log_store_windows_log = false;  // log-store-windows-log
  bool log_access_enable = false;      // log-access-enable
  std::string log_windows_log_name;    // log-windows-log-name

  // Listening and transport.
  std::string ip;                        // ip
  bool ipv6 = false;                     // IPv6-enabled
  int32_t port = 0;                      // port
  std::string server_name;               // name
  std::string server_name_site_charset;  // name in the encode charset
  std::string charset;                   // encode
  int32_t thread_count = 0;              // thread-count
  bool ssl = false;                      // ssl
  std::string ssl_cert;                  // ssl-cert
  std::string ssl_key;                   // ssl-key
  std::string ssl_verify;                // ssl-verify
  std::string ssl_password;              // ssl-password
  int32_t timeout = 0;                   // timeout
  bool upload = false;                   // upload
  int32_t upload_maxsize = 0;            // upload-maxsize
  bool gzip = false;                     // gzip
  int32_t gzip_max_bytes = 0;            // gzip-compress-max-size x 1024, clamped to [0, INT32_MAX]
  bool http2 = false;                    // http2
  bool spdy = false;                     // spdy

  // Files and directories.
  std::string mime_file;   // mimemap
  std::string tpl_dir;     // tpl
  std::string web_root;    // web
  std::string temp_dir;    // temp
  std::string conf_dir;    // conf
  std::string log_dir;     // log
  std::string module_dir;  // module

  // Templates and static files.
  std::string render_content_type;                  // render-content-type
  std::string tpl_ext;                              // tpl-ext
  int32_t tpl_update_time = 0;                      // tpl-update-time
  std::string tpl_file_list;                        // tpl-file-list
  int32_t static_file_age = 0;                      // static-file-age
  bool access_file_list = false;                    // access-file-list
  bool global_404 = false;                          // global-404
  std::string static_cache_control;                 // "max-age=" + static-file-age
  std::string page_default_text;                    // page-default
  std::string page_404;                             // page-404
  std::string page_404_path;                        // PathJoin(web root, page-404)
  std::vector<std::string> default_documents;       // page-default split at ';'
  std::map<std::string, std::string> gzip_skip;     // extension -> "1"
  std::map<std::string, std::string> upload_types;  // extension -> "1"

  // Sessions.
  std::string memcached_servers;        // global-memcached-servers
  std::string session_name;             // session-name
  int32_t session_time = 0;             // session-time
  int32_t session_storage_type = 0;     // session-storage-type
  int32_t session_memory_max_size = 0;  // session-memory-max-size

  // Page cache.
  bool page_cache_on = false;      // cache-enabled
  int32_t page_cache_kind = 0;     // cache-type
  int32_t page_cache_expire = 0;   // cache-expire
  int32_t page_cache_size = 0;     // cache-max-size (bytes when >= 1048576, else megabytes)
  std::string page_cache_servers;  // cache-servers
  std::string page_cache_file;     // conf + "cache-config.json" or "缓存设置.json"

  // Static-file cache.
  bool static_cache_on = false;       // static-cache-enabled
  int32_t static_cache_size = 0;      // static-cache-max-size (megabytes)
  int32_t static_cache_time = 0;      // static-cache-time
  int32_t static_cache_file_max = 0;  // static-cache-file-max-size x 1024, clamped

  // Real client address header.
  bool real_ip_header_set = false;  // real-ip-header not empty
  std::string real_ip_header;       // real-ip-header

  // HTTP firewall.
  bool firewall_on = false;          // fireware-opend
  int32_t firewall_period = 0;       // fireware-check-time
  int32_t firewall_limit = 0;        // fireware-max-connected-times
  int32_t firewall_block_time = 0;   // fireware-blacking-time
  bool firewall_skip_inner = false;  // fireware-skip-inner-ip

  // WebSocket firewall.
  bool ws_firewall_on = false;          // ws-fireware-opend
  int32_t ws_conn_period = 0;           // ws-fireware-conn-check-time
  int32_t ws_conn_limit = 0;            // ws-fireware-conn-max-connected-times
  int32_t ws_req_period = 0;            // ws-fireware-req-check-time
  int32_t ws_req_limit = 0;             // ws-fireware-req-max-connected-times
  int32_t ws_block_time = 0;            // ws-fireware-blacking-time
  bool ws_firewall_skip_inner = false;  // ws-fireware-skip-inner-ip
};

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_CONFIG_SITE_SETTINGS_TYPED_H_
