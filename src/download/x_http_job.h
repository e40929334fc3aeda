#pragma once
// xHTTPJob: one resumable download of a URL into a file. A HEAD request announces the length;
// the body goes to "<savePath>.part", beside which "<savePath>.part.info" records the tag and
// length it came under. A later Begin() continues the part file only when the record matches the
// new HEAD answer and the server agrees ("If-Range" with a strong tag), else it starts from byte
// 0. The part file replaces savePath once the whole body arrived, so savePath only ever holds a
// whole body. Error statuses and a missing length go to OnErr; an error page never becomes a file.
// Main thread only; the routine is stepped once per frame by whoever starts it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/http/http_request.h"
#include "engine/scene/routine.h"

namespace Vesperin {

class xHTTPJob : public std::enable_shared_from_this<xHTTPJob> {
 public:
  using ErrorAction = std::function<void(std::string)>;

  xHTTPJob(std::string url, std::string savePath);

  // A routine not started yet; the caller starts it on a component of its choice.
  engine::Routine Begin();
  // The routine ends at its next step; what arrived stays in the part file.
  void Stop() { isStop = true; }

  [[nodiscard]] std::string PartPath() const { return savePath + ".part"; }
  [[nodiscard]] std::string RecordPath() const { return savePath + ".part.info"; }

  bool isDone = false;
  bool isStop = false;
  int64_t length = 0;
  float progress = 0.0f;
  std::string url;
  std::string savePath;
  ErrorAction OnErr;
  // Seconds a request may go without receiving anything before it fails.
  double stallTimeout = 30.0;

 private:
  engine::Routine Run(std::shared_ptr<xHTTPJob> self);
  void Fail(const std::string& error);
};

}  // namespace Vesperin
