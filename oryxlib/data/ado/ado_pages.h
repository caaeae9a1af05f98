// ADODBPages: the result of a paged query. It keeps the query's rows (read
// whole when the query ran, so no connection is held), the total row count
// and the page size, and reads one page at a time as a list of row maps or
// as the pager map templates display.
//
// Life: made by VADOConnection::QueryToPages -> pages read -> Close or
// destruction. It keeps its pool alive for error lines.
// Thread safety: one thread at a time.
#ifndef ORYX_DATA_ADO_ADO_PAGES_H_
#define ORYX_DATA_ADO_ADO_PAGES_H_

#include <cstdint>
#include <memory>

#include "oryxlib/core/list_map.h"
#include "oryxlib/data/ado/recordset.h"

namespace oryx {

class ADODBPool;

// Rows per page when none (or one below 1) is given.
constexpr int32_t kDefaultPageSize = 30;

// GBK keys of the pager map.
extern const char kPagerTotal[];        // "总数"
extern const char kPagerPageSize[];     // "分页大小"
extern const char kPagerPageCount[];    // "分页总数"
extern const char kPagerCurrent[];      // "当前页"
extern const char kPagerPrevious[];     // "上页"
extern const char kPagerNext[];         // "下页"
extern const char kPagerList[];         // "分页列表"
extern const char kPagerPage[];         // "分页"
extern const char kPagerIsCurrent[];    // "是否当前页"
extern const char kPagerRows[];         // "分页内容"

class ADODBPages {
 public:
  // `use_absolute_page`: the recordset reported its count, so a page is
  // reached by page positioning, else by moving row by row. A page size
  // below 1 becomes 30, a total below 0 becomes 0.
  ADODBPages(std::shared_ptr<ADODBPool> pool, std::shared_ptr<Recordset> recordset, bool use_absolute_page,
             int32_t total, int32_t page_size);
  // Close, then the rows go.
  ~ADODBPages();
  ADODBPages(const ADODBPages&) = delete;
  ADODBPages& operator=(const ADODBPages&) = delete;

  // The rows of the page (clamped to 1 .. page count) as a new list, never
  // null; empty when there are no pages or after an error (which is
  // logged for the pool's owner).
  VList* GetPageDatas(int32_t page);
  // A new map: "总数", "分页大小", "分页总数", "当前页", "上页", "下页",
  // "分页列表" (per page: "分页", "是否当前页") and "分页内容" (the rows).
  VMap* GetPagerMap(int32_t page);
  // Closes the rows; false when there were no pages (nothing happens).
  bool Close();

  int32_t GetCount() const { return total_; }
  int32_t GetPageSize() const { return page_size_; }
  int32_t GetPageCount() const { return page_count_; }
  int32_t GetCurrentPage() const { return current_page_; }
  ADODBPool* GetPool() const { return pool_.get(); }

 private:
  std::shared_ptr<ADODBPool> pool_;
  std::shared_ptr<Recordset> recordset_;
  bool use_absolute_page_;
  int32_t total_;
  int32_t page_size_;
  int32_t page_count_;
  int32_t current_page_ = 0;
};

}  // namespace oryx

#endif  // ORYX_DATA_ADO_ADO_PAGES_H_
