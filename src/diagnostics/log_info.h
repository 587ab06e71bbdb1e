#pragma once
// The captured log of a run, as the log mailer saves and mails it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json_record.h"

namespace fw {

struct Logs {
  std::string condition;  // the message
  std::string stackTrace;
  int32_t type = 3;      // Error 0, Assert 1, Warning 2, Log 3, Exception 4
  std::string dateTime;  // local time of capture, yyyy-MM-ddTHH:mm:sszzz
  FW_RECORD(Logs, condition, stackTrace, type, dateTime)
};

struct LogInfo {
  std::vector<Logs> logInfoList;
  FW_RECORD(LogInfo, logInfoList)
};

}  // namespace fw
