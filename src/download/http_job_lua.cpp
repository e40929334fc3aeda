// Script faces of the download jobs: Vesperin.HTTPJob (its progress readings, the byte text, the
// PrepareRequest and OnFinished callbacks as assignable fields) and Vesperin.xHTTPJob, whose
// Begin() hands out a routine value that any routine starter takes (Behaviour:StartRoutine,
// WebRequestCachingExtensions.Run, Utility.StartRoutine).

#include <memory>
#include <string>

#include "download/http_job.h"
#include "download/x_http_job.h"
#include "sched/lua_func.h"
#include "script/bind.h"

namespace Vesperin {
namespace {

// Script names are strings tied to C++ members here, so renaming a member leaves scripts working,
// while changing a string breaks them. The readings are bound through const methods; the Field
// entries point at the job's public data members, the two callbacks among them. The lambdas for
// url and responseETag return by value, so a copy leaves them rather than a reference into the
// job.
const script::Registrar kHttpJobBindings([] {
  script::Bind<HTTPJob> job("Vesperin.HTTPJob");
  job.Constructor<>()
      .Method("Download", &HTTPJob::Download)
      .Method("DownloadSaveTo", &HTTPJob::DownloadSaveTo)
      .Property("Progress", &HTTPJob::Progress)
      .Property("DownloadBytes", &HTTPJob::DownloadBytes)
      .Property("TotalBytes", &HTTPJob::TotalBytes)
      .Property("SpeedBytes", &HTTPJob::SpeedBytes)
      .Property("SpeedString", &HTTPJob::SpeedString)
      .Property("TimeLeft", &HTTPJob::TimeLeft)
      .Property("isDownloading", &HTTPJob::IsDownloading)
      .Property("totalPart", &HTTPJob::TotalPart)
      .Property("url", [](const HTTPJob& j) { return j.Url(); })
      .Property("responseETag", [](const HTTPJob& j) { return j.ResponseETag(); })
      .Static("BytesToString", &HTTPJob::BytesToString)
      .Field("PrepareRequest", &HTTPJob::PrepareRequest)
      .Field("OnFinished", &HTTPJob::OnFinished)
      .Field("lastDownloadBytes", &HTTPJob::lastDownloadBytes)
      .Field("downloadBytesPerSec", &HTTPJob::downloadBytesPerSec)
      .Field("perPartSize", &HTTPJob::perPartSize)
      .Field("stallTimeout", &HTTPJob::stallTimeout);

  script::Bind<xHTTPJob> x("Vesperin.xHTTPJob");
  // make_shared is needed because Begin below calls shared_from_this, which throws
  // std::bad_weak_ptr on an object that no shared_ptr owns.
  x.Factory(
       [](const std::string& url, const std::string& savePath) { return std::make_shared<xHTTPJob>(url, savePath); })
      .Method("Begin",
              [](xHTTPJob& j) {
                auto self = j.shared_from_this();
                // Begin does not run here: the callable creates the routine only when invoked, and
                // its captured shared pointer keeps the job alive as long as the callable exists,
                // even if the script drops its own reference.
                return ScriptRoutine{[self] { return self->Begin(); }};
              })
      .Method("Stop", &xHTTPJob::Stop)
      .Field("isDone", &xHTTPJob::isDone)
      .Field("isStop", &xHTTPJob::isStop)
      .Field("length", &xHTTPJob::length)
      .Field("progress", &xHTTPJob::progress)
      .Field("url", &xHTTPJob::url)
      .Field("savePath", &xHTTPJob::savePath)
      .Field("OnErr", &xHTTPJob::OnErr)
      .Field("stallTimeout", &xHTTPJob::stallTimeout);
});

}  // namespace
}  // namespace Vesperin
