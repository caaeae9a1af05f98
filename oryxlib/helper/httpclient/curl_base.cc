/*
 * Manages the life of one libcurl easy handle and turns libcurl result codes into fixed texts. A
 * static object sets libcurl up globally before handles are made. InitHandle and CleanupHandle
 * keep handle_ and initialized_ in step, so that a repeated call of either does no harm to a live
 * handle or frees one twice.
 */
#include "oryxlib/helper/httpclient/curl_base.h"

#include <iterator>

namespace oryx {
namespace {

// libcurl's global set-up, made once when the engine loads, before any
// thread of the engine runs.
struct CurlGlobal {
  // curl_easy_init would otherwise do this set-up itself on first use, which is not thread-safe in
  // every libcurl build.
  CurlGlobal() { curl_global_init(CURL_GLOBAL_ALL); }
};
const CurlGlobal g_curl_global;

// The texts by result code, 0 to 91, spelled as modules have always seen
// them.
const char* const kCodeTexts[] = {
    "OK",
    "Unsupported protoco",
    "Failed init",
    "URL mal format",
    "Not built in",
    "Couldn't resolve proxy",
    "Couldn't resolve host",
    "COULDN't CONNECT",
    "FTP weird server reply",
    "Remote access denied",
    "FTP accept failed",  // 10
    "FTP weird pass reply",
    "FTP accept timeout",
    "FTP weird pasv reply",
    "FTP weird 227 format",
    "FTP cant get host",
    "Http ",
    "FTP couldnt set type",
    "Partial file",
    "FTP couldnt retr file",
    "Obsolete 0",  // 20
    "Quote error",
    "Http returned error",
    "Write error",
    "Obsolete 4",
    "Upload failed",
    "Read error",
    "Out of memory",
    "Operation timedout",
    "Obsolete 9",
    "FTP port failed",  // 30
    "FTP couldnt use rest",
    "Obsolete 2",
    "Range error",
    "Http post error",
    "SSL connect error",
    "Bad download resume",
    "File couldnt read file",
    "Ldap cannot bind",
    "Ldap search failed",
    "Obsolete40",  // 40
    "Function not found",
    "Aborted by callback",
    "Bad function argument",
    "Obsolete 4",
    "Interface failed",
    "Obsolete 6",
    "Too many redirects",
    "Unknown option",
    "Telnet option syntax",
    "Obsolete 0",  // 50
    "Peer failed verification",
    "Got nothing",
    "SSL engine notfound",
    "SSL engine setfailed",
    "Send error",
    "Recv error",
    "Obsolete 7",
    "SSL certproblem",
    "SSL cipher",
    "SSL cacert",  // 60
    "Bad content encoding",
    "Ldap invalid ur",
    "Filesize exceeded",
    "Use ssl failed",
    "Send fail rewind",
    "SSL engine initfailed",
    "Login denied",
    "TFTP notfound",
    "TFTP perm",
    "Remote disk ful",  // 70
    "TFTP illega",
    "TFTP unknownid",
    "Remote file exists",
    "TFTP nosuchuser",
    "Conv failed",
    "Conv reqd",
    "SSL cacert badfile",
    "Remote file not found",
    "Ssh",
    "SSL shutdown failed",  // 80
    "Again",
    "SSL crl badfile",
    "SSL issuer error",
    "FTP pret failed",
    "Rtsp cseq error",
    "Rtsp session error",
    "FTP bad file list",
    "Chunk failed",
    "No connection available",
    "SSL pinned pubkey not match",  // 90
    "SSL invalidcert status",
};
// CurlCodeText indexes the table by code, so a text added or dropped would shift all those after
// it.
static_assert(std::size(kCodeTexts) == 92, "one text per code 0..91");

}  // namespace

// A derived destructor may have cleaned up already; the second call then finds initialized_ false
// and returns.
ZNCurlBase::~ZNCurlBase() { CleanupHandle(); }

bool ZNCurlBase::InitHandle() {
  if (initialized_) return false;
  handle_ = curl_easy_init();
  // Without this libcurl may use signals for time-outs during name resolution, which is unsafe in
  // a process with several threads.
  if (handle_ != nullptr) curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  initialized_ = handle_ != nullptr;
  // True says that no handle was live before, not that one exists now; initialized() tells that.
  return true;
}

void ZNCurlBase::CleanupHandle() {
  if (!initialized_) return;
  curl_easy_cleanup(handle_);
  handle_ = nullptr;
  initialized_ = false;
}

std::string CurlCodeText(int code) {
  // The cast keeps the comparison signed. Code 28 gives "Operation timedout"; -1 and 92 both fall
  // outside the table.
  if (code < 0 || code >= static_cast<int>(std::size(kCodeTexts))) return "UNKNOW";
  return kCodeTexts[code];
}

}  // namespace oryx
