#pragma once
// The record of one AI call, as the usage buffer holds it and the store
// writes it into `ai_usage`.
#include <cstdint>
#include <string>

namespace db {

struct UsageRec {
  int64_t ts = 0;  // ms since the epoch
  std::string feature;
  std::string provider;
  std::string model;
  int64_t input_tokens = 0;
  int64_t output_tokens = 0;
  double cost_usd = 0;
  bool ok = true;
};

}  // namespace db
