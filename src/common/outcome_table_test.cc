// The documents' tables of statuses, held against the table of outcomes:
// every table with a reason column (the README's, the statuses page's, the
// event page's) lists each row once, with its status, its code under
// /returncodes:msi, its event ID and its event type as the tool has them.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/outcome.h"

namespace zq {
namespace {

std::string ReadFile(const std::string& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) != 0;) text.append(buffer, got);
    std::fclose(file);
  }
  return text;
}

std::string Trimmed(std::string cell) {
  while (!cell.empty() && (cell.front() == ' ' || cell.front() == '`')) cell.erase(cell.begin());
  while (!cell.empty() && (cell.back() == ' ' || cell.back() == '`')) cell.pop_back();
  return cell;
}

// A table row's cells; "\|" stays inside its cell.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '|' && line[i - 1] != '\\') {
      cells.push_back(Trimmed(cell));
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  return cells;
}

using Table = std::vector<std::map<std::string, std::string>>;  // rows by column name

// The Markdown tables of `text` that have a column named "reason".
std::vector<Table> ReasonTables(const std::string& text) {
  std::vector<Table> tables;
  std::vector<std::string> header;
  bool in_table = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.rfind("|", 0) != 0) {
      in_table = false;
      continue;
    }
    const std::vector<std::string> cells = Cells(line);
    if (!in_table) {
      in_table = true;
      header = cells;
      bool has_reason = false;
      for (const std::string& name : header) has_reason = has_reason || name == "reason";
      if (has_reason) tables.emplace_back();
      else header.clear();
      continue;
    }
    if (header.empty() || line.rfind("|---", 0) == 0) continue;
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
    tables.back().push_back(row);
  }
  return tables;
}

const char* TypeName(std::uint16_t type) {
  return type == kEventInformation ? "Information" : type == kEventWarning ? "Warning" : "Error";
}

class OutcomeTableTest : public testing::TestWithParam<const char*> {};

TEST_P(OutcomeTableTest, DocumentListsEveryRowAsTheToolHasIt) {
  const std::string path = std::string(ZQ_SOURCE_DIR) + "/" + GetParam();
  const std::string text = ReadFile(path);
  ASSERT_FALSE(text.empty()) << path;
  const std::vector<Table> tables = ReasonTables(text);
  ASSERT_FALSE(tables.empty()) << path << " has no table with a reason column";
  for (const Table& table : tables) {
    std::map<std::string, int> listed;
    for (const auto& cells : table) {
      const std::string reason = cells.at("reason");
      ++listed[reason];
      const OutcomeStatus* row = nullptr;
      for (const OutcomeStatus& candidate : kOutcomeStatuses) {
        if (candidate.reason == reason) row = &candidate;
      }
      ASSERT_NE(row, nullptr) << path << ": no outcome is told by " << reason;
      const std::map<std::string, std::string> expected = {{"status", std::to_string(row->status)},
                                                           {"/returncodes:msi", std::to_string(row->msi_code)},
                                                           {"event ID", std::to_string(row->event_id)},
                                                           {"type", TypeName(row->event_type)},
                                                           {"/check event ID", std::to_string(CheckEventId(*row))},
                                                           {"/check type", TypeName(CheckEventType(*row))}};
      for (const auto& [column, value] : expected) {
        if (cells.count(column) != 0) {
          EXPECT_EQ(cells.at(column), value) << path << ": " << reason << ", " << column;
        }
      }
    }
    for (const OutcomeStatus& row : kOutcomeStatuses) {
      EXPECT_EQ(listed[std::string(row.reason)], 1) << path << " lists " << row.reason;
    }
    EXPECT_EQ(listed.size(), std::size(kOutcomeStatuses)) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, OutcomeTableTest,
                         testing::Values("README.md", "docs/statuses.md", "docs/log-and-record.md"),
                         [](const testing::TestParamInfo<const char*>& document) {
                           std::string name;
                           for (const char* c = document.param; *c != '\0'; ++c) {
                             if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace zq
