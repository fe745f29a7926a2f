#ifndef QEV_DB2ACCESS_DB2SQLSTATEMENT_H
#define QEV_DB2ACCESS_DB2SQLSTATEMENT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sqlcli1.h>
#include <unicode/unistr.h>

#include "foundation/Object.h"

class DB2CLIConnection;

// One bound result column: its label and SQL type, and the fetched value as
// terminated text with its length (or the CLI's null indicator, -1).
struct SColumn {
  enum { LABEL_SIZE = 512, VALUE_SIZE = 4092 };

  char label[LABEL_SIZE];
  std::int32_t labelLength;
  std::int32_t type;
  char value[VALUE_SIZE];
  SQLLEN indicator;

  SColumn();
  void ResetData();
};

// One SQL statement at a time on a connection, every result column bound
// as text. Construct, Prepare, BindParam per marker, Execute, FetchRow until
// false, read columns, Finish; then execute again or prepare another text.
class DB2SQLStatement : public Object {
 public:
  explicit DB2SQLStatement(DB2CLIConnection& connection);
  ~DB2SQLStatement() override;
  DB2SQLStatement(const DB2SQLStatement&) = delete;
  DB2SQLStatement& operator=(const DB2SQLStatement&) = delete;

  void Dump(Registrator& reg) const override;

  void Prepare(const std::string& text);
  // Parameters are read from the caller's memory at Execute: they must stay
  // alive and unchanged until then.
  void BindParam(unsigned short number, unsigned short* value);
  void BindParam(unsigned short number, const char* value);
  void BindParam(unsigned short number, int* value);
  void Execute();
  void Execute(const std::string& text);
  // The next row: false at the end of the result. A failing fetch and a
  // value longer than its column buffer throw ExceptionDataBase.
  bool FetchRow();
  void Finish();

  // Column k (1 = first result column).
  const char* operator[](unsigned short k) const;
  void GetData(unsigned short k, std::string& text) const;
  icu::UnicodeString& getValue(int k, icu::UnicodeString& text) const;
  icu::UnicodeString getValue(int k) const;
  icu::UnicodeString& getName(int k, icu::UnicodeString& text) const;
  icu::UnicodeString getName(int k) const;
  short GetNumCols() const { return m_nColumns; }
  const char* GetColumnLabel(unsigned short k) const;
  int GetColumnLabelLength(unsigned short k) const;
  int GetColumnType(unsigned short k) const;

 private:
  void BindColumns();
  const SColumn& Column(int k) const;
  void Check(SQLRETURN rc);

  SQLHSTMT m_hStmt = SQL_NULL_HSTMT;
  SQLSMALLINT m_nColumns = -1;
  bool m_bBound = false;
  DB2CLIConnection* m_pConnection;
  std::vector<std::unique_ptr<SColumn>> m_columns;
};

#endif
