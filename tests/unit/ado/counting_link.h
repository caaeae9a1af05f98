// A DataLink double over the real ODBC link: it counts opens, statements,
// transaction begins and cache refreshes, and can hand out recordsets that do not know their count
// (RecordCount -1) and whose first MoveFirst fails, as some providers'
// forward-only results do.
#ifndef ORYX_TESTS_ADO_COUNTING_LINK_H_
#define ORYX_TESTS_ADO_COUNTING_LINK_H_

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "oryxlib/data/ado/ado_error.h"
#include "oryxlib/data/ado/odbc_link.h"

namespace oryx::test {

struct LinkCounters {
  std::atomic<int> opens{0};
  std::atomic<int> refreshes{0};
  std::atomic<int> statements{0};
  std::atomic<int> begins{0};  // BeginTrans calls (savepoints included)
  bool countless = false;             // results report RecordCount -1
  std::atomic<int> failing_move_first{0};  // that many MoveFirst calls fail
};

// A recordset that hides its count and may refuse to move back.
class CountlessRecordset : public Recordset {
 public:
  CountlessRecordset(std::shared_ptr<Recordset> inner, LinkCounters* counters)
      : inner_(std::move(inner)), counters_(counters) {}
  bool IsOpen() const override { return inner_->IsOpen(); }
  void Close() override { inner_->Close(); }
  int32_t RecordCount() const override { return -1; }
  bool IsEOF() const override { return inner_->IsEOF(); }
  void MoveFirst() override {
    if (counters_->failing_move_first > 0) {
      --counters_->failing_move_first;
      throw EngineAdoError("HY106", "forward-only");
    }
    inner_->MoveFirst();
  }
  void MoveNext() override { inner_->MoveNext(); }
  void SetPageSize(int32_t rows) override { inner_->SetPageSize(rows); }
  void SetAbsolutePage(int32_t page) override { inner_->SetAbsolutePage(page); }
  int32_t FieldCount() const override { return inner_->FieldCount(); }
  const RecordsetField& Field(int32_t i) const override { return inner_->Field(i); }
  const AdoVariant& Value(int32_t i) const override { return inner_->Value(i); }
  int64_t ActualSize(int32_t i) const override { return inner_->ActualSize(i); }

 private:
  std::shared_ptr<Recordset> inner_;
  LinkCounters* counters_;
};

class CountingLink : public DataLink {
 public:
  explicit CountingLink(LinkCounters* counters) : counters_(counters) {}
  void Open(const std::string& c, const std::string& u, const std::string& p) override {
    ++counters_->opens;
    inner_.Open(c, u, p);
  }
  bool IsOpen() override { return inner_.IsOpen(); }
  void Close() override { inner_.Close(); }
  LinkResult Run(const std::string& text, const std::vector<AdoParameter>* params, bool want_rows,
                 int32_t max_rows) override {
    ++counters_->statements;
    LinkResult r = inner_.Run(text, params, want_rows, max_rows);
    if (counters_->countless && r.rows) r.rows = std::make_shared<CountlessRecordset>(r.rows, counters_);
    return r;
  }
  int32_t BeginTrans(TxnIsolation isolation) override {
    ++counters_->begins;
    return inner_.BeginTrans(isolation);
  }
  void CommitTrans() override { inner_.CommitTrans(); }
  void RollbackTrans() override { inner_.RollbackTrans(); }
  int32_t TransLevel() const override { return inner_.TransLevel(); }
  void RefreshCache() override { ++counters_->refreshes; }
  std::string DbmsName() const override { return inner_.DbmsName(); }

 private:
  LinkCounters* counters_;
  OdbcLink inner_;
};

inline DataLinkFactory CountingLinks(LinkCounters* counters) {
  return [counters] { return std::unique_ptr<DataLink>(new CountingLink(counters)); };
}

}  // namespace oryx::test

#endif  // ORYX_TESTS_ADO_COUNTING_LINK_H_
