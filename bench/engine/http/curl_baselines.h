#pragma once
// The plain libcurl loops the HTTP benchmarks compare with, as a careful engineer would write
// them for the same work: one easy handle on a kept-alive connection, one request at a time; and
// N easy handles on one multi handle driven from the calling thread, each finished handle re-added
// at once (N in flight). Both sleep in poll while they wait, as the engine client does.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>
#include <vector>

namespace bench_http {

inline size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// `header`: one extra request header line ("If-None-Match: ..."), or empty.
inline void CurlEasyLoop(benchmark::State& state, const std::string& url, const std::string& header, long expected) {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
  curl_slist* headers = header.empty() ? nullptr : curl_slist_append(nullptr, header.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_perform(easy);
  for (auto _ : state) {
    long code = 0;
    if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("curl failed");
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    if (code != expected) state.SkipWithError("unexpected status");
  }
  state.SetItemsProcessed(state.iterations());
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
}

inline void CurlMultiLoop(benchmark::State& state, const std::string& url, const std::string& header, long expected) {
  const int n = static_cast<int>(state.range(0));
  CURLM* multi = curl_multi_init();
  curl_slist* headers = header.empty() ? nullptr : curl_slist_append(nullptr, header.c_str());
  std::vector<CURL*> easies;
  for (int i = 0; i < n; ++i) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_multi_add_handle(multi, easy);
    easies.push_back(easy);
  }
  int64_t done = 0;
  int64_t bad = 0;
  auto step = [&] {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      long code = 0;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &code);
      if (msg->data.result != CURLE_OK || code != expected) ++bad;
      CURL* easy = msg->easy_handle;
      curl_multi_remove_handle(multi, easy);
      curl_multi_add_handle(multi, easy);
      ++done;
    }
    if (done == 0 || running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  };
  int64_t seen = 0;
  for (auto _ : state) {
    while (done == seen) step();
    ++seen;
  }
  if (bad) state.SkipWithError("unexpected result");
  state.SetItemsProcessed(state.iterations());
  for (CURL* easy : easies) {
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
  }
  curl_slist_free_all(headers);
  curl_multi_cleanup(multi);
}

}  // namespace bench_http
