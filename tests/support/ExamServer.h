// Starts the demo exam server (testing/server) for one test: its own port,
// database and, for HTTPS, its own self-signed certificate; stopped and
// cleaned up by the destructor. Also a small client for its /__test__/
// inspection endpoints that does not go through the code under test.
#pragma once

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "NetTestEnv.h"
#include "test_process.h"

namespace nettest {

class ExamServer {
 public:
  struct Options {
    bool tls = false;
    std::string seed;  // JSON seed file, or empty for the server's defaults
  };

  ExamServer() : ExamServer(Options()) {}
  explicit ExamServer(const Options& options) {
    dir_ = MakeTempDir("server");
    std::vector<std::string> args = {"python3", std::string(QUORVEX_SOURCE_DIR) + "/testing/server/exam_server.py",
                                     "--port", "0", "--db", dir_ + "/exam.sqlite", "--test-mode"};
    if (!options.seed.empty()) {
      args.push_back("--seed");
      args.push_back(options.seed);
    }
    if (options.tls) {
      std::string make = "bash " + std::string(QUORVEX_SOURCE_DIR) + "/testing/server/make-cert.sh " + dir_ +
                         " >/dev/null 2>&1";
      if (std::system(make.c_str()) != 0) {
        ADD_FAILURE() << "make-cert.sh failed";
        return;
      }
      cert_ = dir_ + "/cert.pem";
      args.insert(args.end(), {"--tls-cert", cert_, "--tls-key", dir_ + "/key.pem"});
    }
    Start(args);
  }

  ~ExamServer() { Stop(); std::error_code ignored; std::filesystem::remove_all(dir_, ignored); }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // A server that does not end on its own is killed: a test must never
      // wait out its time-out here.
      bool ended = qvxtest::WaitUntil(
          [&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(10),
          std::chrono::milliseconds(20));
      if (!ended) {
        kill(pid_, SIGKILL);
        qvxtest::WaitProcess(pid_);
      }
      pid_ = -1;
    }
    if (out_ != nullptr) {
      std::fclose(out_);
      out_ = nullptr;
    }
  }

  bool ok() const { return !base_.empty(); }
  pid_t pid() const { return pid_; }
  const std::string& base() const { return base_; }
  const std::string& cert() const { return cert_; }
  const std::string& dir() const { return dir_; }

  // GET or POST (JSON body) on a /__test__/ endpoint; the parsed reply.
  Json::Value Inspect(const std::string& route, const std::string& postJson = std::string(),
                      bool post = false) const {
    std::string body;
    CURL* curl = curl_easy_init();
    std::string url = base_ + "/__test__/" + route;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (!cert_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, cert_.c_str());
    curl_slist* headers = nullptr;
    if (post || !postJson.empty()) {
      headers = curl_slist_append(headers, "Content-Type: application/json");
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postJson.c_str());
    }
    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    EXPECT_EQ(rc, CURLE_OK) << url;
    Json::Value parsed;
    Json::Reader().parse(body, parsed);
    return parsed;
  }

  // The recorded requests of one endpoint ("login.do", ...).
  Json::Value Requests(const std::string& endpoint) const {
    return Inspect("requests?endpoint=" + endpoint)["requests"];
  }

 private:
  static size_t Collect(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
  }

  void Start(const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    qvxtest::SpawnOptions options;
    options.stdout_fd = pipe_fds[1];
    options.search_path = true;
    options.end_with_parent = true;  // a crashed test leaves no server behind
    pid_ = qvxtest::Spawn(args, options);
    close(pipe_fds[1]);
    if (pid_ < 0) {
      close(pipe_fds[0]);
      pid_ = -1;
      ADD_FAILURE() << "cannot start the exam server";
      return;
    }
    out_ = fdopen(pipe_fds[0], "r");
    char line[512];
    while (out_ != nullptr && std::fgets(line, sizeof(line), out_) != nullptr) {
      std::string text = line;
      if (text.compare(0, 6, "READY ") == 0) {
        base_ = text.substr(6);
        while (!base_.empty() && (base_.back() == '\n' || base_.back() == '\r')) base_.pop_back();
        return;
      }
    }
    ADD_FAILURE() << "the exam server ended before it was ready";
  }

  std::string dir_;
  std::string cert_;
  std::string base_;
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

}  // namespace nettest
