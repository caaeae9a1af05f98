/*
 * Holds the built-in table of site configuration keys and finds an entry by either of its two
 * names. One constant array carries the entries; a second lists English names in the order for
 * writing defaults, and only the spelling ties the two together. A name taken from the second
 * array leads to its kind and default through FindSiteKey, which searches an index built from the
 * table on its first call. After that nothing is changed or freed, so returned pointers may be
 * kept and shared between threads.
 */
#include "oryxlib/config/site_keys.h"

#include <map>

namespace oryx {
namespace http_server {

namespace {

// Values are text whatever the kind, so port is "80" and ssl is "false". The Chinese names are GBK
// bytes written as hex escapes. Such an escape takes in every hex digit that follows it, so the
// next plain character must not be 0-9, a-f or A-F: "\xB3-404" works because of the hyphen, while
// 404 directly after \xB3 would be read as part of one oversized escape. Split the literal in two
// where that would happen.
const SiteKey kSiteKeys[] = {
    {"\xCD\xF8\xD5\xBE\xC3\xFB\xB3\xC6", "website-name", SiteKeyKind::kText, "", nullptr},  // 1 网站名称
    {"IP", "ip", SiteKeyKind::kText, "*", nullptr},                                         // 2 IP
    {"\xC6\xF4\xD3\xC3IPv6", "IPv6-enabled", SiteKeyKind::kBool, "false", nullptr},         // 3 启用IPv6
    {"\xB6\xCB\xBF\xDA", "port", SiteKeyKind::kInt, "80", nullptr},                         // 4 端口
    {"\xC3\xFB\xB3\xC6", "name", SiteKeyKind::kText, "Tarnix Server 1.0", nullptr},         // 5 名称
    {"\xB1\xE0\xC2\xEB", "encode", SiteKeyKind::kText, "GBK", nullptr},                     // 6 编码
    {"\xB3\xAC\xCA\xB1\xCA\xB1\xBC\xE4", "timeout", SiteKeyKind::kInt, "0", nullptr},       // 7 超时时间
    {"\xCF\xDF\xB3\xCC\xCA\xFD", "thread-count", SiteKeyKind::kInt, "10", nullptr},         // 8 线程数
    {"\xC9\xCF\xB4\xAB", "upload", SiteKeyKind::kBool, "true", nullptr},                    // 9 上传
    {"\xC9\xCF\xB4\xAB\xB3\xDF\xB4\xE7", "upload-maxsize", SiteKeyKind::kInt, "0", nullptr},  // 10 上传尺寸
    {"\xC9\xCF\xB4\xAB\xC0\xE0\xD0\xCD", "upload-type", SiteKeyKind::kList,
     "jpg;png;gif;txt;xls;xlsx;doc;docx;ppt;pptx", nullptr},  // 11 上传类型
    {"GZIP", "gzip", SiteKeyKind::kBool, "true", nullptr},    // 12 GZIP
    {"GZIP\xBA\xF6\xC2\xD4\xC0\xE0\xD0\xCD", "gzip-skip-type", SiteKeyKind::kList,
     "jpg;jpeg;jpe;png;zip;7z;rar;gz;tar", nullptr},  // 13 GZIP忽略类型
    {"GZIP\xD7\xEE\xB4\xF3\xB3\xDF\xB4\xE7", "gzip-compress-max-size", SiteKeyKind::kKilobytes, "128",
     nullptr},                                                                       // 14 GZIP最大尺寸
    {"HTTP2", "http2", SiteKeyKind::kBool, "true", nullptr},                         // 15 HTTP2
    {"SPDY", "spdy", SiteKeyKind::kBool, "true", nullptr},                           // 16 SPDY
    {"MIMEMAP", "mimemap", SiteKeyKind::kConfFile, "MIMEMAP.conf", "mimemap.conf"},  // 17 MIMEMAP
    {"SSL", "ssl", SiteKeyKind::kBool, "false", nullptr},                            // 18 SSL
    {"SSL\xC3\xDC\xB3\xD7", "ssl-key", SiteKeyKind::kConfFile, "SSL\xC3\xDC\xB3\xD7.key",
     "ssl-key.key"},  // 19 SSL密匙
    {"SSL\xD6\xA4\xCA\xE9", "ssl-cert", SiteKeyKind::kConfFile, "SSL\xD6\xA4\xCA\xE9.cer",
     "ssl-cert.cer"},                                                          // 20 SSL证书
    {"SSL\xC3\xDC\xC2\xEB", "ssl-password", SiteKeyKind::kText, "", nullptr},  // 21 SSL密码
    {"SSL\xC7\xA9\xC3\xFB", "ssl-verify", SiteKeyKind::kConfFile, "SSL\xC7\xA9\xC3\xFB.crt",
     "ssl-verify.crt"},  // 22 SSL签名
    {"\xC8\xAB\xBE\xD6-Memcached\xB7\xFE\xCE\xF1\xC6\xF7\xD7\xE9", "global-memcached-servers",
     SiteKeyKind::kText, "", nullptr},  // 23 全局-Memcached服务器组
    {"SESSION\xC3\xFB\xB3\xC6", "session-name", SiteKeyKind::kText, "VXOXSESSID", nullptr},  // 24 SESSION名称
    {"SESSION\xCA\xB1\xBC\xE4", "session-time", SiteKeyKind::kInt, "1440", nullptr},  // 25 SESSION时间
    {"SESSION\xB4\xE6\xB4\xA2\xBB\xFA\xD6\xC6", "session-storage-type", SiteKeyKind::kInt, "0",
     nullptr},  // 26 SESSION存储机制
    {"SESSION\xC4\xDA\xB4\xE6\xD7\xEE\xB4\xF3\xB3\xDF\xB4\xE7", "session-memory-max-size", SiteKeyKind::kInt,
     "64", nullptr},  // 27 SESSION内存最大尺寸
    {"\xC4\xA3\xB0\xE5", "tpl", SiteKeyKind::kDir, "./\xC4\xA3\xB0\xE5", "./tpl"},        // 28 模板
    {"\xCD\xF8\xD2\xB3", "web", SiteKeyKind::kDir, "./\xCD\xF8\xD2\xB3", "./web"},        // 29 网页
    {"\xC1\xD9\xCA\xB1", "temp", SiteKeyKind::kDir, "./\xC1\xD9\xCA\xB1", "./temp"},      // 30 临时
    {"\xC5\xE4\xD6\xC3", "conf", SiteKeyKind::kDir, "./\xC5\xE4\xD6\xC3", "./conf"},      // 31 配置
    {"\xC8\xD5\xD6\xBE", "log", SiteKeyKind::kDir, "./\xC8\xD5\xD6\xBE", "./log"},        // 32 日志
    {"\xC4\xA3\xBF\xE9", "module", SiteKeyKind::kDir, "./\xC4\xA3\xBF\xE9", "./module"},  // 33 模块
    {"\xE4\xD6\xC8\xBE-\xC4\xAC\xC8\xCF\xCE\xC4\xB5\xB5\xC0\xE0\xD0\xCD", "render-content-type",
     SiteKeyKind::kText, "text/html", nullptr},  // 34 渲染-默认文档类型
    {"\xC4\xA3\xB0\xE5-\xC4\xAC\xC8\xCF\xD2\xFD\xC7\xE6-\xBA\xF3\xD7\xBA", "tpl-ext", SiteKeyKind::kText,
     ".esp", nullptr},  // 35 模板-默认引擎-后缀
    {"\xE4\xD6\xC8\xBE-\xC4\xA3\xB0\xE5\xB8\xFC\xD0\xC2\xD6\xDC\xC6\xDA", "tpl-update-time",
     SiteKeyKind::kInt, "3", nullptr},  // 36 渲染-模板更新周期
    {"\xC4\xA3\xB0\xE5-\xCE\xC4\xBC\xFE\xC1\xD0\xB1\xED\xD2\xB3", "tpl-file-list", SiteKeyKind::kTemplateFile,
     "/tpl_file_list.esp", nullptr},  // 37 模板-文件列表页
    {"\xCE\xC4\xBC\xFE-\xB9\xFD\xC6\xDA\xBC\xEC\xB2\xE2\xCA\xB1\xBC\xE4", "static-file-age",
     SiteKeyKind::kInt, "3", nullptr},  // 38 文件-过期检测时间
    {"\xCE\xC4\xBC\xFE-\xBF\xAA\xC6\xF4\xCE\xC4\xBC\xFE\xC1\xD0\xB1\xED", "access-file-list",
     SiteKeyKind::kBool, "false", nullptr},  // 39 文件-开启文件列表
    {"\xC8\xAB\xBE\xD6-\xCD\xB3\xD2\xBB\xB4\xED\xCE\xF3\xD2\xB3", "global-404", SiteKeyKind::kBool, "false",
     nullptr},  // 40 全局-统一错误页
    {"\xC8\xD5\xD6\xBE-\xB1\xA3\xC1\xF4\xCC\xEC\xCA\xFD", "log-store-days", SiteKeyKind::kInt, "15",
     nullptr},  // 41 日志-保留天数
    {"\xC8\xD5\xD6\xBE-\xB1\xA3\xC1\xF4\xBF\xD5\xC8\xD5\xD6\xBE", "log-store-empty-file", SiteKeyKind::kBool,
     "true", nullptr},  // 42 日志-保留空日志
    {"\xC8\xD5\xD6\xBE-\xB1\xA3\xC1\xF4\xCF\xB5\xCD\xB3\xC8\xD5\xD6\xBE", "log-store-windows-log",
     SiteKeyKind::kBool, "true", nullptr},  // 43 日志-保留系统日志
    {"\xC8\xD5\xD6\xBE-\xC7\xEB\xC7\xF3\xC8\xD5\xD6\xBE-\xBF\xAA\xC6\xF4", "log-access-enable",
     SiteKeyKind::kBool, "true", nullptr},  // 44 日志-请求日志-开启
    {"\xC8\xD5\xD6\xBE-\xCF\xB5\xCD\xB3\xC8\xD5\xD6\xBE\xC3\xFB\xB3\xC6", "log-windows-log-name",
     SiteKeyKind::kText, "Oryx", nullptr},  // 45 日志-系统日志名称
    {"\xBB\xBA\xB4\xE6-\xC6\xF4\xD3\xC3", "cache-enabled", SiteKeyKind::kBool, "false",
     nullptr},                                                                             // 46 缓存-启用
    {"\xBB\xBA\xB4\xE6-\xC0\xE0\xD0\xCD", "cache-type", SiteKeyKind::kInt, "0", nullptr},  // 47 缓存-类型
    {"\xBB\xBA\xB4\xE6-\xC4\xAC\xC8\xCF\xB9\xFD\xC6\xDA\xCA\xB1\xBC\xE4", "cache-expire", SiteKeyKind::kInt,
     "5", nullptr},  // 48 缓存-默认过期时间
    {"\xBB\xBA\xB4\xE6-\xD7\xEE\xB4\xF3\xB3\xDF\xB4\xE7", "cache-max-size", SiteKeyKind::kInt, "104857600",
     nullptr},  // 49 缓存-最大尺寸
    {"\xBB\xBA\xB4\xE6-\xB7\xFE\xCE\xF1\xC6\xF7", "cache-servers", SiteKeyKind::kText, "",
     nullptr},  // 50 缓存-服务器
    {"\xBB\xBA\xB4\xE6-\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE", "cache-config-file", SiteKeyKind::kConfFile,
     "\xBB\xBA\xB4\xE6\xC9\xE8\xD6\xC3.json", "cache-config.json"},  // 51 缓存-配置文件
    {"\xBE\xB2\xCC\xAC\xBB\xBA\xB4\xE6-\xC6\xF4\xD3\xC3", "static-cache-enabled", SiteKeyKind::kBool, "true",
     nullptr},  // 52 静态缓存-启用
    {"\xBE\xB2\xCC\xAC\xBB\xBA\xB4\xE6-\xD7\xEE\xB4\xF3\xB3\xDF\xB4\xE7", "static-cache-max-size",
     SiteKeyKind::kInt, "50", nullptr},  // 53 静态缓存-最大尺寸
    {"\xBE\xB2\xCC\xAC\xBB\xBA\xB4\xE6-\xBB\xBA\xB4\xE6\xCA\xB1\xBC\xE4", "static-cache-time",
     SiteKeyKind::kInt, "3", nullptr},  // 54 静态缓存-缓存时间
    {"\xBE\xB2\xCC\xAC\xBB\xBA\xB4\xE6-\xB5\xA5\xCE\xC4\xBC\xFE\xD7\xEE\xB4\xF3\xB3\xDF\xB4\xE7",
     "static-cache-file-max-size", SiteKeyKind::kKilobytes, "128", nullptr},  // 55 静态缓存-单文件最大尺寸
    {"\xD5\xE6\xCA\xB5IP\xC7\xEB\xC7\xF3\xCD\xB7", "real-ip-header", SiteKeyKind::kText, "",
     nullptr},  // 56 真实IP请求头
    {"\xB7\xC0\xBB\xF0\xC7\xBD-\xBF\xAA\xC6\xF4", "fireware-opend", SiteKeyKind::kBool, "false",
     nullptr},  // 57 防火墙-开启
    {"\xB7\xC0\xBB\xF0\xC7\xBD-\xBC\xE0\xBF\xD8\xD6\xDC\xC6\xDA", "fireware-check-time", SiteKeyKind::kInt,
     "10", nullptr},  // 58 防火墙-监控周期
    {"\xB7\xC0\xBB\xF0\xC7\xBD-\xD7\xEE\xB4\xF3\xB7\xC3\xCE\xCA\xB4\xCE\xCA\xFD",
     "fireware-max-connected-times", SiteKeyKind::kInt, "200", nullptr},  // 59 防火墙-最大访问次数
    {"\xB7\xC0\xBB\xF0\xC7\xBD-\xB7\xB4\xCA\xA1\xCA\xB1\xBC\xE4", "fireware-blacking-time", SiteKeyKind::kInt,
     "600", nullptr},  // 60 防火墙-反省时间
    {"\xB7\xC0\xBB\xF0\xC7\xBD-\xBA\xF6\xC2\xD4\xC4\xDA\xCD\xF8IP", "fireware-skip-inner-ip",
     SiteKeyKind::kBool, "true", nullptr},  // 61 防火墙-忽略内网IP
    {"WS\xB7\xC0\xBB\xF0\xC7\xBD-\xBF\xAA\xC6\xF4", "ws-fireware-opend", SiteKeyKind::kBool, "false",
     nullptr},  // 62 WS防火墙-开启
    {"WS\xB7\xC0\xBB\xF0\xC7\xBD-\xC1\xAC\xBD\xD3-\xBC\xE0\xBF\xD8\xD6\xDC\xC6\xDA",
     "ws-fireware-conn-check-time", SiteKeyKind::kInt, "10", nullptr},  // 63 WS防火墙-连接-监控周期
    {"WS\xB7\xC0\xBB\xF0\xC7\xBD-\xC1\xAC\xBD\xD3-\xD7\xEE\xB4\xF3\xB7\xC3\xCE\xCA\xB4\xCE\xCA\xFD",
     "ws-fireware-conn-max-connected-times", SiteKeyKind::kInt, "20",
     nullptr},  // 64 WS防火墙-连接-最大访问次数
    {"WS\xB7\xC0\xBB\xF0\xC7\xBD-\xC7\xEB\xC7\xF3-\xBC\xE0\xBF\xD8\xD6\xDC\xC6\xDA",
     "ws-fireware-req-check-time", SiteKeyKind::kInt, "10", nullptr},  // 65 WS防火墙-请求-监控周期
    {"WS\xB7\xC0\xBB\xF0\xC7\xBD-\xC7\xEB\xC7\xF3-\xD7\xEE\xB4\xF3\xB7\xC3\xCE\xCA\xB4\xCE\xCA\xFD",
     "ws-fireware-req-max-connected-times", SiteKeyKind::kInt, "200",
     nullptr},  // 66 WS防火墙-请求-最大访问次数
    {"WS\xB7\xC0\xBB\xF0\xC7\xBD-\xB7\xB4\xCA\xA1\xCA\xB1\xBC\xE4", "ws-fireware-blacking-time",
     SiteKeyKind::kInt, "600", nullptr},  // 67 WS防火墙-反省时间
    {"WS\xB7\xC0\xBB\xF0\xC7\xBD-\xBA\xF6\xC2\xD4\xC4\xDA\xCD\xF8IP", "ws-fireware-skip-inner-ip",
     SiteKeyKind::kBool, "true", nullptr},  // 68 WS防火墙-忽略内网IP
    {"\xCD\xF8\xD2\xB3-\xCA\xD7\xD2\xB3\xC3\xFB\xB3\xC6", "page-default", SiteKeyKind::kList,
     "index.htm;index.html;\xC4\xAC\xC8\xCF.htm;\xC4\xAC\xC8\xCF.html", nullptr},   // 69 网页-首页名称
    {"\xCD\xF8\xD2\xB3-404", "page-404", SiteKeyKind::kWebFile, "404.html", nullptr},  // 70 网页-404
    {"\xB0\xFC\xBA\xAC\xCE\xC4\xBC\xFE", "include-files", SiteKeyKind::kConfFileList, nullptr,
     nullptr},  // 71 包含文件
};
// The sequence is not the table's: thread-count and the ssl group come before encode, ssl-verify
// before ssl-password, and the two page keys before the cache keys. Each string must equal the
// english field of a table entry exactly. The compiler does not check this, and FindSiteKey
// returns null for a misspelled name. A new key with a default needs an entry in both arrays, or
// it is missing from this order.
const char* const kDefaultOrder[] = {
    "website-name",
    "ip",
    "IPv6-enabled",
    "port",
    "name",
    "thread-count",
    "ssl",
    "ssl-key",
    "ssl-cert",
    "ssl-verify",
    "ssl-password",
    "encode",
    "timeout",
    "upload",
    "upload-maxsize",
    "upload-type",
    "gzip",
    "gzip-skip-type",
    "gzip-compress-max-size",
    "http2",
    "spdy",
    "mimemap",
    "global-memcached-servers",
    "session-name",
    "session-time",
    "session-storage-type",
    "session-memory-max-size",
    "tpl",
    "web",
    "temp",
    "conf",
    "log",
    "module",
    "render-content-type",
    "tpl-ext",
    "tpl-update-time",
    "tpl-file-list",
    "static-file-age",
    "access-file-list",
    "global-404",
    "log-store-days",
    "log-store-empty-file",
    "log-store-windows-log",
    "log-access-enable",
    "log-windows-log-name",
    "page-default",
    "page-404",
    "cache-enabled",
    "cache-type",
    "cache-expire",
    "cache-max-size",
    "cache-servers",
    "cache-config-file",
    "static-cache-enabled",
    "static-cache-max-size",
    "static-cache-time",
    "static-cache-file-max-size",
    "real-ip-header",
    "fireware-opend",
    "fireware-check-time",
    "fireware-max-connected-times",
    "fireware-blacking-time",
    "fireware-skip-inner-ip",
    "ws-fireware-opend",
    "ws-fireware-conn-check-time",
    "ws-fireware-conn-max-connected-times",
    "ws-fireware-req-check-time",
    "ws-fireware-req-max-connected-times",
    "ws-fireware-blacking-time",
    "ws-fireware-skip-inner-ip",
};

}  // namespace

// The array has no end marker, so the caller needs the count, and `count` must not be null. Two
// fields of an entry can be null: include-files has neither default, and port has "80" with a null
// english_default, so "80" serves for both languages. The tpl entry has both, "./tpl" being the
// English one.
const SiteKey* SiteKeys(size_t* count) {
  *count = sizeof(kSiteKeys) / sizeof(kSiteKeys[0]);
  // This is the table itself, not a copy, so it must not be freed. FindSiteKey returns pointers
  // into the same array: the entry for port minus this pointer is 3, the fourth place.
  return kSiteKeys;
}

// The division gives the number of elements at compile time, so a name can be added without
// touching this function: with 8-byte pointers it is 560 / 8 = 70. It works only on the array
// itself; applied to a pointer to its first element it would give 1.
const char* const* SiteDefaultOrder(size_t* count) {
  *count = sizeof(kDefaultOrder) / sizeof(kDefaultOrder[0]);
  return kDefaultOrder;
}

// Compares whole strings byte for byte, without trimming or case folding. "IP" and "ip" both find
// the second entry, being its two names, but "Ip" finds nothing. A Chinese name has to arrive in
// GBK: the one for port is the four bytes B6 CB BF DA, and the same word in UTF-8 has six other
// bytes and gives null.
const SiteKey* FindSiteKey(const std::string& key) {
  // The initializer runs once, on the first call, and the language makes threads that arrive
  // meanwhile wait for it. Later calls only read the map and need no lock. The map is never
  // deleted, so a lookup made from a destructor at process exit still finds it intact.
  static const std::map<std::string, const SiteKey*>* const kIndex = [] {
    auto* index = new std::map<std::string, const SiteKey*>();
    // The loop variable has to stay a reference. The index stores &k, which must be the address of
    // the entry in the table; with a copy it would point to a local that is gone after each pass.
    for (const SiteKey& k : kSiteKeys) {
      // emplace does not overwrite: if two entries shared a name, the earlier one would keep it
      // and the later could not be found by it. Names must therefore be unique across both
      // columns. Neither may be null, because a std::string is built from each.
      index->emplace(k.chinese, &k);
      index->emplace(k.english, &k);
    }
    return index;
  }();
  auto it = kIndex->find(key);
  return it == kIndex->end() ? nullptr : it->second;
}

}  // namespace http_server
}  // namespace oryx
