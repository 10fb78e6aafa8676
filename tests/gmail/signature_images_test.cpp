/*
 * Runs gmail::inline_remote_images against a loopback picture server and checks which img sources
 * become base64 data URIs and which stay as written. A test starts a Pictures of its own, wraps
 * one of its addresses with img() and compares the answer with the same HTML wrapped around
 * data_uri(). The server counts requests and keeps the last query, so a test can also prove that
 * nothing was fetched. The last test goes through the app's command instead.
 */
#include "gmail/signature_images.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "mime/base64.h"
#include "support/app_fixture.h"

namespace {

const std::string kSignaturePng = std::string("\x89PNG\r\n\x1a\n", 8) + "png-body";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg-body";
const std::string kGif = "GIF89a-gif-body";

// A picture server on a loopback port chosen by the system.
class Pictures {
 public:
  Pictures() {
    // Type and body are copied into each handler because handlers run long after this constructor
    // has returned.
    auto serve = [this](const std::string& path, std::string type, std::string body) {
      server_.Get(path, [this, type, body](const httplib::Request& req, httplib::Response& res) {
        ++hits;
        // An address sent with "&amp;" undecoded would name its second parameter "amp;b", so b
        // would read as empty and give "1|" instead of "1|2".
        last_query = req.params.size() == 2 ? req.get_param_value("a") + "|" + req.get_param_value("b") : "";
        res.set_content(body, type);
      });
    };
    serve("/logo.png", "image/png; charset=binary", kSignaturePng);
    serve("/logo.svg", "image/svg+xml", "<svg/>");
    serve("/octet", "application/octet-stream", kSignaturePng);
    // Header and bytes disagree here: the upper-case header is not taken, and the JPEG signature
    // decides.
    serve("/caps", "IMAGE/PNG", kJpeg);
    serve("/gif", "text/plain", kGif);
    serve("/text", "text/html", "<html>");
    serve("/exact", "application/octet-stream", kJpeg + std::string(gmail::kMaxSignatureImage - kJpeg.size(), 'x'));
    serve("/over", "application/octet-stream", kJpeg + std::string(gmail::kMaxSignatureImage + 1 - kJpeg.size(), 'x'));
    serve("/q", "image/gif", kGif);
    serve("/quote", "image/png\" onerror=\"alert(1)", kGif);
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The port is bound before the thread starts, so url() has its number; the wait below keeps
    // the destructor's stop() from coming before the server runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Pictures() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Atomic because handlers count on the server's threads while the test reads it on its own.
  std::atomic<int> hits{0};
  std::string last_query;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

std::string img(const std::string& src) { return "<p>x</p><img alt=\"a\" src=\"" + src + "\">"; }
std::string data_uri(const std::string& type, const std::string& body) {
  return "data:" + type + ";base64," + mime::b64_encode(body);
}

TEST(SignatureImages, TypeFromHeaderOrMagicBytes) {
  Pictures pics;
  struct Case {
    std::string path;
    std::string want_type;  // "": the source stays remote
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/logo.png", "image/png", kSignaturePng},
      {"/logo.svg", "image/svg+xml", "<svg/>"},
      {"/octet", "image/png", kSignaturePng},
      {"/caps", "image/jpeg", kJpeg},
      {"/gif", "image/gif", kGif},
      {"/text", "", ""},
      // A type that would break out of the attribute is not taken.
      {"/quote", "image/gif", kGif},
      {"/missing", "", ""},
  };
  for (const auto& c : cases) {
    auto html = img(pics.url(c.path));
    auto got = gmail::inline_remote_images(html);
    EXPECT_EQ(got, c.want_type.empty() ? html : img(data_uri(c.want_type, c.body))) << c.path;
  }
}

TEST(SignatureImages, SizeLimit) {
  Pictures pics;
  auto exact = gmail::inline_remote_images(img(pics.url("/exact")));
  EXPECT_NE(exact.find("src=\"data:image/jpeg;base64,"), std::string::npos);
  // Base64 writes 4 characters for every 3 bytes, so a body of 1,500,000 bytes gives 2,000,000
  // characters; img("") accounts for the markup around the address.
  EXPECT_EQ(exact.size(), img("").size() + std::string("data:image/jpeg;base64,").size() + 2'000'000);
  auto html = img(pics.url("/over"));
  EXPECT_EQ(gmail::inline_remote_images(html), html);
}

TEST(SignatureImages, OnlyWebSourcesAndEveryTagOnItsOwn) {
  Pictures pics;
  // The source with a leading space and the unquoted one point at a picture that exists, so for
  // them the zero hits show that no request was made.
  const std::string untouched = "<img src=\"cid:logo\"><img src=\"data:image/png;base64,AAAA\">"
                                "<img src=\"/rel.png\"><img src=\" " + pics.url("/logo.png") + "\">"
                                "<img src=\"file:///etc/passwd\"><img src=\"HTTP://127.0.0.1/x\">"
                                "<img src=" + pics.url("/logo.png") + ">";
  EXPECT_EQ(gmail::inline_remote_images(untouched), untouched);
  EXPECT_EQ(pics.hits, 0);
  EXPECT_EQ(gmail::inline_remote_images("<p>be paveikslėlių</p>"), "<p>be paveikslėlių</p>");

  // Two tags with one address: two requests, two replacements; the range is
  // the value as written, fetched with a plain "&".
  const std::string q = pics.url("/q") + "?a=1&amp;b=2";
  auto got = gmail::inline_remote_images("<img src='" + q + "'> " + img(q));
  // Only the address changes: the first tag keeps its single quotes and the second its double
  // ones.
  EXPECT_EQ(got, "<img src='" + data_uri("image/gif", kGif) + "'> " + img(data_uri("image/gif", kGif)));
  EXPECT_EQ(pics.hits, 2);
  EXPECT_EQ(pics.last_query, "1|2");

  // A failing picture leaves the others working.
  auto mixed = gmail::inline_remote_images(img(pics.url("/missing")) + img(pics.url("/gif")));
  EXPECT_EQ(mixed, img(pics.url("/missing")) + img(data_uri("image/gif", kGif)));
}

TEST(SignatureImages, CommandAnswersTheHtml) {
  Pictures pics;
  testing_support::AppFixture app;
  auto a = app.call("inline_signature_images", {{"html", img(pics.url("/gif"))}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, img(data_uri("image/gif", kGif)));
}

}  // namespace
