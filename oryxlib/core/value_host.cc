// Conversions between values and host argument records.
#include <cstring>

#include "oryxlib/core/command.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/core/live_objects.h"
#include "oryxlib/core/value.h"

namespace oryx {
namespace {

// The library type number of a class-3 word, or 0 for other classes.
uint32_t LibraryType(uint32_t word) { return GetDataTypeClass(word) == 3 ? HostObjectTypeOf(word) : 0; }

}  // namespace

bool IsStorableHostType(uint32_t word) {
  switch (word) {
    case kHostBool:
    case kHostDate:
    case kHostText:
    case kHostBytes:
    case kHostInt:
    case kHostLong:
    case kHostFloat:
    case kHostDouble:
      return true;
    default: {
      // LibraryType answers 0 for a word outside class 3, so such a word matches neither container
      // type and the result is false.
      uint32_t lib = LibraryType(word);
      return lib == kHostObjMap || lib == kHostObjList;
    }
  }
}

// The result of AssignHostArg is dropped, so an unsupported word yields the tag 0 value. The
// caller must Clear the returned value, since its destructor frees nothing.
VXValue VXValue::FromHostArg(const HostArg& arg) {
  VXValue out;
  out.AssignHostArg(arg);
  return out;
}

// Basic types are matched on the whole word first; only then is the word split into class and
// library type. Each setter clears the old payload itself, so the failing path leaves this value
// untouched.
bool VXValue::AssignHostArg(const HostArg& arg) {
  switch (arg.type) {
    case kHostBool:
      // Any nonzero word counts as true and is stored as 1, so -1 becomes 1.
      SetBool(arg.value.i32 != 0 ? 1 : 0);
      return true;
    case kHostDate:
      SetDate(arg.value.f64);
      return true;
    case kHostText:
      SetString(ArgText(arg));
      return true;
    case kHostBytes:
      SetBin(arg.value.ptr);
      return true;
    case kHostInt:
      SetInt(arg.value.i32);
      return true;
    case kHostLong:
      SetLong(arg.value.i64);
      return true;
    case kHostFloat:
      SetFloat(arg.value.f32);
      return true;
    case kHostDouble:
      SetDouble(arg.value.f64);
      return true;
    default:
      break;
  }
  switch (LibraryType(arg.type)) {
    case kHostObjMap:
      // SetMap makes a deep copy, so later changes to the host's map do not reach this value. A
      // null object still succeeds and gives an empty map.
      SetMap(static_cast<VMap*>(LiveObjectInCell(arg, kHostObjMap)));
      return true;
    case kHostObjList:
      SetList(static_cast<VList*>(LiveObjectInCell(arg, kHostObjList)));
      return true;
    default:
      return false;
  }
}

bool VXValue::ToHostResult(HostArg* result) const {
  // This must come before the zeroing below, which would otherwise lose the pointer to the old
  // block.
  FreeResultBlock(result);
  result->value.i64 = 0;
  switch (tag_) {
    case VSTORETYPE_INT:
      SetIntResult(result, GetInt());
      result->type = kHostInt;
      return true;
    case VSTORETYPE_LONG:
      SetLongResult(result, GetLong());
      result->type = kHostLong;
      return true;
    case VSTORETYPE_DOUBLE:
      SetDoubleResult(result, GetDouble());
      result->type = kHostDouble;
      return true;
    case VSTORETYPE_FLOAT:
      SetFloatResult(result, GetFloat());
      result->type = kHostFloat;
      return true;
    case VSTORETYPE_BOOL:
      SetBoolResult(result, GetBool());
      result->type = kHostBool;
      return true;
    case VSTORETYPE_STRING:
      // An empty text gives a null pointer, yet the record is still typed as text and the call
      // succeeds.
      SetPtrResult(result, ToHostText());
      result->type = kHostText;
      return true;
    case VSTORETYPE_DATE:
      SetDoubleResult(result, GetDate());
      result->type = kHostDate;
      return true;
    case VSTORETYPE_BIN:
      SetPtrResult(result, GetBinAsHostBytes());
      result->type = kHostBytes;
      return true;
    // Maps and lists end here too, although AssignHostArg accepts them: containers come in from a
    // record but do not go back out this way.
    default:
      result->type = kHostNone;
      return false;
  }
}

std::string HostArgToString(const HostArg& arg) {
  switch (arg.type) {
    case kHostDouble:
    case kHostFloat:
    case kHostInt:
    case kHostLong:
    case kHostBool:
    case kHostDate:
      // A scalar written as a value writes it (no payload to free); a
      // large double takes as many digits as it has.
      return VXValue::FromHostArg(arg).ToString(0);
    case kHostText:
      return ArgText(arg);
    case kHostBytes: {
      int32_t n = 0;
      const unsigned char* data = ArgBytes(arg, &n);
      // The bytes 0x0A 0xFF give " A FF".
      return BytesToHexText(data, static_cast<size_t>(n));
    }
    default:
      break;
  }
  switch (LibraryType(arg.type)) {
    case kHostObjMap: {
      auto* map = static_cast<VMap*>(LiveObjectInCell(arg, kHostObjMap));
      // The live map is written directly, without a copy. An empty map gives "{}" and a line end,
      // a null one gives "".
      return map ? map->ToJSON(true) : std::string();
    }
    case kHostObjList: {
      auto* list = static_cast<VList*>(LiveObjectInCell(arg, kHostObjList));
      return list ? list->ToJSON(true) : std::string();
    }
    default:
      return std::string();
  }
}

}  // namespace oryx
