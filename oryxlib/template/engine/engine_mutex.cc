#include "oryxlib/template/engine/engine_mutex.h"

#include "oryxlib/template/engine/check.h"

namespace oryx {
namespace tpl {

void EngineMutex::Init() {
  pthread_mutexattr_t attr;
  ORYX_TPL_CHECK(pthread_mutexattr_init(&attr) == 0);
  ORYX_TPL_CHECK(pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0);
  ORYX_TPL_CHECK(pthread_mutex_init(&mu_, &attr) == 0);
  pthread_mutexattr_destroy(&attr);
  is_safe_ = true;
}

EngineMutex::EngineMutex() : destroy_(true) { Init(); }

EngineMutex::EngineMutex(ProcessLifetime) : destroy_(false) { Init(); }

EngineMutex::~EngineMutex() {
  if (destroy_) {
    is_safe_ = false;
    pthread_mutex_destroy(&mu_);
  }
}

void EngineMutex::Lock() {
  if (is_safe_) {
    ORYX_TPL_CHECK(pthread_mutex_lock(&mu_) == 0);
  }
}

void EngineMutex::Unlock() {
  if (is_safe_) {
    ORYX_TPL_CHECK(pthread_mutex_unlock(&mu_) == 0);
  }
}

}  // namespace tpl
}  // namespace oryx
