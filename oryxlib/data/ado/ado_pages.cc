/*
 * Cuts one recordset into pages and describes the chosen page in a map for display. The page count
 * is fixed at construction and doubles as the open flag: Close sets it to 0, after which page
 * reads return empty lists. GetPagerMap relies on GetPageDatas to clamp the page number and store
 * it as the current page. Reading moves the shared cursor, so each read starts again from the
 * first row.
 */
#include "oryxlib/data/ado/ado_pages.h"

#include <utility>

#include "oryxlib/data/ado/ado_connection.h"
#include "oryxlib/data/ado/ado_pool.h"
#include "oryxlib/data/ado/value_conversion.h"

namespace oryx {

const char kPagerTotal[] = "\xD7\xDC\xCA\xFD";                          // 总数
const char kPagerPageSize[] = "\xB7\xD6\xD2\xB3\xB4\xF3\xD0\xA1";       // 分页大小
const char kPagerPageCount[] = "\xB7\xD6\xD2\xB3\xD7\xDC\xCA\xFD";      // 分页总数
const char kPagerCurrent[] = "\xB5\xB1\xC7\xB0\xD2\xB3";                // 当前页
const char kPagerPrevious[] = "\xC9\xCF\xD2\xB3";                       // 上页
const char kPagerNext[] = "\xCF\xC2\xD2\xB3";                           // 下页
const char kPagerList[] = "\xB7\xD6\xD2\xB3\xC1\xD0\xB1\xED";           // 分页列表
const char kPagerPage[] = "\xB7\xD6\xD2\xB3";                           // 分页
const char kPagerIsCurrent[] = "\xCA\xC7\xB7\xF1\xB5\xB1\xC7\xB0\xD2\xB3";  // 是否当前页
const char kPagerRows[] = "\xB7\xD6\xD2\xB3\xC4\xDA\xC8\xDD";           // 分页内容

ADODBPages::ADODBPages(std::shared_ptr<ADODBPool> pool, std::shared_ptr<Recordset> recordset, bool use_absolute_page,
                       int32_t total, int32_t page_size)
    : pool_(std::move(pool)),
      recordset_(std::move(recordset)),
      use_absolute_page_(use_absolute_page),
      total_(total > 0 ? total : 0),
      page_size_(page_size > 0 ? page_size : kDefaultPageSize) {
  // Rounds up: 61 rows at 30 a page give (61 + 29) / 30 = 3, and 60 rows give 89 / 30 = 2. The
  // 64-bit sum cannot overflow when the total is near the 32-bit limit.
  page_count_ = total_ == 0 ? 0 : static_cast<int32_t>((static_cast<int64_t>(total_) + page_size_ - 1) / page_size_);
}

ADODBPages::~ADODBPages() { Close(); }

VList* ADODBPages::GetPageDatas(int32_t page) {
  if (page_count_ == 0 || !recordset_) {
    // With no pages there is no range to clamp to, so the requested number is stored as it came.
    current_page_ = page;
    return new VList(false);
  }
  if (page < 1) page = 1;
  if (page > page_count_) page = page_count_;
  VList* rows = nullptr;
  try {
    recordset_->MoveFirst();
    bool have_page = true;
    if (use_absolute_page_) {
      // The page size is set before the page number, because the position of an absolute page
      // depends on it.
      recordset_->SetPageSize(page_size_);
      recordset_->SetAbsolutePage(page);
    } else {
      // Page 3 at 30 rows a page skips 60 rows. The product is taken in 64 bits so that a late
      // page with a large size does not overflow.
      const int64_t skip = static_cast<int64_t>(page - 1) * page_size_;
      for (int64_t i = 0; i < skip && have_page; ++i) {
        if (recordset_->IsEOF()) {
          have_page = false;
        } else {
          recordset_->MoveNext();
        }
      }
      // The skip can end exactly at the end of the rows, which also means the page does not exist.
      if (have_page && recordset_->IsEOF()) have_page = false;
    }
    if (have_page) rows = RecordsetToList(recordset_.get(), page_size_, nullptr);
  } catch (const AdoError& e) {
    ReportADOError(pool_ ? pool_->GetOwner() : nullptr, e);
  }
  current_page_ = page;
  return rows ? rows : new VList(false);
}

VMap* ADODBPages::GetPagerMap(int32_t page) {
  // This call comes first because it sets the current page that the entries below read.
  VList* rows = GetPageDatas(page);
  auto* map = new VMap(false);
  map->Upsert(kPagerTotal).SetInt(total_);
  map->Upsert(kPagerPageSize).SetInt(page_size_);
  map->Upsert(kPagerPageCount).SetInt(page_count_);
  map->Upsert(kPagerCurrent).SetInt(current_page_);
  // Both neighbours stop at the ends: on page 1 of 3 they are 1 and 2, on page 3 they are 2 and 3.
  map->Upsert(kPagerPrevious).SetInt(current_page_ > 1 ? current_page_ - 1 : 1);
  map->Upsert(kPagerNext).SetInt(current_page_ == page_count_ ? page_count_ : current_page_ + 1);
  auto* pages = new VList(false);
  for (int32_t i = 1; i <= page_count_; ++i) {
    auto* entry = new VMap(false);
    entry->Upsert(kPagerPage).SetInt(i);
    entry->Upsert(kPagerIsCurrent).SetBool(i == current_page_ ? 1 : 0);
    VXValue v;
    v.Reset(VSTORETYPE_MAP, entry);
    pages->Append(v);
  }
  map->Upsert(kPagerList).Reset(VSTORETYPE_LIST, pages);
  map->Upsert(kPagerRows).Reset(VSTORETYPE_LIST, rows);
  return map;
}

bool ADODBPages::Close() {
  if (page_count_ == 0) return false;
  try {
    if (recordset_ && recordset_->IsOpen()) recordset_->Close();
  } catch (const AdoError& e) {
    ReportADOError(pool_ ? pool_->GetOwner() : nullptr, e);
  }
  // A second Close, such as the destructor's after an explicit one, now returns false without
  // touching the recordset.
  page_count_ = 0;
  return true;
}

}  // namespace oryx
